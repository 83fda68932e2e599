/*
 * Keeps two screens of cells, main and alternate, each a ring of lines whose first shown row is
 * screen.top, plus a scroll-back ring of packed lines fed only from the top of the main screen. A
 * packed line holds its content words, then three words per colour run, then an id and target pair
 * per link, so the link slots in m_links can be reused while history keeps its targets held.
 * Resizing never reflows: a narrower screen cuts lines and remembers the cut, a wider one restores
 * it or pulls scroll-back lines onto the screen. Each change marks rows dirty and sets m_damaged
 * until clearDamage.
 */
#include "TerminalGrid.h"

#include <algorithm>
#include <cstring>

namespace kestrum {

namespace {

// One test for all three words: the OR is zero only when content and both colour values are zero.
bool isBlank(const TerminalCell& cell) {
    return (cell.content | cell.foreground.value | cell.background.value) == 0;
}

// Line feeds clear a whole line each time: a zero blank is a memset.
void clearCells(TerminalCell* cells, size_t count, TerminalCell blank) {
    // Any other blank is copied cell by cell.
    if (isBlank(blank))
        std::memset(static_cast<void*>(cells), 0, count * sizeof(TerminalCell));
    else
        std::fill(cells, cells + count, blank);
}

// What a narrower screen cut off a line is gone once the line is new or erased to its end.
void dropCut(TerminalLine& line) {
    // Swapping with an empty vector gives the memory back, which clear() would keep.
    if (!line.cut.empty())
        TerminalCells().swap(line.cut);
}

// A line of the right width: cells known to be empty already need no clearing.
void clearLine(TerminalLine& line, TerminalCell blank) {
    // The cut goes first: a cleared line no longer shows what the cut was taken from.
    dropCut(line);
    const size_t count = line.cells.size();
    if (isBlank(blank)) {
        // Cells from blankFrom on are already zero, so only the ones before it are cleared; the
        // min covers blankFrom beyond the width, as UINT16_MAX. Example: an 80-cell line with
        // blankFrom 12 clears 12 cells.
        clearCells(line.cells.data(), std::min(count, size_t(line.blankFrom)), blank);
        // Zero means the whole line is known blank.
        line.blankFrom = 0;
    } else {
        clearCells(line.cells.data(), count, blank);
        // A coloured blank writes every cell, so the whole width is recorded as written.
        line.markWritten(count);
    }
    line.lineInfo = 0;
}

// FNV-1a over the line's cells and marks: whether it still shows what it showed when it was cut.
uint64_t cutCheckOf(const TerminalLine& line) {
    // Seeding with lineInfo makes a change of the line's marks alone change the hash.
    uint64_t hash = 0xcbf29ce484222325ull ^ line.lineInfo;
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.cells.data());
    for (size_t index = 0; index < line.cells.size() * sizeof(TerminalCell); ++index)
        hash = (hash ^ bytes[index]) * 0x100000001b3ull;
    return hash;
}

bool keepsCut(const TerminalLine& line) {
    // The cut still fits where it was taken from and the cells hash as they did when cut; any
    // write since changes the hash and the cut is dropped.
    return !line.cut.empty() && line.cutFrom <= line.cells.size() && cutCheckOf(line) == line.cutCheck;
}

// The line as wide as it was before a narrower screen cut it, or as it is when nothing was cut or it
// changed since.
void restoreCut(TerminalLine& line) {
    if (keepsCut(line)) {
        // Cells past cutFrom are the blanked edge and go before the cut is put back.
        line.cells.resize(line.cutFrom);
        line.cells.insert(line.cells.end(), line.cut.begin(), line.cut.end());
        // The restored cells may hold anything, so none past the start are known blank.
        line.blankFrom = UINT16_MAX;
    }
    // Dropped either way: restored, or no longer matching the line.
    dropCut(line);
}

// A whole line cut to the screen's width, keeping what does not fit; a wide character the edge splits
// goes whole with the cut.
void fitLine(TerminalLine& line, size_t columns) {
    // Example: an 80-cell line fitted to 60 columns with a wide character starting at column 59
    // cuts from 59, keeps cells 59 to the last non-blank one, and blanks cell 59 so no half
    // character stays.
    const size_t width = line.cells.size();
    if (width > columns) {
        size_t from = columns;
        if (line.cells[columns - 1].has(TerminalCell::Wide))
            from = columns - 1;
        size_t end = width;
        // Trailing blanks are not kept in the cut.
        while (end > from && isBlank(line.cells[end - 1]))
            --end;
        if (end > from) {
            line.cut.assign(line.cells.begin() + std::ptrdiff_t(from),
                            line.cells.begin() + std::ptrdiff_t(end));
            line.cutFrom = uint16_t(from);
        }
        line.cells.resize(columns);
        // Only when the edge split a wide character does the cell before the edge need blanking.
        if (from < columns)
            line.cells[from] = TerminalCell{};
        // The check is taken after blanking and resizing, so it matches the line as now shown.
        if (!line.cut.empty())
            line.cutCheck = cutCheckOf(line);
    } else if (width < columns) {
        line.cells.resize(columns);
        // New cells on the right start zeroed.
        clearCells(line.cells.data() + width, columns - width, TerminalCell{});
    }
}

} // namespace

