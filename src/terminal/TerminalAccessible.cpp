/*
 * Gives assistive technology a read-only text view of a terminal. The factory that install()
 * registers gives each TerminalView a TerminalAccessible and its find bar a tool bar role. Every
 * text question rebuilds the screen through screen(): the visible rows joined by line feeds, where
 * each row starts, and the caret, so offsets are positions in that joined string. unitAround finds
 * the unit around an offset, and the before and after queries step one unit back or forward from
 * it. Selection, attributes and scrolling report nothing and change nothing.
 */
#include "TerminalAccessible.h"

#include "TerminalEmulator.h"
#include "TerminalFindBar.h"
#include "TerminalLines.h"
#include "TerminalView.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kestrum {

namespace {

// Any other object gets null, so other factories or Qt's defaults answer for it.
QAccessibleInterface* create(const QString&, QObject* object) {
    if (auto* view = qobject_cast<TerminalView*>(object))
        return new TerminalAccessible(view);
    // A QFrame reads as a plain frame; the bar is a row of controls that belong together.
    if (auto* bar = qobject_cast<TerminalFindBar*>(object))
        return new QAccessibleWidget(bar, QAccessible::ToolBar);
    return nullptr;
}

// The bounds of the text unit of `boundary` around `offset` in `text`.
std::pair<int, int> unitAround(const QString& text, int offset, QAccessible::TextBoundaryType boundary) {
    const int length = int(text.size());
    // Out-of-range offsets are clamped: -5 acts as 0, and anything past the end acts as the
    // length.
    offset = std::clamp(offset, 0, length);
    switch (boundary) {
    case QAccessible::CharBoundary:
        // At the end of the text the unit is empty, {length, length}.
        return {offset, std::min(length, offset + 1)};
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
        // A line runs from just after the previous line feed up to and including the next one. In
        // "ab\ncd", offset 1 gives {0, 3} and offset 4 gives {3, 5}.
        const int start = offset == 0 ? 0 : int(text.lastIndexOf(u'\n', offset - 1)) + 1;
        const int feed = int(text.indexOf(u'\n', offset));
        return {start, feed < 0 ? length : feed + 1};
    }
    case QAccessible::NoBoundary:
        return {0, length};
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        QTextBoundaryFinder finder(boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                         : QTextBoundaryFinder::Sentence,
                                   text);
        finder.setPosition(offset);
        // Inside a unit, the previous boundary is its start; at a boundary the unit starts right
        // there. The max below turns a -1 from the finder into 0, and an end of -1 becomes the
        // length.
        int start = finder.isAtBoundary() ? offset : int(finder.toPreviousBoundary());
        finder.setPosition(offset);
        int end = int(finder.toNextBoundary());
        return {std::max(start, 0), end < 0 ? length : end};
    }
    }
    // Any other boundary type gets an empty unit at the offset.
    return {offset, offset};
}

} // namespace

TerminalAccessible::TerminalAccessible(TerminalView* view) : QAccessibleWidget(view, QAccessible::Terminal) {}

void TerminalAccessible::install() {
    QAccessible::installFactory(&create);
}

TerminalView* TerminalAccessible::view() const {
    return static_cast<TerminalView*>(widget());
}

// Read-only because every setter below ignores its request.
QAccessible::State TerminalAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.readOnly = true;
    return state;
}

// Without this cast, the text methods below would not be found through this object.
void* TerminalAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

// The terminal stays locked while every row is read, so text, row starts and caret come from one
// moment. An invalid interface gets an empty Screen with caret -1.
TerminalAccessible::Screen TerminalAccessible::screen() const {
    Screen shown;
    if (!isValid())
        return shown;
    const TerminalView& terminalView = *view();
    const int offset = terminalView.scrollOffset();
    const auto terminal = terminalView.lockedTerminal();
    const TerminalLines lines(*terminal);
    const int rows = terminal->rows();
    const bool caretInSight = offset == 0 && terminal->isCursorVisible();
    for (int row = 0; row < rows; ++row) {
        if (row > 0)
            shown.text.append(u'\n');
        shown.rowStarts.append(int(shown.text.size()));
        // When scrolled back, each row shows the line `offset` lines before the one the live row
        // would show.
        const TerminalLine line = lines.line(lines.lineOfRow(row) - offset);
        QString text = terminal->lineText(line);
        if (caretInSight && row == terminal->cursorRow()) {
            // The caret sits after the characters of the cells before the cursor; blanks there
            // count, so the row is padded out to it.
            TerminalLine before = line;
            const int column = std::clamp(terminal->cursorColumn(), 0, int(before.cells.size()));
            // Counts the empty or space cells just before the cursor, stopping at the first cell
            // that holds another character. With 'a', 'b', empty, empty and the cursor at column
            // 4, blanks is 2.
            int blanks = 0;
            for (int cell = column - 1; cell >= 0; --cell) {
                const TerminalCell& blank = before.cells[size_t(cell)];
                if (!blank.isEmpty() && blank.character() != U' ')
                    break;
                ++blanks;
            }
            before.cells.resize(size_t(column));
            const int caret = int(terminal->lineText(before).size()) + blanks;
            // Pads the row with spaces when its text stops short, so the caret never lies beyond
            // it.
            if (text.size() < caret)
                text.append(QString(caret - text.size(), u' '));
            shown.caret = shown.rowStarts.last() + caret;
        }
        shown.text.append(text);
    }
    return shown;
}

