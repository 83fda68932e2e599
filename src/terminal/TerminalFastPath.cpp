#include "TerminalFastPath.h"

#include "TerminalGrid.h"
#include "TerminalStandaloneSgr.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <iterator>
#include <utility>

namespace kestrum {

void TerminalFastPath::attach(VTerm* vterm) {
    m_vterm = vterm;
    m_state = vterm_obtain_state(vterm);
    vterm_state_get_default_colors(m_state, &m_engineDefaultForeground, &m_engineDefaultBackground);
}

// Everything the engine parses goes through here. Runs of plain ASCII that fit their line are written
// into the grid directly, and plain SGRs between them change the pen here; the rest is the engine's.
void TerminalFastPath::write(const char* data, size_t size) {
    if (!m_enabled) {
        writeThroughEngine(data, size);
        return;
    }
    size_t written = 0;
    size_t index = 0;
    size_t directEnd = size; // just past the last character written straight into the grid
    const auto flush = [&](size_t end) {
        if (end > written)
            vterm_input_write(m_vterm, data + written, end - written);
        written = end;
        const bool wide = m_unwritten.wide;
        m_unwritten = {};
        if (wide)
            m_host.textWritten();
    };
    // The engine keeps its wrap through controls that end xterm's: the host ends it right after them.
    const auto endWrap = [&] {
        if (m_engineInput.ground() && m_engineInput.takeWrapEnded() &&
            (mayReachEdge() || m_host.mayHavePendingWrap())) {
            flush(index);
            m_host.pendingWrapEnded();
        }
    };
    while (index < size) {
        if (!m_engineInput.ground()) {
            index += m_engineInput.finishSequence(data + index, size - index);
            m_unwritten.advance = -1;
            endWrap();
            continue;
        }
        const size_t run = TerminalEngineInput::plainRunLength(data + index, size - index);
        if (run == 0) {
            const auto byte = static_cast<unsigned char>(data[index]);
            if (byte == 0x1b) {
                // What the engine holds back goes out first: it prints with the pen before this one.
                flush(index);
                if (const size_t length = applyDirectPen(data + index, size - index)) {
                    index += length;
                    written = index;
                    continue;
                }
            }
            // Marks right after a run join its last character in the engine's write, but where ASCII was
            // designated by name the engine decodes them apart, and a wrap pending at the edge takes them
            // to the next line: those, and marks after anything else, go to the host when a wrap may be
            // pending at their glyph.
            const bool joinsRun = m_direct.active && index == directEnd && !m_engineInput.asciiDesignated();
            if (byte >= 0xcc && m_unwritten.text && m_engineInput.asciiDesignated())
                flush(index);
            if (byte >= 0xcc && !m_unwritten.text && m_engineInput.ground() && !joinsRun) {
                endDirect();
                if (m_host.mayHavePendingWrap()) {
                    flush(index);
                    if (const size_t taken = m_host.attachMarks(data + index, size - index)) {
                        m_engineInput.advance(data + index, taken);
                        index += taken;
                        written = index;
                        continue;
                    }
                }
            }
            if (byte >= 0xc0 && joinsRun) {
                // What follows the run may be marks that join its last character: the engine prints that
                // character in one write with them, with the same pen (no SGR came between).
                endDirect(false);
                written = index - 1;
                noteText(1, false);
            } else {
                endDirect();
            }
            // Any sequence may read the engine's pen (a cursor save, a status request).
            if (m_enginePenStale && (byte == 0x1b || byte == 0xc2)) {
                flush(index);
                syncEnginePen();
            }
            // The last glyph settles before a control acts on it, where it may be wide (see
            // Host::textWritten) or leave a wrap pending (marks after the control join it here).
            if (byte < 0x20 && (m_unwritten.wide || mayReachEdge()))
                flush(index);
            if (byte >= 0x80)
                noteText(1, byte >= 0xe1);
            else if (byte == 0x1b || byte == '\t')
                m_unwritten.advance = -1;
            m_engineInput.step(byte);
            ++index;
            endWrap();
            continue;
        }
        // After a character past ASCII, a run whose set was designated by name stays in the engine's
        // write with it: the engine's decoding, and so its joining of marks, depends on where writes begin.
        if (m_engineInput.plain() && !(index > 0 && static_cast<unsigned char>(data[index - 1]) >= 0x80 &&
                                       m_engineInput.asciiDesignated())) {
            size_t offset = 0;
            flush(index);
            while (offset < run) {
                const size_t taken = printDirect(data + index + offset, run - offset);
                if (taken == 0)
                    break; // the rest is the engine's
                offset += taken;
                written = index + offset;
                directEnd = written;
                if (offset < run) {
                    // At the margin: the engine wraps (or not) with the next character. When that one
                    // ends the run it stays in the engine's next write with whatever follows: without
                    // autowrap it overwrites the last column and leaves the cursor there, where the
                    // engine joins marks only to a character of the same write.
                    endDirect();
                    if (++offset < run)
                        flush(index + offset);
                }
            }
            if (written < index + run)
                noteText(index + run - written, false);
        } else {
            endDirect();
            noteText(run, false);
        }
        m_engineInput.printed();
        index += run;
    }
    endDirect();
    flush(size);
}

void TerminalFastPath::noteText(size_t bytes, bool mayBeWide) {
    m_unwritten.text = true;
    m_unwritten.wide = m_unwritten.wide || mayBeWide;
    if (m_unwritten.advance >= 0)
        m_unwritten.advance = int(std::min(bytes + size_t(m_unwritten.advance), size_t(1) << 20));
}

// Whether the text not yet written to the engine may take its cursor to the edge: it takes a column at
// most for each of its bytes, from where the engine's cursor stands (anything else that may move it right
// leaves that unknown).
bool TerminalFastPath::mayReachEdge() const {
    if (!m_unwritten.text)
        return false;
    if (m_unwritten.advance < 0 || m_host.hasEngineDoubleLines())
        return true;
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    return cursor.col + m_unwritten.advance >= m_grid.columns();
}

// The engine reads every byte itself; the modes are still followed, for the emulator (engineInput), and
// the writes split after controls that end a pending wrap.
void TerminalFastPath::writeThroughEngine(const char* data, size_t size) {
    size_t written = 0;
    const auto flush = [&](size_t end) {
        if (end > written)
            vterm_input_write(m_vterm, data + written, end - written);
        written = end;
        const bool text = m_unwritten.text;
        m_unwritten = {};
        if (text)
            m_host.textWritten();
    };
    for (size_t index = 0; index < size;) {
        const auto byte = static_cast<unsigned char>(data[index]);
        const bool ground = m_engineInput.ground();
        // The engine decodes ASCII designated by name apart from marks after it (see write).
        if (ground && byte >= 0xcc && m_unwritten.text && m_engineInput.asciiDesignated())
            flush(index);
        if (ground && byte >= 0xcc && !m_unwritten.text && m_host.mayHavePendingWrap()) {
            flush(index);
            if (const size_t taken = m_host.attachMarks(data + index, size - index)) {
                m_engineInput.advance(data + index, taken);
                index += taken;
                written = index;
                continue;
            }
        }
        if (byte < 0x20 && m_unwritten.text)
            flush(index);
        m_unwritten.text = m_unwritten.text || (ground && byte >= 0x20 && byte != 0x7f);
        m_engineInput.step(byte);
        ++index;
        if (m_engineInput.ground() && m_engineInput.takeWrapEnded() &&
            (m_unwritten.text || m_host.mayHavePendingWrap())) {
            flush(index);
            m_host.pendingWrapEnded();
        }
    }
    flush(size);
}

// A run goes into the grid as the engine's glyph callback would put it, up to the right margin. The
// engine's cursor stays where the first run began until endDirect, which moves it with one sequence and
// has the engine print the last character itself: it then knows the last glyph as always (for combining
// marks that follow, for REP and for a wrap pending at the margin). Returns the characters taken; none,
// with the engine caught up, where they cannot go straight in.
size_t TerminalFastPath::printDirect(const char* text, size_t length) {
    const int columns = m_grid.columns();
    if (m_direct.active && m_direct.next >= columns)
        endDirect();
    if (!m_direct.active) {
        VTermPos position;
        vterm_state_get_cursorpos(m_state, &position);
        // Left of the last two columns no wrap can be pending (a wide glyph at the margin leaves the
        // cursor on its first half) but one from a double-width line's margin, so the cursor is where the
        // run prints.
        if (position.row < 0 || position.row >= m_grid.rows() || position.col < 0 ||
            position.col > columns - 3)
            return 0;
        // Double width or height, in the engine (which halves the margin) or here.
        if ((m_grid.line(position.row).lineInfo & ~TerminalLine::Wrapped) != 0)
            return 0;
        if (m_host.hasEngineDoubleLines()) {
            const VTermLineInfo* info = vterm_state_get_lineinfo(m_state, position.row);
            if (info->doublewidth || info->doubleheight)
                return 0;
        }
        if (m_host.isNarrowWrapAt(position.row, position.col))
            return 0;
        m_direct = DirectRun{true, position.row, position.col, position.col, 0, {}};
        m_host.directRunStarted();
    }
    length = std::min(length, size_t(columns - m_direct.next));
    TerminalLine& line = m_grid.line(m_direct.row);
    TerminalCell* cells = line.cells.data();
    const int column = m_direct.next;
    const int end = column + int(length);
    // Never half of a wide character: the one cut at either end loses its other half.
    if (column > 0 && cells[column].has(TerminalCell::WideTail))
        cells[column - 1].content = 0;
    if (end < columns && cells[end].has(TerminalCell::WideTail))
        cells[end].content = 0;
    const TerminalPen pen = m_pen;
    for (size_t index = 0; index < length; ++index)
        cells[size_t(column) + index] = TerminalCell{static_cast<unsigned char>(text[index]) | pen.attributes,
                                                     pen.foreground, pen.background};
    line.markWritten(size_t(end));
    m_grid.markDirty(m_direct.row);
    m_direct.next = end;
    m_direct.last = text[length - 1];
    m_direct.pen = pen;
    return length;
}

void TerminalFastPath::endDirect(bool printLast) {
    if (!m_direct.active)
        return;
    m_direct.active = false;
    const int last = m_direct.next - 1;
    m_host.directRunEnded(m_direct.row, last);
    if (const int moves = last - m_direct.start; moves > 0) {
        char move[16] = "\x1b[";
        size_t size = 2;
        char digits[12];
        size_t count = 0;
        for (int value = moves; value > 0; value /= 10)
            digits[count++] = char('0' + value % 10);
        while (count > 0)
            move[size++] = digits[--count];
        move[size++] = 'C';
        vterm_input_write(m_vterm, move, size);
    }
    if (!printLast)
        return;
    const TerminalPen pen = std::exchange(m_pen, m_direct.pen);
    vterm_input_write(m_vterm, &m_direct.last, 1);
    m_pen = pen;
}

namespace {

// The attributes one code sets and another clears.
struct PenFlag {
    int on;
    int off;
    VTermAttr attribute;
};
constexpr PenFlag PenFlags[] = {{1, 22, VTERM_ATTR_BOLD},
                                {3, 23, VTERM_ATTR_ITALIC},
                                {5, 25, VTERM_ATTR_BLINK},
                                {7, 27, VTERM_ATTR_REVERSE},
                                {9, 29, VTERM_ATTR_STRIKE}};

VTermValue booleanValue(bool on) {
    VTermValue value{};
    value.boolean = on;
    return value;
}

VTermValue numberValue(int number) {
    VTermValue value{};
    value.number = number;
    return value;
}

VTermValue indexedValue(int index) {
    VTermValue value{};
    vterm_color_indexed(&value.color, uint8_t(index));
    return value;
}

} // namespace

// A plain SGR at data, applied to the pen as the engine would apply it; the engine's own pen catches up
// only when something may read it (syncEnginePen). Returns the sequence's length, or 0 when it is the
// engine's to apply.
size_t TerminalFastPath::applyDirectPen(const char* data, size_t size) {
    TerminalStandaloneSgr parameters;
    const size_t length = parameters.read(data, size);
    if (length == 0 || !parameters.standsAlone() || m_engineInput.originMode())
        return 0;
    // The engine bounds the cursor after every control sequence: to the margins in origin mode, and to
    // half the width on a double-width line, where it may stand past it.
    if (m_host.hasEngineDoubleLines()) {
        VTermPos cursor;
        vterm_state_get_cursorpos(m_state, &cursor);
        if (unsigned(cursor.row) >= unsigned(m_grid.rows()) ||
            vterm_state_get_lineinfo(m_state, cursor.row)->doublewidth)
            return 0;
    }
    if (!m_enginePenStale) {
        VTermValue font{};
        vterm_state_get_penattr(m_state, VTERM_ATTR_FONT, &font);
        m_engineFont = font.number;
        m_enginePenStale = true;
    }
    const VTermColor& defaultForeground = m_engineDefaultForeground;
    const VTermColor& defaultBackground = m_engineDefaultBackground;
    for (int index = 0; index < parameters.count; ++index) {
        const int code = parameters.values[index];
        VTermValue value{};
        const auto* flag = std::find_if(std::begin(PenFlags), std::end(PenFlags),
                                        [code](const PenFlag& f) { return code == f.on || code == f.off; });
        if (flag != std::end(PenFlags)) {
            value = booleanValue(code == flag->on);
            m_host.applyPenAttribute(flag->attribute, &value);
            continue;
        }
        switch (code) {
        case -1:
        case 0:
            for (const PenFlag& flag : PenFlags) {
                value = booleanValue(false);
                m_host.applyPenAttribute(flag.attribute, &value);
            }
            value = numberValue(0);
            m_host.applyPenAttribute(VTERM_ATTR_UNDERLINE, &value);
            value.color = defaultForeground;
            m_host.applyPenAttribute(VTERM_ATTR_FOREGROUND, &value);
            value.color = defaultBackground;
            m_host.applyPenAttribute(VTERM_ATTR_BACKGROUND, &value);
            m_engineFont = 0;
            break;
        case 4:
        case 21:
        case 24:
            value = numberValue(code == 4 ? VTERM_UNDERLINE_SINGLE : code == 21 ? VTERM_UNDERLINE_DOUBLE : 0);
            m_host.applyPenAttribute(VTERM_ATTR_UNDERLINE, &value);
            break;
        case 39:
            value.color = defaultForeground;
            m_host.applyPenAttribute(VTERM_ATTR_FOREGROUND, &value);
            break;
        case 49:
            value.color = defaultBackground;
            m_host.applyPenAttribute(VTERM_ATTR_BACKGROUND, &value);
            break;
        case 38:
        case 48: {
            const int* next = parameters.values + index + 1;
            if (next[0] == 5) {
                value = indexedValue(next[1]);
                index += 2;
            } else {
                vterm_color_rgb(&value.color, uint8_t(next[1]), uint8_t(next[2]), uint8_t(next[3]));
                index += 4;
            }
            m_host.applyPenAttribute(code == 38 ? VTERM_ATTR_FOREGROUND : VTERM_ATTR_BACKGROUND, &value);
            break;
        }
        default: {
            const bool foreground = code < 40 || (code >= 90 && code < 100);
            const int base = code >= 100 ? 100 - 8 : code >= 90 ? 90 - 8 : foreground ? 30 : 40;
            value = indexedValue(code - base);
            m_host.applyPenAttribute(foreground ? VTERM_ATTR_FOREGROUND : VTERM_ATTR_BACKGROUND, &value);
            break;
        }
        }
    }
    return length;
}

// The engine's pen set to the one applied here, by one SGR it parses itself.
void TerminalFastPath::writeEnginePen(const TerminalPen& pen) {
    const TerminalPen current = std::exchange(m_pen, pen);
    m_engineFont = 0;
    syncEnginePen();
    m_pen = current;
}

void TerminalFastPath::syncEnginePen() {
    m_enginePenStale = false;
    const TerminalPen& pen = m_pen;
    QByteArray sgr = QByteArrayLiteral("\x1b[0");
    const auto flag = [&](uint32_t bit, const char* code) {
        if (pen.attributes & bit)
            sgr += code;
    };
    flag(TerminalCell::Bold, ";1");
    flag(TerminalCell::Italic, ";3");
    switch ((pen.attributes & TerminalCell::UnderlineMask) >> TerminalCell::UnderlineShift) {
    case VTERM_UNDERLINE_SINGLE:
        sgr += ";4";
        break;
    case VTERM_UNDERLINE_DOUBLE:
        sgr += ";21";
        break;
    case VTERM_UNDERLINE_CURLY:
        sgr += ";4:3";
        break;
    default:
        break;
    }
    flag(TerminalCell::Blink, ";5");
    flag(TerminalCell::Reverse, ";7");
    flag(TerminalCell::Strike, ";9");
    if (m_engineFont > 0)
        sgr += ';' + QByteArray::number(10 + m_engineFont);
    const auto colour = [&](TerminalColor color, int code) {
        switch (color.withoutLink().kind()) {
        case TerminalColor::Indexed:
            sgr += ';' + QByteArray::number(code) + ";5;" + QByteArray::number(color.index());
            break;
        case TerminalColor::Rgb:
            sgr += ';' + QByteArray::number(code) + ";2;" + QByteArray::number(color.red()) + ';' +
                   QByteArray::number(color.green()) + ';' + QByteArray::number(color.blue());
            break;
        default:
            break;
        }
    };
    // The colours in a sequence of their own: the engine holds 16 parameters at most.
    sgr += "m\x1b[39;49";
    colour(pen.foreground, 38);
    colour(pen.background, 48);
    sgr += 'm';
    // The engine bounds its cursor after every control sequence, to half the width on a double-width
    // line, where a line feed may have left it further right. The engine alone would parse no sequence
    // here, so while it parses this one the line counts as single width and the cursor stays.
    VTermLineInfo* widened = nullptr;
    if (m_host.hasEngineDoubleLines()) {
        VTermPos cursor;
        vterm_state_get_cursorpos(m_state, &cursor);
        if (unsigned(cursor.row) < unsigned(m_grid.rows())) {
            auto* info = const_cast<VTermLineInfo*>(vterm_state_get_lineinfo(m_state, cursor.row));
            if (info->doublewidth) {
                info->doublewidth = 0;
                widened = info;
            }
        }
    }
    vterm_input_write(m_vterm, sgr.constData(), size_t(sgr.size()));
    if (widened)
        widened->doublewidth = 1;
}

} // namespace kestrum