// Rows and columns are at least 1 and the limit at least 0; every row starts dirty so the first
// paint draws all of them.
TerminalGrid::TerminalGrid(int rows, int columns, int scrollbackLimit)
    : m_rows(std::max(1, rows)), m_columns(std::max(1, columns)),
      m_scrollbackLimit(std::max(0, scrollbackLimit)) {
    for (Screen& screen : m_screens) {
        screen.lines.resize(size_t(m_rows));
        for (TerminalLine& line : screen.lines)
            line.cells.assign(size_t(m_columns), TerminalCell{});
    }
    m_dirty.assign(size_t(m_rows), 1);
    // Cluster id 0 would read as an empty cell.
    m_clusters.emplace_back();
}

void TerminalGrid::setAlternateScreen(bool alternate) {
    if (alternate == m_alternate)
        return;
    m_alternate = alternate;
    if (alternate) {
        // Each switch to the alternate screen starts it blank; the main screen is left as it was.
        for (TerminalLine& line : m_screens[1].lines)
            resetLine(line, TerminalCell{});
    }
    // Everything shown changes, so every row is drawn again.
    markAllDirty();
}

TerminalLine TerminalGrid::scrollbackLine(int index) const {
    TerminalLine line;
    scrollbackLine(index, line);
    return line;
}

void TerminalGrid::scrollbackLine(int index, TerminalLine& line) const {
    // Layout of stored.data: stored.cells content words, then start column, foreground and
    // background per run, then id and target per link.
    const HistoryLine& stored = history(index);
    // The line is as wide as it was stored, trailing blanks trimmed, not as wide as the screen.
    line.cells.resize(stored.cells);
    line.lineInfo = stored.lineInfo;
    line.blankFrom = UINT16_MAX;
    const uint32_t* contents = stored.data.data();
    const uint32_t* runs = contents + stored.cells;
    for (int run = 0; run < stored.runs; ++run) {
        const uint32_t start = runs[3 * run];
        // A run reaches the next run's start, the last one the stored width. Example: runs at 0
        // and 5 in 8 cells colour columns 0 to 4 and 5 to 7.
        const uint32_t end = run + 1 < stored.runs ? runs[3 * (run + 1)] : stored.cells;
        const TerminalColor foreground{runs[3 * run + 1]};
        const TerminalColor background{runs[3 * run + 2]};
        for (uint32_t column = start; column < end; ++column)
            line.cells[column] = TerminalCell{contents[column], foreground, background};
    }
    // The link pairs come after the runs; the copied line resolves its ids through them.
    const uint32_t* kept = runs + 3 * stored.runs;
    line.links.clear();
    for (int link = 0; link < stored.links; ++link)
        line.links.emplace_back(kept[2 * link], kept[2 * link + 1]);
}

void TerminalGrid::setScrollbackLimit(int limit) {
    limit = std::max(0, limit);
    if (limit == m_scrollbackLimit)
        return;
    // The ring is rebuilt in order, oldest first, keeping the newest limit lines. Example: 100
    // lines and a limit of 30 release the links of the first 70 and move the last 30.
    std::vector<HistoryLine> kept;
    const int count = scrollbackCount();
    const int first = std::max(0, count - limit);
    kept.reserve(size_t(count - first));
    for (int index = 0; index < first; ++index)
        releaseLinks(m_scrollback[(size_t(m_scrollbackStart) + size_t(index)) % m_scrollback.size()]);
    for (int index = first; index < count; ++index)
        kept.push_back(
            std::move(m_scrollback[(size_t(m_scrollbackStart) + size_t(index)) % m_scrollback.size()]));
    // Dropped lines are counted like those the ring overwrites.
    m_dropped += uint64_t(first);
    m_scrollback = std::move(kept);
    m_scrollbackStart = 0;
    m_scrollbackLimit = limit;
}

