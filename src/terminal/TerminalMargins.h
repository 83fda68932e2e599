#pragma once

namespace kestrum {

// The margins that stand, in one place for the stream scanner, which picks out what they bound, and the
// emulator, which places text and the cursor within them: the scroll region and the left and right margins
// as the engine holds them (bottom and right past the last row and column), and DECLRMM, which the left
// and right ones take effect with. The scanner sets DECLRMM as it reads it; the emulator the rest.
struct TerminalMargins {
    int rows = 0;
    int columns = 0;
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    bool leftRightMode = false;

    void reset(int screenRows, int screenColumns) {
        rows = screenRows;
        columns = screenColumns;
        top = 0;
        bottom = rows;
        left = 0;
        right = columns;
    }
    // A scroll region short of the whole screen.
    bool rowMargins() const { return top > 0 || bottom < rows; }
    // Left and right margins short of the whole width, in effect: text, tabs, line feeds and cursor moves
    // mind them.
    bool columnMargins() const { return leftRightMode && (left > 0 || right < columns); }
    // A left margin past the first column, in effect: carriage returns and backspaces stop there.
    bool leftInset() const { return leftRightMode && left > 0; }
    bool insideColumns(int column) const { return column >= left && column < right; }
};

} // namespace kestrum
