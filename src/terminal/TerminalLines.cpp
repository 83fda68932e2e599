/*
 * Numbers the grid's scroll-back and active screen as one run of lines and turns spans of them
 * into text. A TerminalLines reads the grid's counters once, when it is constructed, so its
 * numbers match the grid only until the grid next changes. line and isWrapped use those numbers to
 * pick either a screen row or a scroll-back line. text records, for each UTF-16 unit, the cell it
 * came from, which TerminalText::range and indexOf use to map unit positions to cells and back.
 * copyText builds the copied form of a selection.
 */
#include "TerminalLines.h"

#include "TerminalEmulator.h"

#include <algorithm>

namespace kestrum {

std::pair<int, int> TerminalRange::columnsOn(qint64 line, int width) const {
    if (isEmpty() || line < start.line || line > end.line)
        return {0, 0};
    const int first = line == start.line ? std::min(start.column, width) : 0;
    const int last = line == end.line ? std::min(end.column, width) : width;
    return {first, std::max(first, last)};
}

TerminalRange TerminalText::range(qsizetype first, qsizetype last) const {
    // The end is the last unit's cell plus its width, so a final wide character covers both of its
    // columns, and a final line break (width 0) ends at the boundary after its line's text.
    if (first >= last || last > qsizetype(cells.size()))
        return {};
    const TerminalPoint end = cells[size_t(last - 1)];
    return {cells[size_t(first)], {end.line, end.column + widths[size_t(last - 1)]}};
}

qsizetype TerminalText::indexOf(TerminalPoint cell) const {
    // lower_bound needs cells in ascending order, which text() produces by walking lines and
    // columns forward.
    const auto found = std::lower_bound(cells.begin(), cells.end(), cell);
    qsizetype index = found - cells.begin();
    // A cell inside a wide character belongs to the unit that starts left of it.
    if ((found == cells.end() || *found != cell) && index > 0) {
        const size_t previous = size_t(index - 1);
        if (cells[previous].line == cell.line && cells[previous].column + widths[previous] > cell.column)
            return index - 1;
        // A cell that no unit covers, such as a trimmed blank, gives -1.
        return -1;
    }
    // A line break unit has width 0 and stands for no character, so the cell it points at gives
    // -1.
    if (found == cells.end() || widths[size_t(index)] == 0)
        return -1;
    // Several units for one cell (surrogates, combining marks): the first of them.
    return index;
}

TerminalLines::TerminalLines(const TerminalEmulator& emulator) : m_emulator(emulator) {
    const TerminalGrid& grid = emulator.grid();
    m_screenStart = qint64(grid.scrollbackPushed());
    m_first = m_screenStart - grid.scrollbackCount();
    m_end = m_screenStart + grid.rows();
}

int TerminalLines::columns() const {
    return m_emulator.columns();
}

TerminalLine TerminalLines::line(qint64 number) const {
    const TerminalGrid& grid = m_emulator.grid();
    if (number >= m_screenStart && number < m_end)
        return grid.line(int(number - m_screenStart));
    if (number >= m_first && number < m_screenStart)
        return grid.scrollbackLine(int(number - m_first));
    return {};
}

bool TerminalLines::isWrapped(qint64 number) const {
    const TerminalGrid& grid = m_emulator.grid();
    // The bottom screen row counts as not wrapped, so no run reaches past m_end.
    if (number >= m_screenStart && number < m_end - 1)
        return grid.line(int(number - m_screenStart)).isWrapped();
    if (number >= m_first && number < m_screenStart)
        return (grid.scrollbackLineInfo(int(number - m_first)) & TerminalLine::Wrapped) != 0;
    return false;
}

qint64 TerminalLines::logicalStart(qint64 number, qint64 limit) const {
    const qint64 stop = std::max(m_first, number - limit);
    while (number > stop && isWrapped(number - 1))
        --number;
    return number;
}

qint64 TerminalLines::logicalEnd(qint64 number, qint64 limit) const {
    const qint64 stop = std::min(m_end - 1, number + limit);
    while (number < stop && isWrapped(number))
        ++number;
    return number;
}

void TerminalLines::appendCell(QString& text, const TerminalCell& cell) const {
    // A cluster cell holds an id into the grid's cluster table rather than a character. A cell
    // never written reads as one space, so units stay in step with columns.
    if (cell.has(TerminalCell::Cluster)) {
        const std::u32string_view cluster = m_emulator.grid().cluster(cell.character());
        text.append(QString::fromUcs4(cluster.data(), qsizetype(cluster.size())));
    } else if (cell.isEmpty()) {
        text.append(QLatin1Char(' '));
    } else {
        const auto character = char32_t(cell.character());
        text.append(QString::fromUcs4(&character, 1));
    }
}

TerminalText TerminalLines::text(qint64 first, qint64 last) const {
    TerminalText result;
    first = std::max(first, m_first);
    last = std::min(last, m_end - 1);
    for (qint64 number = first; number <= last; ++number) {
        const TerminalLine current = line(number);
        const TerminalCells& cells = current.cells;
        // The last requested line counts as not wrapped, so its trailing blanks go and no break
        // follows it.
        const bool wrapped = number < last && isWrapped(number);
        int used = int(cells.size());
        // Cells never written are always trimmed. Spaces are trimmed only when the line does not
        // run on, so "ab  " wrapped into "cd" gives "ab  cd".
        while (used > 0 && (cells[size_t(used - 1)].isEmpty() ||
                            (!wrapped && cells[size_t(used - 1)].character() == ' ')))
            --used;
        for (int column = 0; column < used; ++column) {
            const TerminalCell& cell = cells[size_t(column)];
            // A WideTail cell is the right half of the wide character in the column before it, so
            // it adds no text.
            if (cell.has(TerminalCell::WideTail))
                continue;
            const qsizetype before = result.text.size();
            appendCell(result.text, cell);
            const uint8_t width = cell.has(TerminalCell::Wide) ? 2 : 1;
            // Every unit of a cluster or surrogate pair gets the same cell and width, keeping one
            // entry per unit in cells and widths.
            for (qsizetype unit = before; unit < result.text.size(); ++unit) {
                result.cells.push_back({number, column});
                result.widths.push_back(width);
            }
        }
        if (!wrapped && number < last) {
            result.text.append(QLatin1Char('\n'));
            // The break points at the cell just past the kept text, with width 0.
            result.cells.push_back({number, used});
            result.widths.push_back(0);
        }
    }
    return result;
}

QString TerminalLines::copyText(const TerminalRange& range) const {
    QString result;
    if (range.isEmpty())
        return result;
    const qint64 first = std::max(range.start.line, m_first);
    const qint64 last = std::min(range.end.line, m_end - 1);
    auto trimBlanks = [&result] {
        while (!result.isEmpty() && result.back() == QLatin1Char(' '))
            result.chop(1);
    };
    for (qint64 number = first; number <= last; ++number) {
        const TerminalLine current = line(number);
        const TerminalCells& cells = current.cells;
        auto [begin, end] = range.columnsOn(number, int(cells.size()));
        // Never half of a wide character.
        if (begin > 0 && begin < int(cells.size()) && cells[size_t(begin)].has(TerminalCell::WideTail))
            --begin;
        const bool wrapped = number < range.end.line && isWrapped(number);
        if (wrapped) {
            // Cells never written at the end of a wrapped line (a wide character that did not fit).
            while (end > begin && cells[size_t(end - 1)].isEmpty())
                --end;
        }
        for (int column = begin; column < end; ++column) {
            if (!cells[size_t(column)].has(TerminalCell::WideTail))
                appendCell(result, cells[size_t(column)]);
        }
        // A line that ends loses its trailing spaces before the break. A wrapped line keeps them
        // because its text runs on.
        if (!wrapped && number < range.end.line) {
            trimBlanks();
            result.append(QLatin1Char('\n'));
        }
    }
    // Removes the spaces left at the very end of the copied text.
    trimBlanks();
    return result;
}

} // namespace kestrum
