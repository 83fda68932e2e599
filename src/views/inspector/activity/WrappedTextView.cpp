/*
 * Splits one string into rows of offsets into it, breaking at line feeds and, where a row's summed
 * character advances would pass the viewport width, at a space or tab. Only the rows the exposed
 * rectangle covers are painted. Advances come from a 128-entry ASCII table built from the
 * line-text drawer and from a hash for other code points, so wrapping, hit testing, highlight and
 * drawing all use the same widths. Row lists are kept for two widths and dropped whenever the text
 * or font changes. Input goes to the selection object, which reads the text back through the
 * constructor's callbacks, while drags past the top or bottom drive the edge scroller.
 */
#include "views/inspector/activity/WrappedTextView.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrum {

namespace {

// Alpha given to the palette's highlight colour when a selection is filled behind the text.
constexpr qreal selectionOpacity = 0.4;

// Only a space or a tab ends a word for wrapping; line feeds are split off before rows are built.
bool isBreakable(QChar c) {
    return c == u' ' || c == u'\t';
}

// Control characters (a tab, a carriage return) draw as a space of their own, so columns stay put.
QString displayed(QStringView text) {
    QString shown = text.toString();
    for (QChar& c : shown) {
        // Every code unit below 0x20, and DEL, becomes one space, so the string keeps its length
        // and offsets and matches the table's width for those codes.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    }
    return shown;
}

} // namespace

// The selection sees one line whose content is the whole text, maps a viewport point to a column
// through offsetAt, and repaints through the last callback. The edge scroller calls dragStep(true)
// while the pointer rests past an edge.
WrappedTextView::WrappedTextView(QWidget* parent)
    : QAbstractScrollArea(parent),
      // The whole text is the one line: offsets into it are its columns.
      m_selection({[] { return qint64(1); }, [this](qint64) { return QStringView(m_text); },
                   [this](QPoint at) {
                       return TextSelection::Position{0, offsetAt(at)};
                   },
                   [this] { viewport()->update(); }}),
      m_edgeScroll([this] { dragStep(true); }) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // A null event makes changeEvent build the line-text drawer and the ASCII advance table
    // without calling the base class; advance() and painting both need them.
    changeEvent(nullptr);
}

void WrappedTextView::setText(const QString& text) {
    // isSharedWith catches the same shared payload without comparing characters; an unchanged text
    // keeps its rows and selection.
    if (text.isSharedWith(m_text) || text == m_text)
        return;
    m_text = text;
    // The old rows and selection hold offsets into the previous text, so both are dropped.
    forgetRows();
    m_selection.clear();
    // Wrapped once the view has its width (the first showing), not at a width it is about to leave.
    if (isVisible())
        updateScrollRange();
    viewport()->update();
}

void WrappedTextView::setTextColor(const QColor& color) {
    m_color = color;
    viewport()->update();
}

int WrappedTextView::lineHeight() const {
    return int(std::ceil(QFontMetricsF(font()).height()));
}