// The terminal's selection is not exposed: no selection is reported and changes are ignored.
void TerminalAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
}

int TerminalAccessible::selectionCount() const {
    return 0;
}

void TerminalAccessible::addSelection(int, int) {}
void TerminalAccessible::removeSelection(int) {}
void TerminalAccessible::setSelection(int, int, int) {}

int TerminalAccessible::cursorPosition() const {
    // A hidden or scrolled-away caret (-1) is reported as 0.
    return std::max(0, screen().caret);
}

// The caret is the program's cursor: only the program moves it.
void TerminalAccessible::setCursorPosition(int) {}

QString TerminalAccessible::text(int startOffset, int endOffset) const {
    const QString all = screen().text;
    const int start = std::clamp(startOffset, 0, int(all.size()));
    // A negative end means the end of the text, and an end before start yields an empty string.
    const int end = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, start, int(all.size()));
    return all.mid(start, end - start);
}

QString TerminalAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    const QString all = screen().text;
    const auto [start, end] = unitAround(all, offset, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return all.mid(start, end - start);
}

QString TerminalAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const {
    const QString all = screen().text;
    // Takes the start of the unit at the offset, then the unit around the character just before
    // it. In "ab\ncd" by lines, offset 4 gives start 3, and the unit around 2 is "ab\n".
    const int at = unitAround(all, offset, boundaryType).first;
    if (at <= 0) {
        *startOffset = *endOffset = 0;
        return {};
    }
    const auto [start, end] = unitAround(all, at - 1, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return all.mid(start, end - start);
}

QString TerminalAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
    const QString all = screen().text;
    const int after = unitAround(all, offset, boundaryType).second;
    // Past the last unit, the answer is an empty range at the text's length.
    if (after >= all.size()) {
        *startOffset = *endOffset = int(all.size());
        return {};
    }
    const auto [start, end] = unitAround(all, after, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return all.mid(start, end - start);
}

int TerminalAccessible::characterCount() const {
    return int(screen().text.size());
}

QRect TerminalAccessible::characterRect(int offset) const {
    if (!isValid())
        return {};
    const Screen shown = screen();
    // The first row start beyond the offset marks the row after the one holding it. With row
    // starts {0, 4, 8}, offset 5 is row 1, column 1.
    const auto next = std::upper_bound(shown.rowStarts.begin(), shown.rowStarts.end(), offset);
    const int row = int(next - shown.rowStarts.begin()) - 1;
    if (row < 0)
        return {};
    const int column = offset - shown.rowStarts[row];
    const TerminalView& terminalView = *view();
    const QRect cell(column * terminalView.cellWidth(), row * terminalView.cellHeight(),
                     terminalView.cellWidth(), terminalView.cellHeight());
    return QRect(terminalView.viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

int TerminalAccessible::offsetAtPoint(const QPoint& point) const {
    if (!isValid())
        return -1;
    const TerminalView& terminalView = *view();
    const QPoint local = terminalView.viewport()->mapFromGlobal(point);
    if (!terminalView.viewport()->rect().contains(local) || terminalView.cellWidth() <= 0 ||
        terminalView.cellHeight() <= 0)
        return -1;
    const Screen shown = screen();
    // Points below the last row fall on the last row.
    const int row = std::min(int(shown.rowStarts.size()) - 1, local.y() / terminalView.cellHeight());
    if (row < 0)
        return -1;
    // Points right of a row's end land on that row's line feed, for example offset 3 when rows
    // start at 0 and 4. On the last row they land on the text's end.
    const int rowEnd =
        row + 1 < shown.rowStarts.size() ? shown.rowStarts[row + 1] - 1 : int(shown.text.size());
    return std::min(shown.rowStarts[row] + local.x() / terminalView.cellWidth(), rowEnd);
}

// Scrolling is left to the view. This request does nothing.
void TerminalAccessible::scrollToSubstring(int, int) {}

// No attributes: an empty range at the offset.
QString TerminalAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = offset;
    return {};
}

} // namespace kestrum