void TerminalGrid::clearScrollback() {
    // Each line's held link targets are released before the lines go.
    for (HistoryLine& line : m_scrollback)
        releaseLinks(line);
    m_dropped += m_scrollback.size();
    // Swaps free the memory, spare buffers included, which clear() would keep.
    std::vector<HistoryLine>().swap(m_scrollback);
    std::vector<std::vector<HistoryBuffer>>().swap(m_spareBuffers);
    m_scrollbackStart = 0;
}

namespace {

// Index past the last cell that is not blank. Blank cells are all zero bytes, so whole words are tested.
size_t usedLength(const TerminalLine& line) {
    // Cells at or past blankFrom are known zero and are not read.
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.cells.data());
    size_t end = std::min(line.cells.size(), size_t(line.blankFrom)) * sizeof(TerminalCell);
    // Whole 32-byte blocks first, then single bytes for the rest.
    while (end >= 32) {
        uint64_t words[4];
        std::memcpy(words, bytes + end - 32, 32);
        if ((words[0] | words[1] | words[2] | words[3]) != 0)
            break;
        end -= 32;
    }
    while (end > 0 && bytes[end - 1] == 0)
        --end;
    // Rounds up to a whole cell: a non-zero byte anywhere in cell 9 gives a length of 10.
    return (end + sizeof(TerminalCell) - 1) / sizeof(TerminalCell);
}

} // namespace

void TerminalGrid::pushScrollback(const TerminalLine& line) {
    // A zero limit keeps nothing, so no link targets are held either.
    if (m_scrollbackLimit == 0)
        return;
    // The empty test comes first so most lines skip hashing.
    if (!line.cut.empty() && keepsCut(line)) {
        // The scroll-back keeps lines as wide as they are: the cut part goes along.
        m_cutScratch.cells.assign(line.cells.begin(), line.cells.begin() + line.cutFrom);
        m_cutScratch.cells.insert(m_cutScratch.cells.end(), line.cut.begin(), line.cut.end());
        m_cutScratch.lineInfo = line.lineInfo;
        storeScrollback(m_cutScratch);
        return;
    }
    storeScrollback(line);
}

