/*
 * Turns a hook event into the texts, colour and picture of its Activity row, and paints that row's
 * collapsed header. The free functions derive the colour, title, time and tool; ActivityRowTexts
 * gathers them once per event. ActivityRowPainter::paint draws the chevron, dot, title and detail
 * line from pixmaps cached in an ActivityShapedTexts. The cache is wiped whenever the text width
 * or the pixel ratio differs from the ones it was built for, and a text map is cleared once it
 * holds more than 512 entries. paintHeader paints a single row with a fresh painter and an empty
 * cache.
 */
#include "views/inspector/activity/ActivityEventStyle.h"

#include "platform/SymbolIcons.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/TimeText.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrum {

namespace {

// Padding above the title and below the detail line; headerHeight and paint both use it, so the
// row height matches what is drawn.
constexpr int verticalPadding = 6;
constexpr int chevronSide = 12;
// The symbol's size handed to SymbolIcons, while chevronSide is the square it is drawn in.
constexpr int chevronSize = 12;
constexpr int chevronGap = 6;
constexpr int dotSide = 7;
// The dot's offset down from the title's top.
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

// Every run of space starts a new word, and the other letters are lowered, so "POST-TOOL" becomes
// "Post Tool"; an empty name gives an empty title.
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
    // Converted to local time before formatting; this is the time-zone read that ActivityRowTexts
    // keeps from repeating.
    return shortTimeText(event.timestamp.toLocalTime().time());
}

QString activityEventTool(const HookEvent& event) {
    // Empty when the event names no tool; callers test for that with isEmpty.
    return event.toolName ? u"• " + *event.toolName : QString();
}

QString activityEventSpokenName(const HookEvent& event) {
    QString name = activityEventTitle(event.name) + u", " + activityEventTime(event);
    if (const QString tool = activityEventTool(event); !tool.isEmpty())
        name += u' ' + tool;
    return name;
}

int ActivityRowPainter::headerHeight() {
    return verticalPadding + QFontMetrics(titleFont()).height() + lineSpacing +
           QFontMetrics(detailFont()).height() + verticalPadding;
}

// The same offset paint uses for textX: 12 + 12 + 6 + 7 + 9 = 46 pixels from the row's left.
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

// The metrics are built from the fonts, which relies on m_title and m_detail being declared before
// the metrics members.
ActivityRowPainter::ActivityRowPainter()
    : m_title(titleFont()), m_detail(detailFont()), m_titleMetrics(m_title), m_detailMetrics(m_detail) {}

void ActivityRowPainter::paintHeader(QPainter& painter, const QRect& rect, const HookEvent& event,
                                     bool expanded) {
    ActivityShapedTexts shaped;
    // A throwaway cache, so nothing drawn here is reused by a later call.
    ActivityRowPainter().paint(painter, rect, ActivityRowTexts::of(event), expanded, shaped);
}

namespace {

QStaticText shape(const QString& text, const QFont& font) {
    QStaticText shown(text);
    shown.setTextFormat(Qt::PlainText);
    shown.prepare(QTransform(), font);
    return shown;
}

// An empty picture of `size` logical pixels at a pixel ratio, to draw into.
QPixmap blank(QSizeF size, qreal ratio) {
    // Rounded up to whole device pixels and never below one: 20.5 logical pixels at ratio 2 gives
    // 41.
    QPixmap made(std::max(1, int(std::ceil(size.width() * ratio))),
                 std::max(1, int(std::ceil(size.height() * ratio))));
    made.setDevicePixelRatio(ratio);
    made.fill(Qt::transparent);
    return made;
}

// The text fitted to `width` (cut at its tail when it does not fit), or as it is for a negative width.
const ActivityTextImage& fitted(QHash<std::pair<QString, int>, ActivityTextImage>& shaped, const QString& text,
                                const QFont& font, const QFontMetrics& metrics, int width, const QColor& color,
                                qreal ratio) {
    // A screenful of rows shows a few dozen distinct texts; older ones go all at once.
    if (shaped.size() > 512)
        shaped.clear();
    // Keyed by text and width, so the same title fitted to another width is a separate entry.
    // Colour is not in the key, so each map must always be asked in one colour. The returned
    // reference should be used before the next call on the same map, which may clear or rehash it.
    auto known = shaped.constFind({text, width});
    if (known != shaped.cend())
        return *known;
    QStaticText shown = shape(text, font);
    // Elided only when the shaped text is wider than the room; a negative width never cuts.
    if (width >= 0 && shown.size().width() > width)
        shown = shape(metrics.elidedText(text, Qt::ElideRight, width), font);
    // The drawn width is kept, rounded, so that a following text can be placed after this one.
    ActivityTextImage made{blank(shown.size(), ratio), qRound(shown.size().width())};
    QPainter painter(&made.image);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawStaticText(0, 0, shown);
    painter.end();
    return *shaped.insert({text, width}, made);
}

// One pixmap per colour value, drawn at the cache's pixel ratio.
const QPixmap& dot(ActivityShapedTexts& shaped, const QColor& color) {
    auto known = shaped.dots.constFind(color.rgba());
    if (known != shaped.dots.cend())
        return *known;
    QPixmap made = blank(QSizeF(dotSide, dotSide), shaped.ratio);
    QPainter painter(&made);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, dotSide, dotSide));
    painter.end();
    return *shaped.dots.insert(color.rgba(), made);
}

