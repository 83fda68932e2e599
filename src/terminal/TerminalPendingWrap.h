#pragma once

namespace kestrum {

// A wrap pending at the cursor: the next glyph goes to the start of the next line first. xterm keeps one
// flag for it, which the controls that move the cursor, erase or edit end (TerminalEngineInput says which)
// and everything else keeps. The engine keeps its own only where a glyph reached the screen's edge (or a
// double-width line's) and ends it by its own rule; the emulator brings that in line and keeps here where
// else a wrap stands, and what a cursor save carries of it.
struct TerminalPendingWrap {
    // Where the last glyph ended; one that reached the screen's edge with the cursor still on it leaves
    // the engine's wrap pending (autowrap on), or one put aside (autowrap off). -1 for none.
    int lastGlyphRow = -1;
    int lastGlyphEnd = -1;
    // At the right margin, which the engine does not know: where the cursor waits for it; -1 for none.
    int marginRow = -1;
    int marginColumn = -1;
    // The engine's, at the margin of a double-width line, well left of the last columns; -1 for none.
    int narrowRow = -1;
    int narrowColumn = -1;
    // Autowrap is off: xterm still keeps the wrap of a glyph that reached the edge or the margin, and takes
    // it once autowrap is on again before anything ends it; the engine would take it at once.
    bool aside = false;

    bool atMargin(int row, int column) const {
        return marginRow >= 0 && marginRow == row && marginColumn == column;
    }
    bool atNarrow(int row, int column) const { return narrowRow == row && narrowColumn == column; }
    // The engine's wrap at the screen's edge, or one put aside there: the width of that glyph, or 0.
    int edgeWidth(int row, int column, int columns) const {
        const int width = columns - column;
        return lastGlyphRow == row && lastGlyphEnd >= columns && width >= 1 && width <= 2 ? width : 0;
    }

    // What a cursor save keeps of it.
    struct Saved {
        int row = 0;
        int column = 0;
        int edgeWidth = 0;
        bool margin = false;
    };
};

} // namespace kestrum