void TerminalGrid::storeScrollback(const TerminalLine& line) {
    // Capped because the stored count is 16 bits.
    const size_t used = std::min(usedLength(line), size_t(UINT16_MAX));
    const TerminalCell* cells = line.cells.data();
    // Room for a run per cell up front, so the loop writes without a capacity check.
    if (m_runScratch.size() < 3 * used)
        m_runScratch.resize(3 * used);
    uint32_t* const runStart = m_runScratch.data();
    uint32_t* run = runStart;
    uint64_t previous = 0;
    uint64_t linkBits = 0;
    // A run starts at column 0 and wherever the colour pair changes; linkBits gathers every run's
    // colours so one test below says whether any run can carry a link.
    for (size_t column = 0; column < used; ++column) {
        // Both colours in one comparison: they sit side by side in the cell.
        uint64_t colours;
        std::memcpy(&colours, &cells[column].foreground, sizeof colours);
        if (column == 0 || colours != previous) {
            run[0] = uint32_t(column);
            run[1] = cells[column].foreground.value;
            run[2] = cells[column].background.value;
            run += 3;
            previous = colours;
            linkBits |= colours;
        }
    }
    const size_t runWords = size_t(run - runStart);
    // The line takes the targets of its link ids along: the ids go back to the screen's use.
    constexpr uint64_t LinkBits =
        TerminalColor::LinkMask | uint64_t(TerminalColor::LinkMask & ~TerminalCell::ProtectedBit) << 32;
    m_linkScratch.clear();
    if (linkBits & LinkBits) {
        for (const uint32_t* word = runStart; word < run; word += 3) {
            // Each distinct non-zero id with a live target is kept once; its target is held so it
            // outlives reuse of the slot, until releaseLinks lets go of it.
            const uint32_t link = TerminalCell{0, {word[1]}, {word[2]}}.link();
            if (link == 0 || std::any_of(m_linkScratch.begin(), m_linkScratch.end(),
                                         [link](const auto& kept) { return kept.first == link; }))
                continue;
            const uint32_t target = m_links.targetOfSlot(link);
            if (target == 0)
                continue;
            m_links.hold(target);
            m_linkScratch.emplace_back(link, target);
        }
    }
    HistoryLine* slot;
    // The ring grows up to the limit, then overwrites its oldest line and moves the start past it.
    if (int(m_scrollback.size()) < m_scrollbackLimit) {
        slot = &m_scrollback.emplace_back();
    } else {
        // Full: the oldest line gives its place (and its buffer) to the new one.
        slot = &m_scrollback[size_t(m_scrollbackStart)];
        m_scrollbackStart = (m_scrollbackStart + 1) % int(m_scrollback.size());
        ++m_dropped;
        // The overwritten line's held targets are released before its slot is reused.
        releaseLinks(*slot);
    }
    // Content words, three words per run, two per link.
    const size_t size = used + runWords + 2 * m_linkScratch.size();
    // A long line's buffer is not kept for a short one, nor grown for a longer one: it is traded for a
    // spare of the new size's class.
    HistoryBuffer& buffer = slot->data;
    // Example with BufferClassWords unknown: a 100-word line keeps a buffer of 100 to 264 words;
    // outside that it takes a spare of class ceil(size / BufferClassWords), or reserves a new one
    // of that class size.
    if (buffer.capacity() < size || buffer.capacity() > 2 * size + 64) {
        const size_t wanted = (size + BufferClassWords - 1) / BufferClassWords;
        HistoryBuffer replacement;
        if (wanted < m_spareBuffers.size() && !m_spareBuffers[wanted].empty()) {
            replacement = std::move(m_spareBuffers[wanted].back());
            m_spareBuffers[wanted].pop_back();
        } else {
            replacement.reserve(wanted * BufferClassWords);
        }
        const size_t given = buffer.capacity() / BufferClassWords;
        // The old buffer becomes a spare only when its capacity is exactly a class size and its
        // class holds fewer than SparesPerClass; otherwise it is freed by the move below.
        if (buffer.capacity() > 0 && buffer.capacity() % BufferClassWords == 0) {
            if (given >= m_spareBuffers.size())
                m_spareBuffers.resize(given + 1);
            if (m_spareBuffers[given].size() < SparesPerClass)
                m_spareBuffers[given].push_back(std::move(buffer));
        }
        buffer = std::move(replacement);
    }
    // The old words are overwritten: growing must not copy them first.
    slot->data.clear();
    slot->data.resize(size);
    uint32_t* data = slot->data.data();
    for (size_t column = 0; column < used; ++column)
        data[column] = cells[column].content;
    if (runWords > 0)
        std::memcpy(data + used, runStart, runWords * sizeof(uint32_t));
    uint32_t* kept = data + used + runWords;
    for (const auto& [link, target] : m_linkScratch) {
        *kept++ = link;
        *kept++ = target;
    }
    // These counts are what scrollbackLine and releaseLinks use to find the runs and link pairs.
    slot->cells = uint16_t(used);
    slot->runs = uint16_t(runWords / 3);
    slot->links = uint16_t(m_linkScratch.size());
    slot->lineInfo = line.lineInfo;
    ++m_pushed;
}

void TerminalGrid::resetLine(TerminalLine& line, TerminalCell blank) const {
    // Lines that come back from a resize or the scroll-back can differ in width from the screen.
    const size_t columns = size_t(m_columns);
    if (line.cells.size() != columns) {
        line.cells.resize(columns);
        // Resize can leave old cells in place, so blankFrom no longer holds.
        line.blankFrom = UINT16_MAX; // new cells hold anything
    }
    clearLine(line, blank);
}

