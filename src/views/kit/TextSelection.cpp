/*
 * Keeps an anchor and a cursor over lines that the view supplies through the Text callbacks. It
 * turns mouse, key and menu events into selections, and calls changed so the view repaints. Every
 * place set from a point passes through clamped, so it stays inside the text and off a surrogate
 * pair's second half. Double-click finds word bounds by code point and otherwise uses a grapheme
 * search over a bounded window. Mouse selections, double-clicks and Select All offer the result as
 * the primary selection through publish.
 */
#include "views/kit/TextSelection.h"

#include "platform/SelectionRules.h"
#include "widgets/ContextMenu.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <tuple>

namespace kestrum {

namespace {

// Checks for a surrogate pair starting at `at`. It never reads past the end, because the bounds
// check comes first.
bool startsPair(QStringView text, qsizetype at) {
    return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate();
}

// The code point starting at `at`, and how many units it takes.
char32_t codeAt(QStringView text, qsizetype at, qsizetype* units) {
    *units = startsPair(text, at) ? 2 : 1;
    // A lone surrogate counts as one unit of its own value.
    return *units == 2 ? QChar::surrogateToUcs4(text[at], text[at + 1]) : char32_t(text[at].unicode());
}

// The code point ending just before `at`, and how many units it takes.
char32_t codeBefore(QStringView text, qsizetype at, qsizetype* units) {
    *units = at >= 2 && startsPair(text, at - 2) ? 2 : 1;
    // Two units back are checked for a pair, so one step backwards skips a whole pair.
    return codeAt(text, at - *units, units);
}

// The character (grapheme) around a place: an emoji with its modifiers and joiners, a letter with its
// marks. Looked for in a short stretch around the place, so a line of a megabyte costs no more.
std::pair<qsizetype, qsizetype> characterAround(QStringView text, qsizetype at) {
    // For example, at 100 the window is [36, 164) and the finder starts at 64. Boundaries are then
    // mapped back by adding first.
    constexpr qsizetype reach = 64;
    const qsizetype first = std::max<qsizetype>(0, at - reach);
    const qsizetype last = std::min(text.size(), at + reach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.mid(first, last - first));
    finder.setPosition(at - first);
    qsizetype from = at;
    // At a boundary, the character starts right here.
    if (!finder.isAtBoundary()) {
        const qsizetype previous = finder.toPreviousBoundary();
        from = previous < 0 ? at : first + previous;
    }
    finder.setPosition(at - first);
    const qsizetype next = finder.toNextBoundary();
    // The result always spans at least the code point at `at`, even when the finder finds no later
    // boundary.
    qsizetype units = 1;
    codeAt(text, at, &units);
    const qsizetype to = next < 0 ? at + units : first + next;
    return {from, std::max(to, at + units)};
}

} // namespace

TextSelection::TextSelection(Text text) : m_text(std::move(text)) {}

TextSelection::Position TextSelection::clamped(Position position) const {
    const qint64 count = m_text.lineCount();
    if (count <= 0)
        return {};
    position.line = std::clamp<qint64>(position.line, 0, count - 1);
    const QStringView line = m_text.line(position.line);
    position.column = std::clamp<qsizetype>(position.column, 0, line.size());
    // Between the halves of a pair: before it.
    if (position.column > 0 && startsPair(line, position.column - 1))
        --position.column;
    return position;
}

// Lines strictly between the first and last lines run to their full length. Every selected line
// except the last also has its line break selected.
std::pair<qsizetype, qsizetype> TextSelection::columns(qint64 line, bool* lineBreak) const {
    const Position first = start();
    const Position last = end();
    if (lineBreak)
        *lineBreak = !isEmpty() && line >= first.line && line < last.line;
    if (isEmpty() || line < first.line || line > last.line)
        return {0, 0};
    return {line == first.line ? first.column : 0,
            line == last.line ? last.column : m_text.line(line).size()};
}

// Both ends are clamped before the view is told to repaint.
void TextSelection::select(Position anchor, Position cursor) {
    m_anchor = clamped(anchor);
    m_cursor = clamped(cursor);
    m_text.changed();
}

// Selects from the start to the end of the last line. With no lines, it only publishes, which does
// nothing while the selection is empty.
void TextSelection::selectAll() {
    const qint64 count = m_text.lineCount();
    if (count > 0)
        select({}, {count - 1, m_text.line(count - 1).size()});
    publish();
}

// Does not call changed, so a repaint is left to the caller.
void TextSelection::clear() {
    m_anchor = m_cursor = {};
    m_dragging = false;
}

// On a single line this is one slice. Otherwise it is the first line's tail, the whole middle
// lines and the last line's head, joined by line feeds.
QString TextSelection::selectedText() const {
    if (isEmpty() || m_text.lineCount() == 0)
        return {};
    const Position first = start();
    const Position last = end();
    if (first.line == last.line)
        return m_text.line(first.line).mid(first.column, last.column - first.column).toString();
    QString text = m_text.line(first.line).mid(first.column).toString();
    for (qint64 line = first.line + 1; line < last.line; ++line) {
        text += u'\n';
        text += m_text.line(line);
    }
    text += u'\n';
    const QStringView tail = m_text.line(last.line);
    // Takes at most the line's length, even if the line is now shorter than the stored column.
    text += tail.first(std::min<qsizetype>(last.column, tail.size()));
    return text;
}

void TextSelection::copy() const {
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void TextSelection::publish() const {
    if (!isEmpty())
        selection::offerPrimary([this] { return selectedText(); });
}

// Collapses the selection at the press and starts a drag, which dragTo then extends.
bool TextSelection::mousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return false;
    m_anchor = m_cursor = clamped(m_text.positionAt(event->position().toPoint()));
    m_dragging = true;
    m_text.changed();
    return true;
}

// A double-click sets the selection directly and ends any drag, so a later release publishes
// nothing again.
bool TextSelection::mouseDoubleClick(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return false;
    const Position at = clamped(m_text.positionAt(event->position().toPoint()));
    const QStringView line = m_text.lineCount() > 0 ? m_text.line(at.line) : QStringView();
    qsizetype from = at.column;
    qsizetype to = at.column;
    qsizetype units = 1;
    // The word under the pointer, or the character there when it is none.
    if (to < line.size() && selection::isWordCharacter(codeAt(line, to, &units))) {
        while (from > 0 && selection::isWordCharacter(codeBefore(line, from, &units)))
            from -= units;
        while (to < line.size() && selection::isWordCharacter(codeAt(line, to, &units)))
            to += units;
    } else if (to < line.size()) {
        // Anything else selects one grapheme, e.g. an emoji with its joiners. At the line's end
        // the selection stays empty.
        std::tie(from, to) = characterAround(line, to);
    }
    m_anchor = {at.line, from};
    m_cursor = {at.line, to};
    m_dragging = false;
    m_text.changed();
    publish();
    return true;
}

// Ignored unless a press started a drag. Only the cursor moves, and the anchor stays at the press.
void TextSelection::dragTo(QPoint at) {
    if (!m_dragging)
        return;
    m_cursor = clamped(m_text.positionAt(at));
    m_text.changed();
}

// Only a release that ends a drag publishes, so the primary selection is offered once the drag is
// done.
void TextSelection::mouseRelease(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    publish();
}

bool TextSelection::keyPress(QKeyEvent* event) {
    // Uses the platform's standard key sequences, not fixed keys.
    if (event == QKeySequence::Copy) {
        copy();
        return true;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return true;
    }
    return false;
}

// Copy is disabled while nothing is selected. Select All is always offered.
void TextSelection::contextMenu(QWidget* view, QContextMenuEvent* event) {
    // The items act on this selection, which lives as long as the view.
    ContextMenu menu(*view, QStringLiteral("textContextMenu"));
    QAction* copyAction =
        menu.addAction(QCoreApplication::translate("TextSelection", "Copy"), [this] { copy(); });
    copyAction->setEnabled(!isEmpty());
    menu.addAction(QCoreApplication::translate("TextSelection", "Select All"), [this] { selectAll(); });
    menu.popUp(event->globalPos());
}

} // namespace kestrum
