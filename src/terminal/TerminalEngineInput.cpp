#include "TerminalEngineInput.h"

#include <cstring>

namespace kestrum {

namespace {
constexpr unsigned char Can = 0x18;
constexpr unsigned char Sub = 0x1a;
constexpr unsigned char Esc = 0x1b;
constexpr unsigned char Bel = 0x07;
constexpr unsigned char ShiftOut = 0x0e;
constexpr unsigned char ShiftIn = 0x0f;
// A leader or intermediate that makes the engine ignore the sequence.
constexpr char Ignored = 1;
} // namespace

size_t TerminalEngineInput::plainRunLength(const char* data, size_t size) {
    constexpr uint64_t Ones = ~uint64_t(0) / 255;
    constexpr uint64_t Highs = Ones * 128;
    size_t length = 0;
    while (length + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, data + length, 8);
        // A byte below 0x20, or above 0x7e (0x7f and all of 0x80 and up), stops the run.
        const uint64_t below = (word - Ones * 0x20) & ~word & Highs;
        const uint64_t above = ((word + Ones * (127 - 0x7e)) | word) & Highs;
        if ((below | above) != 0)
            break;
        length += 8;
    }
    while (length < size) {
        const auto byte = static_cast<unsigned char>(data[length]);
        if (byte < 0x20 || byte > 0x7e)
            break;
        ++length;
    }
    return length;
}

void TerminalEngineInput::reset() {
    for (bool& charset : m_charsets)
        charset = true;
    for (bool& designated : m_designatedAscii)
        designated = false;
    for (bool& table : m_table)
        table = false;
    for (char& designation : m_designation)
        designation = 0;
    m_shift = 0;
    m_singleShift = 0;
    m_insertMode = false;
    m_leftRightMargins = false;
    m_originMode = false;
    m_protected = false;
    m_autowrap = true;
}

void TerminalEngineInput::step(unsigned char byte) {
    // The engine's parser, byte for byte: what it ignores, what cancels, what any state executes.
    if (byte == 0x00 || byte == 0x7f)
        return;
    if (byte == Can || byte == Sub) {
        m_escape = false;
        m_state = State::Ground;
        return;
    }
    if (byte == Esc) {
        m_escapeIntermediate = 0;
        if (m_state != State::String)
            m_state = State::Ground;
        m_escape = true;
        return;
    }
    if (byte < 0x20 && !(byte == Bel && m_state == State::String)) {
        // Controls act in every state, inside a string too.
        if (byte >= 0x08 && byte <= 0x0d && byte != 0x09)
            m_wrapEnded = true; // BS, LF, VT, FF and CR
        if (byte == ShiftOut)
            m_shift = 1;
        else if (byte == ShiftIn)
            m_shift = 0;
        return;
    }
    if (m_escape) {
        if (m_state == State::String && byte != '\\') {
            // An escape that does not end a string cuts it short and begins a sequence of its own.
            m_state = State::Ground;
        }
        // The engine takes these introducers even after intermediate bytes.
        if (byte == '[' || byte == ']' || byte == 'P')
            m_escapeIntermediate = 0;
        if (m_escapeIntermediate == 0 && byte >= 0x40 && byte < 0x60) {
            // ESC and a letter stand for a C1 control.
            m_escape = false;
            switch (byte) {
            case '[':
                m_state = State::CsiLeader;
                m_leader = 0;
                m_intermediate = 0;
                m_first = -1;
                m_inFirst = true;
                m_hasInsert = false;
                m_hasMargins = false;
                m_hasOrigin = false;
                m_hasAutowrap = false;
                m_value = -1;
                return;
            case ']':
            case 'P':
            case 'X':
            case '^':
            case '_':
                m_state = State::String;
                return;
            case '\\':
                m_state = State::Ground;
                return;
            case 'N':
            case 'O':
                m_singleShift = byte == 'N' ? 2 : 3;
                return;
            case 'D':
            case 'E':
            case 'M':
                m_wrapEnded = true; // IND, NEL and RI
                return;
            default:
                return;
            }
        }
        if (byte >= 0x20 && byte <= 0x2f) {
            // The engine ignores an escape sequence with more than one intermediate byte.
            m_escapeIntermediate = m_escapeIntermediate == 0 ? char(byte) : Ignored;
            return;
        }
        if (byte >= 0x30 && byte < 0x7f) {
            m_escape = false;
            escapeFinal(byte);
        }
        // Anything else leaves the engine waiting for the escape's final byte.
        return;
    }
    switch (m_state) {
    case State::CsiLeader:
        if (byte >= 0x3c && byte <= 0x3f) {
            // The engine ignores a sequence with more than one leader (or intermediate) byte.
            m_leader = m_leader == 0 ? char(byte) : Ignored;
            return;
        }
        m_state = State::CsiArguments;
        [[fallthrough]];
    case State::CsiArguments:
        if (byte >= '0' && byte <= '9') {
            m_value = (m_value < 0 ? 0 : m_value) * 10 + (byte - '0');
            if (m_value > 100000)
                m_value = 100000;
            return;
        }
        if (byte == ';' || byte == ':') {
            if (m_inFirst)
                m_first = m_value;
            m_inFirst = false;
            m_hasInsert = m_hasInsert || m_value == 4;
            m_hasMargins = m_hasMargins || m_value == 69;
            m_hasOrigin = m_hasOrigin || m_value == 6;
            m_hasAutowrap = m_hasAutowrap || m_value == 7;
            m_value = -1;
            return;
        }
        if (m_inFirst)
            m_first = m_value;
        m_inFirst = false;
        m_hasInsert = m_hasInsert || m_value == 4;
        m_hasMargins = m_hasMargins || m_value == 69;
        m_hasOrigin = m_hasOrigin || m_value == 6;
        m_hasAutowrap = m_hasAutowrap || m_value == 7;
        m_state = State::CsiIntermediate;
        [[fallthrough]];
    case State::CsiIntermediate:
        if (byte >= 0x20 && byte <= 0x2f) {
            m_intermediate = m_intermediate == 0 ? char(byte) : Ignored;
            return;
        }
        if (byte >= 0x40 && byte <= 0x7e)
            controlSequence(byte);
        m_state = State::Ground;
        return;
    case State::String:
        if (byte == Bel)
            m_state = State::Ground;
        return;
    case State::Ground:
        if (m_singleShift != 0 && takesSingleShift(byte))
            m_singleShift = 0;
        return;
    }
}