void TerminalGrid::scrollUp(int top, int bottom, int count, TerminalCell blank) {
    // Bounds are clamped to the screen and count to the region's height; nothing happens on an
    // empty region or a count of zero or less.
    top = std::clamp(top, 0, m_rows);
    bottom = std::clamp(bottom, top, m_rows);
    count = std::min(count, bottom - top);
    if (count <= 0)
        return;
    // Only lines leaving the top of the main screen go to the scroll-back.
    const bool keep = top == 0 && !m_alternate;
    // The whole screen scrolls by moving the ring's start rather than the lines: with 24 rows, a
    // start of 23 goes to 0.
    if (top == 0 && bottom == m_rows) {
        Screen& screen = active();
        for (int i = 0; i < count; ++i) {
            TerminalLine& leaving = screen.lines[size_t(screen.top)];
            if (keep)
                pushScrollback(leaving);
            resetLine(leaving, blank);
            screen.top = screen.top + 1 == m_rows ? 0 : screen.top + 1;
        }
    } else {
        if (keep) {
            for (int i = 0; i < count; ++i)
                pushScrollback(line(top + i));
        }
        // Swapping moves lines down the region without copying cells; the last count lines then
        // hold the lines that left and are reset.
        for (int row = top; row < bottom - count; ++row)
            std::swap(line(row), line(row + count));
        for (int row = bottom - count; row < bottom; ++row)
            resetLine(line(row), blank);
    }
    std::memset(m_dirty.data() + top, 1, size_t(bottom - top));
    m_damaged = true;
}

// Nothing enters the scroll-back going down; lines pushed off the bottom are lost.
void TerminalGrid::scrollDown(int top, int bottom, int count, TerminalCell blank) {
    top = std::clamp(top, 0, m_rows);
    bottom = std::clamp(bottom, top, m_rows);
    count = std::min(count, bottom - top);
    if (count <= 0)
        return;
    if (top == 0 && bottom == m_rows) {
        Screen& screen = active();
        for (int i = 0; i < count; ++i) {
            // The ring's start moves back one row and the line that wraps to the top is cleared as
            // the new first row.
            screen.top = screen.top == 0 ? m_rows - 1 : screen.top - 1;
            clearLine(screen.lines[size_t(screen.top)], blank);
        }
    } else {
        for (int row = bottom - 1; row >= top + count; --row)
            std::swap(line(row), line(row - count));
        for (int row = top; row < top + count; ++row)
            clearLine(line(row), blank);
    }
    std::memset(m_dirty.data() + top, 1, size_t(bottom - top));
    m_damaged = true;
}

void TerminalGrid::fill(int row, int startColumn, int endColumn, TerminalCell blank) {
    TerminalLine& target = line(row);
    auto& cells = target.cells;
    // Columns are clamped so start is at most end, both within the screen.
    startColumn = std::clamp(startColumn, 0, m_columns);
    endColumn = std::clamp(endColumn, startColumn, m_columns);
    // Never leave half of a wide character behind.
    if (startColumn > 0 && startColumn < m_columns && cells[size_t(startColumn)].has(TerminalCell::WideTail))
        --startColumn;
    // Example: an end just after a Wide cell moves one right to take its tail too.
    if (endColumn < m_columns && endColumn > 0 && cells[size_t(endColumn - 1)].has(TerminalCell::Wide))
        ++endColumn;
    std::fill(cells.begin() + startColumn, cells.begin() + endColumn, blank);
    // A zero blank leaves blankFrom as it was, since zero cells are blank anyway.
    if (!isBlank(blank))
        target.markWritten(size_t(endColumn));
    // Erasing to the line's end loses the cut, as clearing does.
    if (endColumn == m_columns)
        dropCut(target);
    markDirty(row);
}

// Lines are moved out in shown order starting at screen.top; the screen keeps moved-from lines
// with top at 0, so the caller must put lines back.
std::vector<TerminalLine> TerminalGrid::linearized(Screen& screen) {
    std::vector<TerminalLine> lines;
    lines.reserve(screen.lines.size());
    for (size_t i = 0; i < screen.lines.size(); ++i)
        lines.push_back(std::move(screen.lines[(size_t(screen.top) + i) % screen.lines.size()]));
    screen.top = 0;
    return lines;
}

