/*
 * Keeps a selection as an anchor range and a current range of line and column points, grown by
 * characters, words or logical lines. start() sets the anchor and extend() joins it with the unit
 * under the pointer. After each change remember() copies the selected cells from the screen's
 * first row down; dropIfOverwritten() clears the selection once output changes any of them, and
 * dropIfGone() clips or clears it as lines leave the scroll-back.
 */
#include "TerminalSelection.h"

#include "platform/SelectionRules.h"

#include <algorithm>
#include <limits>

namespace kestrum {

namespace {

// Beyond any line's width: a range ending here runs to the end of its last line.
constexpr int LineEnd = std::numeric_limits<int>::max() / 2;

// Class 1 is word characters with surrogates and path punctuation, 2 is space, and every other
// character is a class of its own, so "***" selects as one word but "*)" does not.
int characterClass(QChar character) {
    // Words here run on over the characters of paths and addresses.
    static const QString wordPunctuation = QStringLiteral("-.~/:@+%#?=&");
    if (selection::isWordCharacter(character.unicode()) || character.isSurrogate() ||
        wordPunctuation.contains(character))
        return 1;
    if (character.isSpace())
        return 2;
    return 3 + character.unicode();
}

} // namespace

void TerminalSelection::clear() {
    m_anchor = {};
    m_range = {};
    m_unit = Unit::Character;
    m_all = false;
    m_remembered.clear();
}

QString TerminalSelection::text(const TerminalLines& lines) const {
    QString text = lines.copyText(m_range);
    // All of it takes in the empty rows below the prompt too.
    if (m_all) {
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
    }
    return text;
}

// A cell outside the line's text, such as past its end, gives a one-cell range; otherwise the word
// grows both ways over characters of the same class and stops at any of width 0.
TerminalRange TerminalSelection::wordAt(const TerminalLines& lines, TerminalPoint cell) {
    const qint64 first = lines.logicalStart(cell.line, LogicalLineLimit);
    const qint64 last = lines.logicalEnd(cell.line, LogicalLineLimit);
    const TerminalText text = lines.text(first, last);
    const qsizetype index = text.indexOf(cell);
    if (index < 0)
        return {cell, {cell.line, cell.column + 1}};
    const int kind = characterClass(text.text[index]);
    qsizetype begin = index;
    qsizetype end = index + 1;
    while (begin > 0 && text.widths[size_t(begin - 1)] > 0 && characterClass(text.text[begin - 1]) == kind)
        --begin;
    while (end < text.text.size() && text.widths[size_t(end)] > 0 && characterClass(text.text[end]) == kind)
        ++end;
    return text.range(begin, end);
}

// From column 0 of the logical line's first row to the end of its last.
TerminalRange TerminalSelection::lineAt(const TerminalLines& lines, TerminalPoint cell) {
    return {{lines.logicalStart(cell.line, LogicalLineLimit), 0},
            {lines.logicalEnd(cell.line, LogicalLineLimit), LineEnd}};
}

TerminalRange TerminalSelection::unitAt(const TerminalLines& lines, TerminalPoint point) const {
    switch (m_unit) {
    case Unit::Word:
        return wordAt(lines, point);
    case Unit::Line:
        return lineAt(lines, point);
    case Unit::Character:
        break;
    }
    return {point, point};
}

void TerminalSelection::start(const TerminalLines& lines, TerminalPoint point, Unit unit) {
    m_unit = unit;
    m_all = false;
    m_anchor = unitAt(lines, point);
    m_range = m_anchor;
    remember(lines);
}

void TerminalSelection::extend(const TerminalLines& lines, TerminalPoint point) {
    const TerminalRange reached = unitAt(lines, point);
    // Joined with the anchor, so dragging back from a double-clicked word keeps all of it: an
    // anchor at columns 4 to 9 and a pointer word at 0 to 3 give 0 to 9.
    m_range = {std::min(m_anchor.start, reached.start), std::max(m_anchor.end, reached.end)};
    m_all = false;
    remember(lines);
}

void TerminalSelection::selectAll(const TerminalLines& lines) {
    m_unit = Unit::Character;
    m_anchor = {{lines.first(), 0}, {lines.end() - 1, LineEnd}};
    m_range = m_anchor;
    m_all = true;
    remember(lines);
}

// A selection wholly above the first line is cleared; one only partly above starts at the first
// line's column 0.
void TerminalSelection::dropIfGone(const TerminalLines& lines) {
    if (!isEmpty() && m_range.end.line < lines.first())
        clear();
    else if (!isEmpty() && m_range.start.line < lines.first())
        m_range.start = {lines.first(), 0};
}

std::vector<TerminalCell> TerminalSelection::selectedCells(const TerminalLines& lines, qint64 line) const {
    const TerminalLine content = lines.line(line);
    const auto [first, last] = m_range.columnsOn(line, int(content.cells.size()));
    return {content.cells.begin() + first, content.cells.begin() + last};
}

// Starts no higher than the screen's first row and stops at the last line there is.
void TerminalSelection::remember(const TerminalLines& lines) {
    m_remembered.clear();
    m_rememberedFirst = std::max(m_range.start.line, lines.lineOfRow(0));
    for (qint64 line = m_rememberedFirst; line <= m_range.end.line && line < lines.end(); ++line)
        m_remembered.push_back(selectedCells(lines, line));
}

// Any remembered line that now differs clears the selection.
void TerminalSelection::dropIfOverwritten(const TerminalLines& lines) {
    if (isEmpty())
        return;
    // Lines that went into the scroll-back since keep their text (and lose their trailing blanks).
    const qint64 first = std::max(m_rememberedFirst, lines.lineOfRow(0));
    for (qint64 line = first; line < m_rememberedFirst + qint64(m_remembered.size()); ++line) {
        if (selectedCells(lines, line) != m_remembered[size_t(line - m_rememberedFirst)]) {
            clear();
            return;
        }
    }
}

} // namespace kestrum