// Whether text starting with this byte ends a pending single shift: the engine decodes it with the shifted
// set, and only a decoded character ends the shift. A table folds bytes past ASCII onto ASCII and decodes
// nothing from 0x80-0x9f and 0xff (the engine then steps over the byte); UTF-8 decodes every byte that
// reaches it after the clean-up into a character (a stray continuation byte into U+FFFD), the lead byte
// of a character with the rest of it.
bool TerminalEngineInput::takesSingleShift(unsigned char byte) const {
    if (m_table[m_singleShift]) {
        const unsigned char folded = byte & 0x7f;
        return folded >= 0x20 && folded != 0x7f;
    }
    return byte < 0xc0;
}

size_t TerminalEngineInput::finishSequence(const char* data, size_t size) {
    size_t index = 0;
    while (index < size && !ground())
        step(static_cast<unsigned char>(data[index++]));
    return index;
}

void TerminalEngineInput::escapeFinal(unsigned char byte) {
    // RIS, DECRC and DECALN move the cursor.
    m_wrapEnded = m_wrapEnded || (m_escapeIntermediate == 0 && (byte == 'c' || byte == '8')) ||
                  (m_escapeIntermediate == '#' && byte == '8');
    switch (m_escapeIntermediate) {
    case 0:
        if (byte == 'c')
            reset();
        else if (byte == 'n')
            m_shift = 2;
        else if (byte == 'o')
            m_shift = 3;
        return;
    case '(':
    case ')':
    case '*':
    case '+':
        m_charsets[m_escapeIntermediate - '('] = byte == 'B';
        m_designatedAscii[m_escapeIntermediate - '('] = byte == 'B';
        if (byte == '0' || byte == 'A' || byte == 'B') {
            m_table[m_escapeIntermediate - '('] = true;
            m_designation[m_escapeIntermediate - '('] = char(byte);
        }
        return;
    case '-':
    case '.':
    case '/':
        m_charsets[m_escapeIntermediate - ','] = false;
        m_designatedAscii[m_escapeIntermediate - ','] = false;
        return;
    default:
        return;
    }
}

// xterm's rule for a wrap pending at the cursor: the controls that move the cursor, erase or edit end it;
// all else keeps it, the character sets, SGR, modes, reports, strings, saves, tabs and scrolling among
// them. (Autowrap turned off only puts it aside: see TerminalEmulator::autowrapChanged. The alternate
// screen's switch with a save ends it once saved: see TerminalEmulator::apply.)
bool TerminalEngineInput::endsPendingWrap(unsigned char final) const {
    if (m_intermediate != 0)
        return false;
    if (m_leader == '?')
        return final == 'J' || final == 'K' || ((final == 'h' || final == 'l') && m_first == 6);
    if (m_leader != 0)
        return false;
    switch (final) {
    case '@': // ICH
    case 'A': // CUU
    case 'B': // CUD
    case 'C': // CUF
    case 'D': // CUB
    case 'E': // CNL
    case 'F': // CPL
    case 'G': // CHA
    case 'H': // CUP
    case 'J': // ED
    case 'K': // EL
    case 'X': // ECH
    case '`': // HPA
    case 'a': // HPR
    case 'd': // VPA
    case 'e': // VPR
    case 'f': // HVP
    case 'r': // DECSTBM
    case 's': // DECSLRM
    case 'u': // SCORC
        return true;
    case 'P': // DCH, but not where it does nothing: outside left and right margins (see
              // TerminalEmulator::editCharacters); IL and DL likewise (toLeftMarginAfterLineEdit)
        return !m_leftRightMargins;
    default:
        return false;
    }
}

void TerminalEngineInput::controlSequence(unsigned char final) {
    m_wrapEnded = m_wrapEnded || endsPendingWrap(final);
    // The engine applies only the first mode of a list: a mode is taken as set when any parameter names
    // it, and as reset only when the first does.
    if ((final == 'h' || final == 'l') && m_intermediate == 0) {
        const bool set = final == 'h';
        if (m_leader == 0) {
            if (set && m_hasInsert)
                m_insertMode = true;
            else if (!set && m_first == 4)
                m_insertMode = false;
        } else if (m_leader == '?') {
            if (set && m_hasMargins)
                m_leftRightMargins = true;
            else if (!set && m_first == 69)
                m_leftRightMargins = false;
            if (set && m_hasOrigin)
                m_originMode = true;
            else if (!set && m_first == 6)
                m_originMode = false;
            if (set && m_hasAutowrap)
                m_autowrap = true;
            else if (!set && m_first == 7)
                m_autowrap = false;
        }
        return;
    }

    // DECSCA: 1 protects, 0 and 2 (or none) do not, and the engine leaves any other value alone.
    if (final == 'q' && m_intermediate == '"' && m_leader == 0 && m_first <= 2)
        m_protected = m_first == 1;
}

} // namespace kestrum
