#include "views/inspector/activity/ActivityEventStyle.h"

#include "platform/SymbolIcons.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

namespace kestrum {

namespace {

constexpr int verticalPadding = 6;
constexpr int chevronSide = 12;
constexpr int chevronSize = 12;
constexpr int chevronGap = 6;
constexpr int dotSide = 7;
constexpr int dotTop = 5;
constexpr int dotSpacing = 9;
constexpr int lineSpacing = 3;
// The toolkit's default spacing between the time and the tool.
constexpr int detailSpacing = 8;

QFont titleFont() {
    return KestrumFonts::system(11, QFont::Medium);
}

QFont detailFont() {
    return KestrumFonts::system(9);
}

} // namespace

QColor activityEventColor(const HookEvent& event) {
    if (event.name == u"notification")
        return KestrumTheme::waitingAmber();
    if (event.name == u"pre-tool-use" || event.name == u"post-tool-use")
        return KestrumTheme::worktreeTeal();
    return KestrumTheme::mutedSteel();
}

QString activityEventTitle(const QString& name) {
    QString title = name;
    title.replace(u'-', u' ');
    bool wordStart = true;
    for (QChar& c : title) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return title;
}

QString activityEventTime(const HookEvent& event) {
    return QLocale().toString(event.timestamp.toLocalTime().time(), QLocale::ShortFormat);
}

QString activityEventTool(const HookEvent& event) {
    return event.toolName ? u"• " + *event.toolName : QString();
}

int ActivityRowPainter::headerHeight() {
    return verticalPadding + QFontMetrics(titleFont()).height() + lineSpacing +
           QFontMetrics(detailFont()).height() + verticalPadding;
}

int ActivityRowPainter::textLeft() {
    return horizontalPadding + chevronSide + chevronGap + dotSide + dotSpacing;
}

ActivityRowTexts ActivityRowTexts::of(const HookEvent& event) {
    return {activityEventTitle(event.name), activityEventTime(event), activityEventTool(event),
            activityEventColor(event)};
}

ActivityRowPainter::ActivityRowPainter()
    : m_title(titleFont()), m_detail(detailFont()), m_titleMetrics(m_title), m_detailMetrics(m_detail) {}

void ActivityRowPainter::paintHeader(QPainter& painter, const QRect& rect, const HookEvent& event,
                                     bool expanded) {
    ActivityRowTexts texts = ActivityRowTexts::of(event);
    ActivityRowPainter().paint(painter, rect, texts, expanded);
}

namespace {

QStaticText shaped(const QString& text, const QFont& font) {
    QStaticText shown(text);
    shown.setTextFormat(Qt::PlainText);
    shown.prepare(QTransform(), font);
    return shown;
}

} // namespace

void ActivityRowPainter::layOut(ActivityRowTexts& texts, int width) const {
    texts.laidOutWidth = width;
    texts.shownTitle = shaped(m_titleMetrics.elidedText(texts.title, Qt::ElideRight, width), m_title);
    texts.shownTime = shaped(texts.time, m_detail);
    texts.toolLeft = m_detailMetrics.horizontalAdvance(texts.time) + detailSpacing;
    texts.shownTool =
        shaped(m_detailMetrics.elidedText(texts.tool, Qt::ElideRight, width - texts.toolLeft), m_detail);
}

void ActivityRowPainter::paint(QPainter& painter, const QRect& rect, ActivityRowTexts& texts,
                               bool expanded) const {
    painter.save();
    const int top = rect.top() + verticalPadding;
    int x = rect.left() + horizontalPadding;

    SymbolIcons::paint(
        painter, QRectF(x, top + (m_titleMetrics.height() - chevronSide) / 2.0, chevronSide, chevronSide),
        expanded ? QString(Symbol::chevronDown) : QString(Symbol::chevronRight), chevronSize,
        KestrumTheme::mutedSteel());
    x += chevronSide + chevronGap;

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(texts.dot);
    painter.drawEllipse(QRectF(x, top + dotTop, dotSide, dotSide));
    x += dotSide + dotSpacing;

    const int width = rect.right() + 1 - horizontalPadding - x;
    if (texts.laidOutWidth != width)
        layOut(texts, width);
    painter.setFont(m_title);
    painter.setPen(KestrumTheme::warmPaper());
    painter.drawStaticText(x, top, texts.shownTitle);

    const int detailTop = top + m_titleMetrics.height() + lineSpacing;
    painter.setFont(m_detail);
    painter.setPen(KestrumTheme::mutedSteel());
    painter.drawStaticText(x, detailTop, texts.shownTime);
    if (!texts.tool.isEmpty())
        painter.drawStaticText(x + texts.toolLeft, detailTop, texts.shownTool);
    painter.restore();
}

} // namespace kestrum
