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

void ActivityRowPainter::paintHeader(QPainter& painter, const QRect& rect, const HookEvent& event,
                                     bool expanded) {
    painter.save();
    painter.fillRect(rect, KestrumTheme::panelBackground());
    const QFont title = titleFont();
    const QFont detail = detailFont();
    const QFontMetrics titleMetrics(title);
    const QFontMetrics detailMetrics(detail);
    const int top = rect.top() + verticalPadding;
    int x = rect.left() + horizontalPadding;

    SymbolIcons::paint(painter,
                       QRectF(x, top + (titleMetrics.height() - chevronSide) / 2.0, chevronSide, chevronSide),
                       expanded ? QString(Symbol::chevronDown) : QString(Symbol::chevronRight), chevronSize,
                       KestrumTheme::mutedSteel());
    x += chevronSide + chevronGap;

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(activityEventColor(event));
    painter.drawEllipse(QRectF(x, top + dotTop, dotSide, dotSide));
    x += dotSide + dotSpacing;

    const int width = rect.right() + 1 - horizontalPadding - x;
    painter.setFont(title);
    painter.setPen(KestrumTheme::warmPaper());
    painter.drawText(QRect(x, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(activityEventTitle(event.name), Qt::ElideRight, width));

    const int detailTop = top + titleMetrics.height() + lineSpacing;
    painter.setFont(detail);
    painter.setPen(KestrumTheme::mutedSteel());
    const QString time = activityEventTime(event);
    painter.drawText(QRect(x, detailTop, width, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     time);
    const QString tool = activityEventTool(event);
    if (!tool.isEmpty()) {
        const int toolLeft = x + detailMetrics.horizontalAdvance(time) + detailSpacing;
        const int toolWidth = rect.right() + 1 - horizontalPadding - toolLeft;
        painter.drawText(QRect(toolLeft, detailTop, toolWidth, detailMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         detailMetrics.elidedText(tool, Qt::ElideRight, toolWidth));
    }
    painter.restore();
}

} // namespace kestrum
