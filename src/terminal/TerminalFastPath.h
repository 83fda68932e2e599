#pragma once

#include "TerminalCell.h"
#include "TerminalEngineInput.h"

#include <cstddef>
#include <cstdint>

#include <vterm.h>

namespace kestrum {

class TerminalGrid;

// What the engine's glyphs are written with: the attributes and colours a cell takes.
struct TerminalPen {
    uint32_t attributes = 0;
    TerminalColor foreground{};
    TerminalColor background{};
};

// The emulator's fast text path: runs of plain ASCII written straight into the grid, and plain SGRs
// applied to the pen, while the engine is told only what it needs to stay in step (its cursor, the last
// character of each run, its pen when something may read it). Where it cannot be sure to do what the
// engine would, it leaves the bytes to the engine; tests/support/TerminalFastPathCheck.h holds it to that.
// It keeps its own model of where the engine's parser stands, the run in progress and whether the
// engine's pen fell behind the one applied here.
class TerminalFastPath {
public:
    // What the path needs of the emulator around the engine.
    class Host {
    public:
        // One attribute of an SGR, as the engine's callback applies it to the pen.
        virtual void applyPenAttribute(VTermAttr attribute, VTermValue* value) = 0;
        // Whether the engine ever marked a line double width or height: only then are its marks looked up.
        virtual bool hasEngineDoubleLines() const = 0;
        // Whether the engine's wrap is pending at a position left of the margin (a double-width line's).
        virtual bool isNarrowWrapAt(int row, int column) const = 0;
        // A run starts at the engine's cursor.
        virtual void directRunStarted() = 0;
        // A run ended: its characters are in the grid up to column last of row, and the engine is about to
        // be moved onto that column to print its character itself, so the glyph before ends there.
        virtual void directRunEnded(int row, int last) = 0;
        // Whether a wrap may be pending at the engine's cursor, after everything written to it so far.
        virtual bool mayHavePendingWrap() const = 0;
        // A control that ends a pending wrap in xterm was just written to the engine, which may keep it.
        virtual void pendingWrapEnded() = 0;
        // Text that may end in a wide character went to the engine, and nothing after it yet: the last
        // glyph is where the engine put it.
        virtual void textWritten() = 0;
        // Combining marks at data, which the engine would not join to the glyph whose wrap is pending:
        // joined here, as xterm joins them. Returns the bytes they took (0 for none).
        virtual size_t attachMarks(const char* data, size_t size) = 0;

    protected:
        ~Host() = default;
    };

    // The pen is the one the engine's glyph callback writes with, which the host keeps up to date.
    TerminalFastPath(TerminalGrid& grid, TerminalPen& pen, Host& host)
        : m_grid(grid), m_pen(pen), m_host(host) {}
    TerminalFastPath(const TerminalFastPath&) = delete;
    TerminalFastPath& operator=(const TerminalFastPath&) = delete;

    // The engine to keep in step, once reset: its default colours are what SGR 0, 39 and 49 set.
    void attach(VTerm* vterm);
    // Off, the engine reads every byte itself: slower, and the reference the path is checked against.
    void setEnabled(bool on) { m_enabled = on; }
    // Everything the engine parses goes through here.
    void write(const char* data, size_t size);
    // Where the engine's parser stands and the modes it holds, after everything written so far.
    const TerminalEngineInput& engineInput() const { return m_engineInput; }
    // Before anything that may read the engine's pen: brings it up to the pen applied here.
    void catchUpEnginePen() {
        if (m_enginePenStale)
            syncEnginePen();
    }
    // Gives the engine that pen, for a cursor save the next sequence makes there (and a restore then
    // brings the one here in line).
    void writeEnginePen(const TerminalPen& pen);

private:
    void writeThroughEngine(const char* data, size_t size);
    void noteText(size_t bytes, bool mayBeWide);
    bool mayReachEdge() const;
    size_t printDirect(const char* text, size_t length);
    void endDirect(bool printLast = true);
    size_t applyDirectPen(const char* data, size_t size);
    void syncEnginePen();

    TerminalGrid& m_grid;
    TerminalPen& m_pen;
    Host& m_host;
    VTerm* m_vterm = nullptr;
    VTermState* m_state = nullptr;
    bool m_enabled = true;
    TerminalEngineInput m_engineInput;
    // What was stepped through but not yet written to the engine: text (after which a wrap may be pending),
    // a character that may be wide among it, and how many columns it may take the cursor right at most
    // (-1 when something else may have moved it).
    struct Unwritten {
        bool text = false;
        bool wide = false;
        int advance = 0;
    } m_unwritten;

    // Text written into the grid while the engine's cursor stays at its start: the run's last character
    // is the engine's to print, with the pen it had, when the run ends.
    struct DirectRun {
        bool active = false;
        int row = 0;
        int start = 0;
        int next = 0;
        char last = 0;
        TerminalPen pen;
    } m_direct;
    // SGRs applied here leave the engine's own pen behind until something that reads it comes.
    bool m_enginePenStale = false;
    int m_engineFont = 0;
    // The engine's default colours, which nothing here changes: what SGR 0, 39 and 49 set.
    VTermColor m_engineDefaultForeground{};
    VTermColor m_engineDefaultBackground{};
};

} // namespace kestrum
