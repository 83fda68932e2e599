#include "views/inspector/activity/ActivityEventStyle.h"

#include "platform/SymbolIcons.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/TimeText.h"

#include <QFontMetrics>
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
    return shortTimeText(event.timestamp.toLocalTime().time());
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
    ActivityRowTexts texts;
    texts.title = activityEventTitle(event.name);
    texts.time = activityEventTime(event);
    texts.tool = activityEventTool(event);
    texts.dot = activityEventColor(event);
    return texts;
}

ActivityRowPainter::ActivityRowPainter()
    : m_title(titleFont()), m_detail(detailFont()), m_titleMetrics(m_title), m_detailMetrics(m_detail) {}

void ActivityRowPainter::paintHeader(QPainter& painter, const QRect& rect, const HookEvent& event,
                                     bool expanded) {
    ActivityShapedTexts shaped;
    ActivityRowPainter().paint(painter, rect, ActivityRowTexts::of(event), expanded, shaped);
}

namespace {

QStaticText shape(const QString& text, const QFont& font) {
    QStaticText shown(text);
    shown.setTextFormat(Qt::PlainText);
    shown.prepare(QTransform(), font);
    return shown;
}

// The text shaped to fit `width` (cut at its tail when it does not), or as it is for a negative width.
const QStaticText& fitted(QHash<std::pair<QString, int>, QStaticText>& shaped, const QString& text,
                          const QFont& font, const QFontMetrics& metrics, int width) {
    // A screenful of rows shows a few dozen distinct texts; older ones go all at once.
    if (shaped.size() > 512)
        shaped.clear();
    auto known = shaped.find({text, width});
    if (known != shaped.end())
        return *known;
    QStaticText shown = shape(text, font);
    if (width >= 0 && shown.size().width() > width)
        shown = shape(metrics.elidedText(text, Qt::ElideRight, width), font);
    return *shaped.insert({text, width}, shown);
}

} // namespace

void ActivityRowPainter::paint(QPainter& painter, const QRect& rect, const ActivityRowTexts& texts,
                               bool expanded, ActivityShapedTexts& shaped) const {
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
    if (shaped.width != width) {
        shaped = {};
        shaped.width = width;
    }
    painter.setFont(m_title);
    painter.setPen(KestrumTheme::warmPaper());
    painter.drawStaticText(x, top, fitted(shaped.titles, texts.title, m_title, m_titleMetrics, width));

    const int detailTop = top + m_titleMetrics.height() + lineSpacing;
    painter.setFont(m_detail);
    painter.setPen(KestrumTheme::mutedSteel());
    const QStaticText& time = fitted(shaped.details, texts.time, m_detail, m_detailMetrics, -1);
    painter.drawStaticText(x, detailTop, time);
    if (!texts.tool.isEmpty()) {
        const int toolLeft = qRound(time.size().width()) + detailSpacing;
        painter.drawStaticText(
            x + toolLeft, detailTop,
            fitted(shaped.details, texts.tool, m_detail, m_detailMetrics, std::max(0, width - toolLeft)));
    }
    painter.restore();
}

} // namespace kestrum
