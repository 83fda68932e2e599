#pragma once

#include "TerminalCell.h"

#include <QString>

#include <compare>
#include <cstdint>
#include <vector>

namespace kestrum {

class TerminalEmulator;

// A place in the whole buffer: a line and a column. Lines are numbered by how many lines the main
// screen ever pushed into the scroll-back, so a point stays on its text while output scrolls it away.
// Depending on use the column names a cell or the boundary left of it.
struct TerminalPoint {
    qint64 line = 0;
    int column = 0;

    friend auto operator<=>(const TerminalPoint&, const TerminalPoint&) = default;
};

// A range of cells from start (inclusive) to end (exclusive), in reading order.
struct TerminalRange {
    TerminalPoint start;
    TerminalPoint end;

    bool isEmpty() const { return !(start < end); }
    // The columns [first, second) of a line inside the range; empty when the line is outside.
    std::pair<int, int> columnsOn(qint64 line, int width) const;
    friend bool operator==(const TerminalRange&, const TerminalRange&) = default;
};

// Text of a run of lines, with the cell behind each UTF-16 unit.
struct TerminalText {
    QString text;
    std::vector<TerminalPoint> cells; // cell of each unit; a line break sits after its line's last cell
    std::vector<uint8_t> widths;      // columns of each unit's character (0 for a line break)

    // The cells covered by the units [first, last).
    TerminalRange range(qsizetype first, qsizetype last) const;
    // The unit whose character covers a cell, or -1.
    qsizetype indexOf(TerminalPoint cell) const;
};

// Read access to the scroll-back and the active screen as one run of numbered lines.
class TerminalLines {
public:
    explicit TerminalLines(const TerminalEmulator& emulator);

    qint64 first() const { return m_first; }
    qint64 end() const { return m_end; }
    qint64 lineOfRow(int screenRow) const { return m_screenStart + screenRow; }
    bool contains(qint64 line) const { return line >= m_first && line < m_end; }
    int columns() const;

    // A copy of a line (scroll-back lines are stored compactly); an empty line outside the buffer.
    TerminalLine line(qint64 number) const;
    // Whether the text of a line runs on into the next one.
    bool isWrapped(qint64 number) const;
    // The first and last line of the wrapped run holding a line, looking at most `limit` lines away.
    qint64 logicalStart(qint64 number, qint64 limit) const;
    qint64 logicalEnd(qint64 number, qint64 limit) const;

    // Lines [first, last] as text: wrapped lines run on, other lines end with '\n' (not the last one).
    // Blanks at the end of a line that does not wrap are left out.
    TerminalText text(qint64 first, qint64 last) const;
    // The text of a range as the user copies it: blanks before each line break and at the end dropped,
    // wrapped lines joined.
    QString copyText(const TerminalRange& range) const;

private:
    void appendCell(QString& text, const TerminalCell& cell) const;

    const TerminalEmulator& m_emulator;
    qint64 m_first;
    qint64 m_screenStart;
    qint64 m_end;
};

} // namespace kestrum