// Width of the character at index, with *units set to the UTF-16 units it spans: 2 for a valid
// surrogate pair, otherwise 1. ASCII reads the table; other code points are measured once and kept
// in the mutable hash.
qreal WrappedTextView::advance(qsizetype index, qsizetype* units) const {
    const QChar c = m_text[index];
    *units = 1;
    if (c.unicode() < 128)
        return m_asciiAdvance[c.unicode()];
    char32_t code = c.unicode();
    if (c.isHighSurrogate() && index + 1 < m_text.size() && m_text[index + 1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(c, m_text[index + 1]);
        *units = 2;
    }
    auto known = m_advances.constFind(code);
    if (known != m_advances.cend())
        return *known;
    const qreal width = QFontMetricsF(font()).horizontalAdvance(QString::fromUcs4(&code, 1));
    m_advances.insert(code, width);
    return width;
}

// Serves the width from whichever cached list holds it, swapping the two lists when it is the
// other one. Otherwise it rebuilds the list not used last. Example: alternating between 300 and
// 286 only swaps, never rewraps.
const QList<WrappedTextView::Row>& WrappedTextView::rows(int width) {
    if (width == m_rowsWidth)
        return m_rows;
    std::swap(m_rows, m_otherRows);
    std::swap(m_rowsWidth, m_otherRowsWidth);
    if (width == m_rowsWidth)
        return m_rows;
    m_rows.clear();
    m_rowsWidth = width;
    // Read through a const view: indexing the QString itself would detach it, copying the whole
    // payload the event list shares.
    const QStringView text = m_text;
    const qsizetype size = text.size();
    qsizetype lineStart = 0;
    while (true) {
        qsizetype lineEnd = m_text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = size;
        // An empty line, or an empty text, still gets one zero-length row, so it has a height and
        // a position to select.
        if (lineStart == lineEnd)
            m_rows.append({lineStart, 0});
        qsizetype start = lineStart;
        while (start < lineEnd) {
            qreal used = 0;
            qsizetype end = start;
            while (end < lineEnd) {
                qsizetype units = 1;
                const qreal next = advance(end, &units);
                // A row takes characters until the next would pass the width, but always at least
                // one. This way a character wider than the row still moves the loop on. Example:
                // width 10 with advances 6 and 6 takes one character.
                if (used + next > width && end > start)
                    break;
                used += next;
                end += units;
            }
            // When the row stopped before its line's end, it breaks after the space it stopped at.
            // Otherwise it backs up to just after the row's last space; with no space, the word is
            // cut at the width.
            if (end < lineEnd) {
                if (isBreakable(text[end])) {
                    ++end; // the space hangs past the edge
                } else {
                    qsizetype breakAt = end;
                    while (breakAt > start && !isBreakable(text[breakAt - 1]))
                        --breakAt;
                    if (breakAt > start)
                        end = breakAt;
                }
            }
            m_rows.append({start, end - start});
            start = end;
        }
        if (lineEnd == size)
            break;
        // Skips the line feed, which belongs to no row. A text ending in one gets a final empty
        // row: "a\n" yields rows {0,1} and {2,0}.
        lineStart = lineEnd + 1;
    }
    return m_rows;
}

int WrappedTextView::contentHeight(int width) {
    // A width below 1 is raised to 1, so a zero-width viewport still wraps, one character per row.
    return int(rows(std::max(1, width)).size()) * lineHeight();
}

int WrappedTextView::fittedHeight(int width, int cap) {
    // The narrower wrapping first: when it overflows, the wider one is never drawn.
    if (contentHeight(width - verticalScrollBar()->sizeHint().width()) > cap)
        return cap;
    // The text fits without the bar, so its height is taken at the full width, still capped.
    return std::min(contentHeight(width), cap);
}

void WrappedTextView::forgetRows() {
    m_rows.clear();
    m_otherRows.clear();
    m_rowsWidth = m_otherRowsWidth = -1;
}

void WrappedTextView::updateScrollRange() {
    const int height = contentHeight(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(lineHeight());
    // The range is the content height less the viewport height, so the last row can reach the
    // bottom edge; text shorter than the viewport gets range 0.
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
}

qreal WrappedTextView::xOf(const Row& row, qsizetype offset) const {
    qreal x = 0;
    // Sums advances from the row's start up to offset, clamped to the row's end, giving the x of
    // the boundary before offset.
    for (qsizetype index = row.start; index < std::min(offset, row.start + row.length);) {
        qsizetype units = 1;
        x += advance(index, &units);
        index += units;
    }
    return x;
}

qsizetype WrappedTextView::offsetAt(const QPoint& position) {
    const QList<Row>& all = rows(std::max(1, viewport()->width()));
    if (all.isEmpty())
        return 0;
    // Row from the content y, which is the viewport y plus the scroll value. Above the text maps
    // to offset 0, and below the last row to the text's end.
    const qsizetype index = (position.y() + verticalScrollBar()->value()) / std::max(1, lineHeight());
    if (index < 0)
        return 0;
    if (index >= all.size())
        return m_text.size();
    const Row& row = all[index];
    qreal x = 0;
    for (qsizetype offset = row.start; offset < row.start + row.length;) {
        qsizetype units = 1;
        const qreal width = advance(offset, &units);
        // A point left of a character's middle lands before it. Example: advances 8 and 8, with x
        // at 11, pass the first middle (4) but not the second (12), giving row.start + 1.
        if (position.x() < x + width / 2)
            return offset;
        x += width;
        offset += units;
    }
    return row.start + row.length;
}

void WrappedTextView::setSelection(qsizetype start, qsizetype end) {
    m_selection.select({0, start}, {0, end});
}

QString WrappedTextView::selectedText() const {
    return m_selection.selectedText();
}

void WrappedTextView::copy() const {
    m_selection.copy();
}

void WrappedTextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QList<Row>& all = rows(std::max(1, viewport()->width()));
    const int line = std::max(1, lineHeight());
    const int offset = verticalScrollBar()->value();
    const QRect exposed = event->rect();
    // Rows meeting the exposed rectangle come from dividing its content-relative top and bottom by
    // the row height; last is clamped to the final row.
    const qsizetype first = std::max<qsizetype>(0, (exposed.top() + offset) / line);
    const qsizetype last = std::min<qsizetype>(all.size() - 1, (exposed.bottom() + offset) / line);
    const qreal ascent = QFontMetricsF(font()).ascent();
    const qsizetype selectionStart = m_selection.start().column;
    const qsizetype selectionEnd = m_selection.end().column;
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlphaF(float(selectionOpacity));
    painter.setPen(m_color.value_or(palette().color(QPalette::WindowText)));
    for (qsizetype index = first; index <= last; ++index) {
        const Row& row = all[index];
        const int top = int(index) * line - offset;
        const qsizetype rowEnd = row.start + row.length;
        // Rows are tested against the half-open selection. A selection starting exactly at a row's
        // end still meets that row, so the room for a selected break can show.
        if (selectionStart < selectionEnd && selectionStart <= rowEnd && selectionEnd > row.start) {
            const qreal left = xOf(row, std::max(selectionStart, row.start));
            // A selected line break shows as a little room past the row's end.
            qreal right = xOf(row, std::min(selectionEnd, rowEnd));
            if (selectionEnd > rowEnd)
                right += m_asciiAdvance[u' '];
            painter.fillRect(QRectF(left, top, right - left, line), highlight);
        }
        // Control characters are replaced before drawing, so drawn widths match the table; the
        // exposed rectangle's left and right edges go to the drawer.
        m_lineText->draw(painter, QPointF(0, top + ascent),
                         displayed(QStringView(m_text).mid(row.start, row.length)), exposed.left(),
                         exposed.right() + 1);
    }
}

void WrappedTextView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // The scroll range is first set here, once the viewport has its real size; setText and
    // resizeEvent skip it while hidden.
    updateScrollRange();
}

void WrappedTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (isVisible())
        updateScrollRange();
}

void WrappedTextView::changeEvent(QEvent* event) {
    // Runs on a font change and once from the constructor with a null event. The drawer, the ASCII
    // table, the cached advances and the rows all depend on the font, so they are rebuilt
    // together.
    if (!event || event->type() == QEvent::FontChange) {
        m_lineText.emplace(font());
        for (int c = 0; c < 128; ++c) {
            // Control codes get a space's width, matching what displayed() draws.
            const QChar shown = c < 0x20 || c == 0x7f ? QChar(u' ') : QChar(c);
            m_asciiAdvance[c] = m_lineText->width(QStringView(&shown, 1));
        }
        m_advances.clear();
        forgetRows();
        // Not for the constructor's call, which comes before the view is shown.
        if (event && isVisible())
            updateScrollRange();
    }
    if (event)
        QAbstractScrollArea::changeEvent(event);
}

void WrappedTextView::mousePressEvent(QMouseEvent* event) {
    if (!m_selection.mousePress(event))
        QAbstractScrollArea::mousePressEvent(event);
}

void WrappedTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!m_selection.mouseDoubleClick(event))
        QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void WrappedTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selection.isDragging())
        return;
    // Kept on the screen so a later timer step can map it again after the text has scrolled under
    // it.
    m_dragPointer = event->globalPosition().toPoint();
    dragStep(false);
}

void WrappedTextView::dragStep(bool repeated) {
    if (!m_selection.isDragging()) {
        m_edgeScroll.stop();
        return;
    }
    // A drag past an edge scrolls the text towards it by how far past it the pointer is; a pointer
    // resting there goes on at least a row at a time.
    const QPoint position = viewport()->mapFromGlobal(m_dragPointer);
    const int y = position.y();
    const bool pastEdge = y < 0 || y > viewport()->height();
    if (pastEdge) {
        int distance = y < 0 ? y : y - viewport()->height();
        // Example: line height 16 and pointer 5 px below the viewport. A move scrolls 5 px, while
        // a timer repeat scrolls 16.
        if (repeated && std::abs(distance) < lineHeight())
            distance = distance < 0 ? -lineHeight() : lineHeight();
        verticalScrollBar()->setValue(verticalScrollBar()->value() + distance);
    }
    m_selection.dragTo(position);
    m_edgeScroll.follow(pastEdge);
}

void WrappedTextView::mouseReleaseEvent(QMouseEvent* event) {
    // The edge timer stops before the selection ends the drag.
    m_edgeScroll.stop();
    m_selection.mouseRelease(event);
}

void WrappedTextView::hideEvent(QHideEvent* event) {
    // A drag whose view goes gets no release.
    m_edgeScroll.stop();
    QAbstractScrollArea::hideEvent(event);
}

void WrappedTextView::keyPressEvent(QKeyEvent* event) {
    if (!m_selection.keyPress(event))
        QAbstractScrollArea::keyPressEvent(event);
}

void WrappedTextView::contextMenuEvent(QContextMenuEvent* event) {
    // The selection handles the menu; the base class is not called.
    m_selection.contextMenu(this, event);
}

} // namespace kestrum
