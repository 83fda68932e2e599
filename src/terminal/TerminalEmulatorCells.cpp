// The engine's moves and erasures of screen cells, applied to the grid: whole rows scroll in the grid's
// ring, parts of rows (between left and right margins, inserted and deleted characters) move here, and a
// wide character cut at an edge is blanked whole.
#include "TerminalEmulator.h"

#include <algorithm>
#include <cstdlib>

namespace kestrum {

int TerminalEmulator::scrollRect(VTermRect rect, int downward, int rightward) {
    rect.start_row = std::max(0, rect.start_row);
    rect.end_row = std::min(m_grid.rows(), rect.end_row);
    rect.start_col = std::max(0, rect.start_col);
    rect.end_col = std::min(m_grid.columns(), rect.end_col);
    if (rect.start_row >= rect.end_row || rect.start_col >= rect.end_col)
        return 1;
    if (rightward == 0 && rect.start_col == 0 && rect.end_col == m_grid.columns()) {
        if (downward > 0)
            m_grid.scrollUp(rect.start_row, rect.end_row, downward, blankCell());
        else if (downward < 0)
            m_grid.scrollDown(rect.start_row, rect.end_row, -downward, blankCell());
        // The engine moves its line marks with the rows but leaves the old ones on the rows scrolled in,
        // which then print at half the width; they come in single width, as in xterm and the grid.
        if (m_engineDoubleLines) {
            const int count = std::min(std::abs(downward), rect.end_row - rect.start_row);
            const int first = downward > 0 ? rect.end_row - count : rect.start_row;
            for (int row = first; row < first + count; ++row)
                *const_cast<VTermLineInfo*>(vterm_state_get_lineinfo(m_state, row)) = VTermLineInfo{};
        }
        return 1;
    }
    const int width = rect.end_col - rect.start_col;
    const TerminalCell blank = blankCell();
    if (rightward == 0) {
        // Rows scrolled between left and right margins: each row's columns come from another row's same
        // columns, so only a wide character cut at either edge needs mending.
        const int height = rect.end_row - rect.start_row;
        const int count = std::min(std::abs(downward), height);
        const int columns = m_grid.columns();
        const auto mendEdge = [columns](TerminalCell* cells, int edge) {
            if (edge > 0 && cells[edge - 1].has(TerminalCell::Wide) &&
                (edge == columns || !cells[edge].has(TerminalCell::WideTail)))
                cells[edge - 1].content = 0;
            if (edge < columns && cells[edge].has(TerminalCell::WideTail) &&
                (edge == 0 || !cells[edge - 1].has(TerminalCell::Wide)))
                cells[edge].content = 0;
        };
        const auto settle = [&](int row) {
            TerminalLine& line = m_grid.line(row);
            line.markWritten(size_t(rect.end_col));
            mendEdge(line.cells.data(), rect.start_col);
            mendEdge(line.cells.data(), rect.end_col);
            m_grid.markDirty(row);
        };
        const auto move = [&](int to, int from) {
            const auto& source = m_grid.line(from).cells;
            std::copy_n(source.begin() + rect.start_col, width,
                        m_grid.line(to).cells.begin() + rect.start_col);
            settle(to);
        };
        if (downward > 0) {
            for (int row = rect.start_row; row < rect.end_row - count; ++row)
                move(row, row + count);
        } else {
            for (int row = rect.end_row - 1; row >= rect.start_row + count; --row)
                move(row, row - count);
        }
        const int firstBlank = downward > 0 ? rect.end_row - count : rect.start_row;
        for (int row = firstBlank; row < firstBlank + count; ++row) {
            std::fill_n(m_grid.line(row).cells.begin() + rect.start_col, width, blank);
            settle(row);
        }
        return 1;
    }
    // Part of a row range (insert or delete characters, margins): move through a copy.
    if (downward == 0 && rightward == -1 && rect.end_row == rect.start_row + 1) {
        m_insertShift = rect;
        m_haveInsertShift = true;
    }
    const int height = rect.end_row - rect.start_row;
    m_scratch.resize(size_t(height) * size_t(width));
    for (int row = 0; row < height; ++row) {
        const auto& cells = m_grid.line(rect.start_row + row).cells;
        std::copy_n(cells.begin() + rect.start_col, width, m_scratch.begin() + std::ptrdiff_t(row) * width);
    }
    for (int row = 0; row < height; ++row) {
        TerminalLine& line = m_grid.line(rect.start_row + row);
        line.markWritten(size_t(rect.end_col));
        auto& cells = line.cells;
        const int sourceRow = row + downward;
        for (int column = 0; column < width; ++column) {
            const int sourceColumn = column + rightward;
            const bool inside =
                sourceRow >= 0 && sourceRow < height && sourceColumn >= 0 && sourceColumn < width;
            cells[size_t(rect.start_col + column)] =
                inside ? m_scratch[size_t(sourceRow) * size_t(width) + size_t(sourceColumn)] : blank;
        }
        repairWideCharacters(rect.start_row + row, rect.start_col, rect.end_col);
        m_grid.markDirty(rect.start_row + row);
    }
    return 1;
}

// After cells moved within part of a row, a wide character cut at either edge is blanked whole, as
// xterm does, so that no half is left to draw over its neighbour.
void TerminalEmulator::repairWideCharacters(int row, int startColumn, int endColumn) {
    auto& cells = m_grid.line(row).cells;
    const int columns = int(cells.size());
    const int first = std::max(0, startColumn - 1);
    const int last = std::min(columns, endColumn + 1);
    for (int column = first; column < last; ++column) {
        TerminalCell& cell = cells[size_t(column)];
        if (cell.has(TerminalCell::Wide) &&
            (column + 1 >= columns || !cells[size_t(column + 1)].has(TerminalCell::WideTail)))
            cell.content = 0;
        else if (cell.has(TerminalCell::WideTail) &&
                 (column == 0 || !cells[size_t(column - 1)].has(TerminalCell::Wide)))
            cell.content = 0;
    }
}

int TerminalEmulator::moveRect(VTermRect destination, VTermRect source) {
    const int height = source.end_row - source.start_row;
    const int width = source.end_col - source.start_col;
    if (height <= 0 || width <= 0)
        return 1;
    const auto fits = [this, height, width](const VTermRect& rect) {
        return rect.start_row >= 0 && rect.start_col >= 0 && rect.start_row + height <= m_grid.rows() &&
               rect.start_col + width <= m_grid.columns();
    };
    if (!fits(source) || !fits(destination))
        return 1;
    m_scratch.resize(size_t(height) * size_t(width));
    for (int row = 0; row < height; ++row) {
        const auto& cells = m_grid.line(source.start_row + row).cells;
        std::copy_n(cells.begin() + source.start_col, width, m_scratch.begin() + std::ptrdiff_t(row) * width);
    }
    for (int row = 0; row < height; ++row) {
        TerminalLine& line = m_grid.line(destination.start_row + row);
        line.markWritten(size_t(destination.start_col + width));
        auto& cells = line.cells;
        std::copy_n(m_scratch.begin() + std::ptrdiff_t(row) * width, width,
                    cells.begin() + destination.start_col);
        repairWideCharacters(destination.start_row + row, destination.start_col,
                             destination.start_col + width);
        m_grid.markDirty(destination.start_row + row);
    }
    return 1;
}

int TerminalEmulator::erase(VTermRect rect, bool selective) {
    const TerminalCell blank = blankCell();
    const int end = std::min(rect.end_row, m_grid.rows());
    for (int row = std::max(0, rect.start_row); row < end; ++row) {
        if (selective) {
            // DECSED / DECSEL keep what DECSCA protected.
            auto& cells = m_grid.line(row).cells;
            const int last = std::min(rect.end_col, m_grid.columns());
            for (int column = std::max(0, rect.start_col); column < last; ++column) {
                const int from = column;
                while (column < last && !cells[size_t(column)].isProtected())
                    ++column;
                if (column > from)
                    m_grid.fill(row, from, column, blank);
            }
            continue;
        }
        m_grid.fill(row, rect.start_col, rect.end_col, blank);
        if (rect.end_col >= m_grid.columns())
            m_grid.line(row).lineInfo &= uint8_t(~TerminalLine::Wrapped);
    }
    return 1;
}

} // namespace kestrum