int TerminalGrid::resize(int rows, int columns, int cursorRow) {
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    int delta = 0;
    // Both screens resize; only the active one follows the cursor or takes back the scroll-back,
    // and only the main one feeds it.
    for (int index = 0; index < 2; ++index) {
        Screen& screen = m_screens[index];
        std::vector<TerminalLine> lines = linearized(screen);
        const bool isActive = (index == 1) == m_alternate;
        const bool isMain = index == 0;
        if (rows < m_rows) {
            // Keep the cursor's line on screen: lines above it leave at the top, blank ones at the bottom.
            int leaving = isActive ? std::clamp(cursorRow - (rows - 1), 0, m_rows - rows) : 0;
            if (isActive)
                delta = -leaving;
            for (int i = 0; i < leaving; ++i) {
                if (isMain)
                    pushScrollback(lines[size_t(i)]);
            }
            lines.erase(lines.begin(), lines.begin() + leaving);
            lines.resize(size_t(rows));
        } else if (rows > m_rows) {
            int entering = 0;
            if (isActive && isMain)
                entering = std::min(rows - m_rows, scrollbackCount());
            std::vector<TerminalLine> front;
            if (entering > 0) {
                // The newest scroll-back lines come back onto the screen.
                std::rotate(m_scrollback.begin(), m_scrollback.begin() + m_scrollbackStart,
                            m_scrollback.end());
                m_scrollbackStart = 0;
                for (int i = scrollbackCount() - entering; i < scrollbackCount(); ++i) {
                    front.push_back(scrollbackLine(i));
                    // Back on the screen, its links take ids again.
                    TerminalLine& back = front.back();
                    for (TerminalCell& cell : back.cells) {
                        const uint32_t link = cell.link();
                        if (link == 0)
                            continue;
                        uint32_t id = 0;
                        for (const auto& [kept, target] : back.links) {
                            if (kept == link)
                                id = m_links.slotForTarget(target);
                        }
                        // Each cell's stored id maps through the line's own pairs to a fresh slot
                        // for the same target; an id with no pair gets 0.
                        TerminalCell::setLink(cell.foreground, cell.background, id);
                    }
                    back.links.clear();
                    // Back on the screen the line holds its targets through slots, so the history
                    // hold is released.
                    releaseLinks(m_scrollback[size_t(i)]);
                }
                m_scrollback.erase(m_scrollback.end() - entering, m_scrollback.end());
                delta = entering;
            }
            lines.insert(lines.begin(), std::make_move_iterator(front.begin()),
                         std::make_move_iterator(front.end()));
            // Rows still missing are added at the bottom empty and widened by fitLine.
            lines.resize(size_t(rows));
        }
        // No reflow: a narrower screen cuts lines, and a wider one shows again what it cut from a line
        // that did not change since.
        for (TerminalLine& line : lines) {
            // Only a change of width restores; the line may then be cut again at the new width.
            if (!line.cut.empty() && columns != m_columns)
                restoreCut(line);
            fitLine(line, size_t(columns));
        }
        screen.lines = std::move(lines);
    }
    m_rows = rows;
    m_columns = columns;
    // Every row is drawn again at the new size.
    m_dirty.assign(size_t(m_rows), 1);
    m_damaged = true;
    return delta;
}

void TerminalGrid::markAllDirty() {
    std::fill(m_dirty.begin(), m_dirty.end(), 1);
    m_damaged = true;
}

void TerminalGrid::clearDamage() {
    // The flag lets a frame with no damage skip the fill.
    if (!m_damaged)
        return;
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
    m_damaged = false;
}

// Equal text always gets the same id, the index into m_clusters with the Cluster bit set.
uint32_t TerminalGrid::internCluster(const uint32_t* characters, int count) {
    std::u32string text(reinterpret_cast<const char32_t*>(characters), size_t(count));
    const auto found = m_clusterIds.find(text);
    if (found != m_clusterIds.end())
        return found->second;
    // With the table full the first character stands alone; that is the only case that reads
    // characters.
    if (m_clusters.size() >= TerminalCell::CharacterMask)
        return characters[0] & TerminalCell::CharacterMask;
    const uint32_t id = uint32_t(m_clusters.size()) | TerminalCell::Cluster;
    m_clusters.push_back(text);
    m_clusterIds.emplace(std::move(text), id);
    return id;
}

std::u32string_view TerminalGrid::cluster(uint32_t id) const {
    // Flag bits are stripped to get the index; unknown ids give an empty view.
    id &= TerminalCell::CharacterMask;
    return id < m_clusters.size() ? std::u32string_view(m_clusters[id]) : std::u32string_view();
}

void TerminalGrid::collectScreenLinks(std::vector<bool>& used) const {
    for (const Screen& screen : m_screens) {
        for (const TerminalLine& line : screen.lines) {
            // Cut parts count too: their ids are used again if the cut is restored.
            for (const TerminalCells* cells : {&line.cells, &line.cut}) {
                for (const TerminalCell& cell : *cells) {
                    // Ids past the vector's size are skipped.
                    if (const uint32_t link = cell.link(); link < used.size())
                        used[link] = true;
                }
            }
        }
    }
}

