#pragma once

#include "TerminalCell.h"
#include "TerminalLinkTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrum {

// The screen contents of a terminal: the main and the alternate screen, each a ring of lines so that
// scrolling the whole screen moves no cells, and a bounded ring of scroll-back lines fed from the top
// of the main screen. Tracks which screen rows changed since the view last painted. No reflow, but what
// a narrower screen cuts off a line comes back when the screen widens (TerminalLine::cut).
class TerminalGrid {
public:
    static constexpr int DefaultScrollbackLimit = 10000;

    TerminalGrid(int rows, int columns, int scrollbackLimit = DefaultScrollbackLimit);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    // Row 0 is the top of the active screen.
    TerminalLine& line(int row) { return active().lines[size_t(physical(row))]; }
    const TerminalLine& line(int row) const { return active().lines[size_t(physical(row))]; }
    const TerminalCell& cell(int row, int column) const { return line(row).cells[size_t(column)]; }

    bool isAlternateScreen() const { return m_alternate; }
    // Entering the alternate screen starts it blank; the main screen is kept as it was.
    void setAlternateScreen(bool alternate);

    // Index 0 is the oldest line. Lines keep the width they had and drop trailing blank cells.
    int scrollbackCount() const { return int(m_scrollback.size()); }
    TerminalLine scrollbackLine(int index) const;
    void scrollbackLine(int index, TerminalLine& line) const; // reuses the line's buffer
    uint8_t scrollbackLineInfo(int index) const { return history(index).lineInfo; }
    int scrollbackLimit() const { return m_scrollbackLimit; }
    void setScrollbackLimit(int limit);
    void clearScrollback();
    // Lines ever moved into the scroll-back, and lines that fell out of it; the view anchors on them.
    uint64_t scrollbackPushed() const { return m_pushed; }
    uint64_t scrollbackDropped() const { return m_dropped; }

    // Vertical scroll of full-width rows [top, bottom). Scrolling up from row 0 of the main screen moves
    // the lines that leave the screen into the scroll-back.
    void scrollUp(int top, int bottom, int count, TerminalCell blank);
    void scrollDown(int top, int bottom, int count, TerminalCell blank);
    void fill(int row, int startColumn, int endColumn, TerminalCell blank);

    // Returns how far the content moved down (negative: up), so the cursor stays on its line.
    int resize(int rows, int columns, int cursorRow);

    void markDirty(int row) {
        m_dirty[size_t(row)] = 1;
        m_damaged = true;
    }
    void markAllDirty();
    bool isDamaged() const { return m_damaged; }
    bool isRowDirty(int row) const { return m_dirty[size_t(row)] != 0; }
    void clearDamage();
    // One row taken; the grid stays damaged until clearDamage().
    void clearRowDamage(int row) { m_dirty[size_t(row)] = 0; }

    // A base character with its combining marks, kept once however many cells show it.
    uint32_t internCluster(const uint32_t* characters, int count);
    std::u32string_view cluster(uint32_t id) const;

    // The link id for screen cells to carry for a target (equal keys share one), 0 when none is left.
    // Ids no screen cell carries any more are freed when they run out; `keep` stays taken.
    uint32_t linkFor(const std::string& key, const std::string& target, uint32_t keep);
    // The target a cell's link id names on a line: a screen row, or a copy that says (TerminalLine::links).
    // 0 for none; equal for cells of one link wherever they are.
    uint32_t linkTargetOf(const TerminalLine& line, uint32_t link) const;
    const std::string& linkTarget(uint32_t target) const { return m_links.target(target); }
    // Fills a copy of a screen row's links, so that it still names its targets after the ids move on.
    void keepLinks(TerminalLine& copy) const;
    const TerminalLinkTable& links() const { return m_links; }

    // What is wrong with the screens' shape, or nullptr: every row as wide as the screen, every wide
    // character whole. For tests and fuzzing.
    const char* brokenInvariant() const;

    // Bytes held by cells and lines (screens and scroll-back), for measuring.
    size_t memoryUsage() const;

private:
    // A history line in a third of a screen line's memory: each cell's content word, then its colours
    // as runs of (first column, foreground, background). Written once per line feed, so it must be cheap.
    using HistoryBuffer = std::vector<uint32_t, UninitializedAllocator<uint32_t>>;
    struct HistoryLine {
        HistoryBuffer data; // then, after the runs, (id, target) pairs of its links
        uint16_t cells = 0;
        uint16_t runs = 0;
        uint8_t lineInfo = 0;
        uint16_t links = 0;
    };

    struct Screen {
        std::vector<TerminalLine> lines;
        int top = 0;
    };

    Screen& active() { return m_alternate ? m_screens[1] : m_screens[0]; }
    const Screen& active() const { return m_alternate ? m_screens[1] : m_screens[0]; }
    int physical(int row) const {
        const int index = active().top + row;
        return index >= m_rows ? index - m_rows : index;
    }
    void pushScrollback(const TerminalLine& line);
    void storeScrollback(const TerminalLine& line);
    // A scroll-back line lets go of its link targets.
    void releaseLinks(HistoryLine& line);
    // Marks the link ids the screens' cells carry.
    void collectScreenLinks(std::vector<bool>& used) const;
    void resetLine(TerminalLine& line, TerminalCell blank) const;
    std::vector<TerminalLine> linearized(Screen& screen);

    int m_rows;
    int m_columns;
    bool m_alternate = false;
    Screen m_screens[2];
    const HistoryLine& history(int index) const {
        return m_scrollback[(size_t(m_scrollbackStart) + size_t(index)) % m_scrollback.size()];
    }

    std::vector<HistoryLine> m_scrollback; // a ring once full
    std::vector<uint32_t> m_runScratch;
    TerminalLine m_cutScratch;
    std::vector<std::pair<uint32_t, uint32_t>> m_linkScratch;
    // Buffers of lines that gave their place, kept by size class so that a new line of about the same
    // size takes one over instead of allocating: lines of mixed lengths then cost no free and allocation.
    static constexpr size_t BufferClassWords = 16;
    static constexpr size_t SparesPerClass = 4;
    std::vector<std::vector<HistoryBuffer>> m_spareBuffers;
    int m_scrollbackStart = 0;
    int m_scrollbackLimit;
    uint64_t m_pushed = 0;
    uint64_t m_dropped = 0;
    std::vector<uint8_t> m_dirty;
    bool m_damaged = true;
    TerminalLinkTable m_links;
    int m_linkScanWait = 0; // allocations before freeing ids is tried again, after it freed none
    std::vector<std::u32string> m_clusters;
    std::unordered_map<std::u32string, uint32_t> m_clusterIds;
};

} // namespace kestrum
