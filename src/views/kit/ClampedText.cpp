/*
 * Wraps plain text to at most a set number of lines and, when it needs more, searches for the
 * longest cut (middle, head or tail) that still fits. layOut runs a QTextLayout that breaks at
 * words or anywhere; lineCount counts its lines, shownText uses it to choose the cut, and
 * paintEvent lays out the chosen text again and draws each line. heightForWidth and sizeHint
 * measure with the same layout, so the size a layout asks for matches what is drawn.
 */
#include "views/kit/ClampedText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace kestrum {

namespace {

const QString ellipsis = QStringLiteral("…");

QTextOption wrapping(Qt::Alignment alignment) {
    // Paths and hashes have no spaces: break anywhere when a word does not fit.
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays the text out at a width; answers the number of lines, calling `line` for each.
template <typename LineFunction>
int layOut(const QString& text, const QFont& font, int width, LineFunction line,
           Qt::Alignment alignment = Qt::AlignLeading) {
    QTextLayout layout(text, font);
    layout.setTextOption(wrapping(alignment));
    layout.beginLayout();
    int count = 0;
    qreal y = 0;
    for (QTextLine current = layout.createLine(); current.isValid(); current = layout.createLine()) {
        // Widths below 1 are raised to 1, so a widget of zero width still gets a layout, about one
        // glyph per line.
        current.setLineWidth(std::max(1, width));
        // Each line sits below the previous one, so drawing every line at the origin stacks them.
        current.setPosition(QPointF(0, y));
        y += current.height();
        ++count;
    }
    layout.endLayout();
    // The callback runs after endLayout, on the finished lines.
    for (int i = 0; i < layout.lineCount(); ++i)
        line(layout, layout.lineAt(i));
    return count;
}

// The first `length` characters, never ending inside a surrogate pair.
QString head(const QString& text, qsizetype length) {
    // For "a😀b", length 2 would end after the emoji's high surrogate, so it drops to 1 and gives
    // "a".
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

QString tail(const QString& text, qsizetype length) {
    // For "a😀b", a length of 2 would start on the emoji's low surrogate, so it drops to 1 and
    // gives "b".
    if (length > 0 && length < text.size() && text.at(text.size() - length).isLowSurrogate())
        --length;
    return text.right(length);
}

} // namespace

ClampedText::ClampedText(int maximumLines, Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), m_maximumLines(std::max(1, maximumLines)), m_mode(mode) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height for width makes layouts ask heightForWidth, since the line count depends on the
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    // Assistive technology gets the whole text, never the cut shown.
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedText::setElideMode(Qt::TextElideMode mode) {
    if (mode == m_mode)
        return;
    m_mode = mode;
    // The mode changes only which cut is drawn, not the uncut line count that sizing uses, so no
    // geometry update is needed.
    update();
}

void ClampedText::setAlignment(Qt::Alignment alignment) {
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    update();
}

void ClampedText::setTextColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    update();
}

int ClampedText::lineCount(const QString& text, int width) const {
    return layOut(text, font(), width, [](const QTextLayout&, const QTextLine&) {});
}

QString ClampedText::shownText(int width) const {
    if (lineCount(m_text, width) <= m_maximumLines)
        return m_text;
    const auto candidate = [&](qsizetype kept) -> QString {
        if (m_mode == Qt::ElideMiddle)
            return head(m_text, (kept + 1) / 2) + ellipsis + tail(m_text, kept / 2);
        if (m_mode == Qt::ElideLeft) {
            QString end = tail(m_text, kept);
            // From a word's start: "…listening on :80", not "…ning on :80".
            if (kept < m_text.size() && !m_text.at(m_text.size() - kept - 1).isSpace()) {
                const qsizetype space = end.indexOf(u' ');
                if (space >= 0)
                    end = end.mid(space + 1);
            }
            return ellipsis + end;
        }
        // Elide-right and any other mode keep the head.
        return head(m_text, kept) + ellipsis;
    };
    // The longest cut that still fits.
    qsizetype fits = 0;
    // Invariant: candidate(fits) is the best known (0 is returned even if a lone "…" overflows),
    // and candidate(tooLong) never fits, the full text having just failed; for 100 characters the
    // first try keeps 50.
    qsizetype tooLong = m_text.size();
    while (tooLong - fits > 1) {
        const qsizetype middle = fits + (tooLong - fits) / 2;
        if (lineCount(candidate(middle), width) <= m_maximumLines)
            fits = middle;
        else
            tooLong = middle;
    }
    return candidate(fits);
}

int ClampedText::heightForWidth(int width) const {
    // Empty text still reserves one line; more than the maximum is capped, as the cut text never
    // exceeds it.
    const int lines = std::clamp(lineCount(m_text, width), 1, m_maximumLines);
    // For example, 3 lines at a font height of 15.6 give 46.8, rounded up to 47.
    return int(std::ceil(lines * QFontMetricsF(font()).height()));
}

int ClampedText::oneLineWidth() const {
    // The width the wrapping layout itself needs for one line: the sum of the advances is not it,
    // as a last letter reaching past its advance ("r") is moved to a second line.
    const QFontMetricsF metrics(font());
    qreal overhang = 0;
    // A negative right bearing on the last character means its ink reaches past its advance; that
    // overhang is added.
    if (!m_text.isEmpty())
        overhang = std::max<qreal>(0, -metrics.rightBearing(m_text.back()));
    int width = int(std::ceil(metrics.horizontalAdvance(m_text) + overhang));
    // Up to 8 more pixels are tried, one at a time, until the layout keeps the text on one line.
    for (int extra = 0; extra < 8 && lineCount(m_text, width) > 1; ++extra)
        ++width;
    return width;
}

QSize ClampedText::sizeHint() const {
    const int width = oneLineWidth();
    // The height is asked at that one-line width, so it is one line's height.
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ClampedText::minimumSizeHint() const {
    // The narrowest useful size is a lone "…" on one line.
    return {fontMetrics().horizontalAdvance(ellipsis), fontMetrics().height()};
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without a colour set, the palette's window text is used.
    painter.setPen(m_color.value_or(palette().color(QPalette::WindowText)));
    layOut(
        shownText(width()), font(), width(),
        [&](const QTextLayout&, const QTextLine& line) { line.draw(&painter, QPointF()); }, m_alignment);
}

void ClampedText::changeEvent(QEvent* event) {
    // A new font changes every measured size, so the layout is asked to query them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace kestrum