void TerminalGrid::releaseLinks(HistoryLine& line) {
    // The pairs come after the content words and three words per run.
    const uint32_t* kept = line.data.data() + line.cells + 3 * size_t(line.runs);
    for (int link = 0; link < line.links; ++link)
        m_links.release(kept[2 * link + 1]);
    // Zero links makes a second release do nothing.
    line.links = 0;
}

uint32_t TerminalGrid::linkFor(const std::string& key, const std::string& target, uint32_t keep) {
    // Only the screens hold ids, so freeing them looks at no more than two screens of cells; a screen
    // that holds every id is looked at again only after a while.
    if (m_links.isFull() && --m_linkScanWait <= 0) {
        std::vector<bool> used(TerminalCell::LinkLimit, false);
        collectScreenLinks(used);
        if (keep < used.size())
            used[keep] = true;
        bool freed = false;
        for (uint32_t link = 1; link < TerminalCell::LinkLimit; ++link) {
            if (!used[link] && m_links.targetOfSlot(link) != 0) {
                m_links.releaseSlot(link);
                freed = true;
            }
        }
        m_linkScanWait = freed ? 0 : 64;
    }
    return m_links.slotFor(key, target);
}

uint32_t TerminalGrid::linkTargetOf(const TerminalLine& line, uint32_t link) const {
    if (link == 0)
        return 0;
    // A line with no pairs of its own resolves ids through the current slots.
    if (line.links.empty())
        return m_links.targetOfSlot(link);
    for (const auto& [kept, target] : line.links) {
        if (kept == link)
            return target;
    }
    // An id the line's pairs do not list has no target.
    return 0;
}

// Records each distinct id's target once, so the copy still knows its targets after the slots are
// reused.
void TerminalGrid::keepLinks(TerminalLine& copy) const {
    copy.links.clear();
    for (const TerminalCell& cell : copy.cells) {
        const uint32_t link = cell.link();
        if (link == 0 || std::any_of(copy.links.begin(), copy.links.end(),
                                     [link](const auto& kept) { return kept.first == link; }))
            continue;
        copy.links.emplace_back(link, m_links.targetOfSlot(link));
    }
}

// Returns a description of the first rule broken, or null when all hold: row counts, start in
// range, widths and each Wide cell followed by its WideTail.
const char* TerminalGrid::brokenInvariant() const {
    if (int(m_dirty.size()) != m_rows)
        return "damage rows differ from the screen's";
    for (const Screen& screen : m_screens) {
        if (int(screen.lines.size()) != m_rows || screen.top < 0 || screen.top >= m_rows)
            return "screen rows differ from the screen's";
        for (const TerminalLine& line : screen.lines) {
            if (int(line.cells.size()) != m_columns)
                return "row width differs from the screen's";
            for (int column = 0; column < m_columns; ++column) {
                const TerminalCell& cell = line.cells[size_t(column)];
                if (cell.has(TerminalCell::Wide) &&
                    (column + 1 == m_columns || !line.cells[size_t(column + 1)].has(TerminalCell::WideTail)))
                    return "wide character without its second half";
                if (cell.has(TerminalCell::WideTail) &&
                    (column == 0 || !line.cells[size_t(column - 1)].has(TerminalCell::Wide)))
                    return "second half of a wide character alone";
            }
        }
    }
    return nullptr;
}

// Counts capacity, not size, of screens, lines, cut parts, scroll-back and spare buffers; the
// cluster and link tables are not counted.
size_t TerminalGrid::memoryUsage() const {
    size_t bytes = 0;
    for (const Screen& screen : m_screens) {
        bytes += screen.lines.capacity() * sizeof(TerminalLine);
        for (const TerminalLine& line : screen.lines)
            bytes += (line.cells.capacity() + line.cut.capacity()) * sizeof(TerminalCell);
    }
    bytes += m_scrollback.capacity() * sizeof(HistoryLine);
    for (const HistoryLine& line : m_scrollback)
        bytes += line.data.capacity() * sizeof(uint32_t);
    for (const std::vector<HistoryBuffer>& spares : m_spareBuffers) {
        for (const HistoryBuffer& buffer : spares)
            bytes += buffer.capacity() * sizeof(uint32_t);
    }
    return bytes;
}

} // namespace kestrum