const QPixmap& chevron(ActivityShapedTexts& shaped, bool expanded) {
    // Slot 1 is expanded and slot 0 collapsed; each is drawn the first time it is needed and then
    // kept.
    QPixmap& made = shaped.chevrons[expanded ? 1 : 0];
    if (made.isNull()) {
        made = blank(QSizeF(chevronSide, chevronSide), shaped.ratio);
        QPainter painter(&made);
        SymbolIcons::paint(painter, QRectF(0, 0, chevronSide, chevronSide),
                           expanded ? QString(Symbol::chevronDown) : QString(Symbol::chevronRight), chevronSize,
                           KestrumTheme::mutedSteel());
    }
    return made;
}

} // namespace

void ActivityRowPainter::paint(QPainter& painter, const QRect& rect, const ActivityRowTexts& texts,
                               bool expanded, ActivityShapedTexts& shaped) const {
    const int top = rect.top() + verticalPadding;
    int x = rect.left() + horizontalPadding;
    const int textX = x + chevronSide + chevronGap + dotSide + dotSpacing;
    // The room from the text column to the right padding: a row 300 wide from x 0 gives 300 - 12 -
    // 46 = 242.
    const int width = rect.right() + 1 - horizontalPadding - textX;
    const qreal ratio = painter.device()->devicePixelRatioF();
    // A new width changes where texts are cut and a new ratio changes the pixels, so every cached
    // picture is dropped rather than reused.
    if (shaped.width != width || shaped.ratio != ratio) {
        shaped = {};
        shaped.width = width;
        shaped.ratio = ratio;
    }

    // The chevron is centred on the title line: a 14-pixel title puts it 1 pixel below the top.
    painter.drawPixmap(QPointF(x, top + (m_titleMetrics.height() - chevronSide) / 2.0), chevron(shaped, expanded));
    x += chevronSide + chevronGap;
    painter.drawPixmap(QPointF(x, top + dotTop), dot(shaped, texts.dot));
    x = textX;

    painter.drawPixmap(
        QPointF(x, top),
        fitted(shaped.titles, texts.title, m_title, m_titleMetrics, width, KestrumTheme::warmPaper(), ratio).image);
    const int detailTop = top + m_titleMetrics.height() + lineSpacing;
    const ActivityTextImage& time =
        fitted(shaped.details, texts.time, m_detail, m_detailMetrics, -1, KestrumTheme::mutedSteel(), ratio);
    painter.drawPixmap(QPointF(x, detailTop), time.image);
    if (!texts.tool.isEmpty()) {
        // The tool starts 8 pixels after the time's drawn width and is fitted to what remains,
        // never less than zero.
        const int toolLeft = time.width + detailSpacing;
        painter.drawPixmap(QPointF(x + toolLeft, detailTop),
                           fitted(shaped.details, texts.tool, m_detail, m_detailMetrics,
                                  std::max(0, width - toolLeft), KestrumTheme::mutedSteel(), ratio)
                               .image);
    }
}

} // namespace kestrum
