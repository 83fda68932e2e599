// Text on its way to the engine: kept whole across reads, combining marks joined where the engine would
// lose them, and text under left and right margins or without autowrap placed as xterm places it.
#include "TerminalEmulator.h"

#include "TerminalUtf8.h"

#include <QChar>

#include <algorithm>
#include <string>

namespace kestrum {

namespace {

// What libvterm takes for a combining character (zero width, joined to the character before it).
bool isCombining(char32_t character) {
    switch (QChar::category(character)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return true;
    case QChar::Other_Format:
        return character != 0xad;
    default:
        return character >= 0x1160 && character <= 0x11ff;
    }
}

// The length of the UTF-8 character at data (cut short by the end), and the character.
size_t characterLength(const unsigned char* bytes, size_t size) {
    const size_t length = bytes[0] >= 0xf0 ? 4 : bytes[0] >= 0xe0 ? 3 : bytes[0] >= 0xc0 ? 2 : 1;
    return std::min(length, size);
}

char32_t decode(const unsigned char* bytes, size_t length) {
    char32_t character = length == 1 ? bytes[0] : bytes[0] & (0x7f >> length);
    for (size_t index = 1; index < length; ++index)
        character = character << 6 | (bytes[index] & 0x3f);
    return character;
}

} // namespace

void TerminalEmulator::pass(const char* data, size_t size) {
    if (!m_prefix.isEmpty()) {
        // What was kept back goes out in one write with what follows it: libvterm loses the start of a
        // string split across writes, and a character split across writes when its run of text began
        // with ASCII.
        m_joined.resize(0);
        m_joined.append(m_prefix);
        m_joined.append(data, qsizetype(size));
        m_prefix.resize(0);
        data = m_joined.constData();
        size = size_t(m_joined.size());
    }
    const size_t keep = incompleteUtf8Character(data, size);
    // A wrap pending at the right margin outlives the margins, as in xterm, and without autowrap a glyph
    // that does not fit is dropped: the text goes the same way then.
    if (size > keep &&
        (m_margins.columnMargins() || m_wrap.marginRow >= 0 || !m_fastPath.engineInput().autowrap()))
        writeWithinMargins(data, size - keep);
    else if (size > keep)
        m_fastPath.write(data, size - keep);
    if (keep > 0)
        m_prefix.append(data + size - keep, qsizetype(keep));
}

// Text under left and right margins goes to the engine in runs of ASCII that end before the last column
// they may take, as anywhere, and the rest a glyph (a character and the marks that join it) at a time, for
// printWithinMargins; controls and sequences go whole, as they came.
void TerminalEmulator::writeWithinMargins(const char* data, size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t index = 0;
    while (index < size) {
        const TerminalEngineInput& input = m_fastPath.engineInput();
        if (input.ground() && bytes[index] < 0x20 && bytes[index] != 0x1b) {
            m_insertRunOutside = false;
            m_fastPath.write(data + index, 1);
            ++index;
            continue;
        }
        if (!input.ground() || bytes[index] < 0x20 || bytes[index] == 0x7f) {
            TerminalEngineInput probe = input;
            size_t length = 0;
            if (probe.ground())
                probe.step(bytes[length++ + index]);
            length += probe.finishSequence(data + index + length, size - index - length);
            m_insertRunOutside = false;
            m_fastPath.write(data + index, length);
            index += length;
            continue;
        }
        if (const size_t run = runWithinMargins(data + index, size - index)) {
            m_fastPath.write(data + index, run);
            index += run;
            continue;
        }
        if (bytes[index] >= 0xcc) {
            if (const size_t attached = attachMarks(data + index, size - index)) {
                index += attached;
                continue;
            }
        }
        size_t length = characterLength(bytes + index, size - index);
        while (index + length < size && bytes[index + length] >= 0xcc) {
            const size_t next = characterLength(bytes + index + length, size - index - length);
            if (!isCombining(decode(bytes + index + length, next)))
                break;
            length += next;
        }
        printWithinMargins(data + index, length);
        index += length;
    }
}

// The printable ASCII at data that fits before the last column it may take, with no wrap pending: the
// engine prints it as it would anywhere.
size_t TerminalEmulator::runWithinMargins(const char* data, size_t size) {
    if (m_engineInsertMode || m_wrap.marginRow >= 0)
        return 0;
    const VTermPos at = engineCursor();
    if (m_engineDoubleLines && vterm_state_get_lineinfo(m_state, at.row)->doublewidth)
        return 0;
    const int limit =
        m_margins.columnMargins() && at.col < m_margins.right ? m_margins.right : m_grid.columns();
    if (at.col >= limit - 1)
        return 0;
    return std::min(TerminalEngineInput::plainRunLength(data, size), size_t(limit - 1 - at.col));
}

// A glyph under left and right margins, where xterm wraps text that reaches the right margin from between
// the margins, and text that reaches the screen's edge from right of them, to the left margin of the next
// line; that line feed scrolls at the bottom margin only from between the margins. The engine wraps at the
// edge to the first column: it is given the wrap here, and moved back onto the right margin by a glyph
// that ends there. A wide glyph in the last column it may take does not fit: it wraps whole, or without
// autowrap is dropped. Insert mode shifts what stands between the cursor and the right margin, and
// nothing outside the margins.
void TerminalEmulator::printWithinMargins(const char* glyph, size_t length) {
    const auto write = [this](QByteArrayView bytes) { m_fastPath.write(bytes.data(), size_t(bytes.size())); };
    const bool autowrap = m_fastPath.engineInput().autowrap();
    const int right = m_margins.columnMargins() ? m_margins.right : m_grid.columns();
    VTermPos at = engineCursor();
    bool wrap = autowrap && (m_wrap.atMargin(at.row, at.col) || pendingWrapWidth() > 0);
    const auto lead = static_cast<unsigned char>(glyph[0]);
    for (;;) {
        if (wrap) {
            const bool inside = insideColumnMargins(at.col);
            write("\r");
            if (at.row != m_margins.bottom - 1 || inside)
                write("\x1b"
                      "D");
            if (m_margins.left > 0)
                write(QByteArray("\x1b[" + QByteArray::number(m_margins.left) + 'C'));
            at = engineCursor();
        }
        const int limit = at.col < right ? right : m_grid.columns();
        const bool insert = m_engineInsertMode && m_margins.columnMargins();
        // Only characters from U+1100 on may be wide; their width matters in the last column and for
        // the room insert mode makes.
        const int width = lead >= 0xe1 && (at.col == limit - 1 || insert) ? probeWidth(glyph, length) : 1;
        if (width == 2 && at.col == limit - 1) {
            if (!autowrap || wrap)
                return;
            wrap = true;
            continue;
        }
        if (insert) {
            // xterm makes room for a run of text once, where it begins: a run that begins outside the
            // margins overwrites all the way. A run ends with a control or with the read.
            if (!m_insertRunOutside && insideColumnMargins(at.col))
                scrollRect(VTermRect{at.row, at.row + 1, at.col, m_margins.right}, 0, -std::max(width, 1));
            else
                m_insertRunOutside = true;
            write("\x1b[4l");
        }
        write(QByteArrayView(glyph, qsizetype(length)));
        // Before any sequence: in origin mode the engine puts its cursor back between the margins after
        // each one.
        const VTermPos after = engineCursor();
        if (at.col < right && after.row == at.row && after.col >= right) {
            write(QByteArray("\x1b[" + QByteArray::number(after.col - right + 1) + 'D'));
            // Without autowrap it stays put aside, as xterm keeps it.
            m_wrap.marginRow = after.row;
            m_wrap.marginColumn = right - 1;
        }
        if (insert)
            write("\x1b[4h");
        return;
    }
}

// The width the engine gives a glyph: printed at the first column where the screen never sees it, with the
// cursor put back.
int TerminalEmulator::probeWidth(const char* glyph, size_t length) {
    const TerminalPendingWrap wrap = m_wrap;
    const VTermPos at = engineCursor();
    QByteArray probe = "\x1b[G";
    probe.append(glyph, qsizetype(length));
    probe += "\x1b[" + QByteArray::number(at.col + 1) + 'G';
    m_probedWidth = 0;
    m_ghostGlyph = true;
    m_fastPath.catchUpEnginePen();
    vterm_input_write(m_vterm, probe.constData(), size_t(probe.size()));
    m_ghostGlyph = false;
    m_wrap = wrap;
    return m_probedWidth;
}

// libvterm joins a combining mark that comes in a later write to the character before it only while its
// cursor stands right after that character, which it never does where a wrap is pending: there the marks
// join the last glyph here, as xterm joins them. Returns the bytes they took.
size_t TerminalEmulator::attachMarks(const char* data, size_t size) {
    const int row = m_cursorRow;
    if (row < 0 || row >= m_grid.rows())
        return 0;
    TerminalLine& line = m_grid.line(row);
    int column = -1;
    if (m_wrap.atMargin(row, m_cursorColumn)) {
        column = m_cursorColumn;
    } else if (m_wrap.edgeWidth(row, m_cursorColumn, m_grid.columns()) > 0) {
        column = m_grid.columns() - 1;
    } else {
        return 0;
    }
    // The glyph in that column, or a wide one ending there.
    if (line.cells[size_t(column)].has(TerminalCell::WideTail) && column > 0)
        --column;
    TerminalCell& cell = line.cells[size_t(column)];
    if (cell.isEmpty() || cell.has(TerminalCell::WideTail))
        return 0;
    std::u32string characters = cell.has(TerminalCell::Cluster)
                                    ? std::u32string(m_grid.cluster(cell.character()))
                                    : std::u32string(1, char32_t(cell.character()));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t used = 0;
    while (used < size && bytes[used] >= 0xc0) {
        const size_t length = bytes[used] >= 0xf0 ? 4 : bytes[used] >= 0xe0 ? 3 : 2;
        if (used + length > size)
            break; // kept back whole for the next write
        const char32_t character = decode(bytes + used, length);
        if (!isCombining(character))
            break;
        if (characters.size() < VTERM_MAX_CHARS_PER_CELL)
            characters.push_back(character);
        used += length;
    }
    if (used == 0)
        return 0;
    const uint32_t cluster =
        m_grid.internCluster(reinterpret_cast<const uint32_t*>(characters.data()), int(characters.size()));
    cell.content = (cell.content & ~uint32_t(TerminalCell::CharacterMask | TerminalCell::Cluster)) | cluster;
    m_grid.markDirty(row);
    return used;
}

} // namespace kestrum
