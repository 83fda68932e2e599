#include "TerminalStreamScanner.h"

#include <algorithm>
#include <cstring>

namespace kestrum {

namespace {
constexpr char Esc = 0x1b;
constexpr char Bel = 0x07;
constexpr char Can = 0x18;
constexpr char Sub = 0x1a;

bool isGraphic(char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
}
} // namespace

void TerminalStreamScanner::beginChunk() {
    m_sequenceStart = -1;
    m_escapeAt = -1;
}

void TerminalStreamScanner::startSequence(std::ptrdiff_t at) {
    m_state = State::Escape;
    m_sequenceStart = at;
    ++m_sequenceNumber;
    m_dropping = false;
    m_lastDropped = false;
    m_lastWasCsi = false;
    m_textBefore = false;
    m_followsText = false;
}

// An escape that cuts a sequence short begins the next one; as xterm, the cut one counts for nothing, so
// what came before it still counts for the next (REP).
void TerminalStreamScanner::restartSequence(std::ptrdiff_t at) {
    const bool followsText = m_followsText;
    startSequence(at);
    m_followsText = followsText;
}

bool TerminalStreamScanner::leaveDropped(size_t end, size_t& offset) {
    if (!m_dropping)
        return false;
    m_dropping = false;
    m_lastDropped = true;
    m_state = State::Ground;
    offset = end;
    return true;
}

TerminalStreamScanner::Event TerminalStreamScanner::endString(Event event, size_t end, size_t& offset) {
    m_state = State::Ground;
    if (m_dropping) {
        m_dropping = false;
        m_lastDropped = true;
        if (event == Event::None)
            event = Event::Dropped;
    }
    offset = end;
    return event;
}

TerminalStreamScanner::Event TerminalStreamScanner::reset(bool soft) {
    m_concealed = false;
    m_insertMode = false;
    m_originMode = false;
    m_softReset = soft;
    if (!soft) {
        m_applicationKeypad = false;
        m_newlineMode = false;
    }
    return Event::Reset;
}

// Walks the attributes in [first, end) as the engine does. A colour code (38 or 48) that ends them alone
// makes the engine read its palette and index past the parameters it was given, from whatever an earlier
// sequence left there; returns its place then, or -1. xterm ignores it.
int TerminalStreamScanner::bareColour(int first, int end) const {
    int index = first;
    while (index < end) {
        const int value = m_values[index];
        if (value == 4 && index + 1 < end && m_isSub[index + 1]) {
            ++index;
        } else if (value == 38 || value == 48) {
            if (end - index == 1)
                return index;
            const int palette = m_values[index + 1];
            const int left = end - index - 2;
            index += 1 + (palette == 2 ? std::min(left, 3) : palette == 5 ? std::min(left, 1) : 0);
        }
        while (index + 1 < end && m_isSub[index + 1])
            ++index;
        ++index;
    }
    return -1;
}

int TerminalStreamScanner::parameter(int index) const {
    return index < parameterCount() ? std::min(m_values[index], int(MaxValue)) : 0;
}

void TerminalStreamScanner::appendRewritten(QByteArray& out) const {
    const int count = parameterCount();
    const auto start = [&] {
        out += "\x1b[";
        if (m_leader != 0)
            out += m_leader;
    };
    const auto finish = [&] {
        out.append(m_intermediates, m_intermediateCount);
        out += m_final;
    };
    const bool plain = m_leader == 0 && m_intermediateCount == 0;
    const auto parameters = [&](int first, int end) {
        if (plain && m_final == 'm' && bareColour(first, end) == end - 1) {
            // Left out; alone it goes with an empty palette, which the engine reads as nothing.
            if (--end == first) {
                out += QByteArray::number(m_values[first]);
                out += ";2";
                return;
            }
        }
        for (int index = first; index < end; ++index) {
            if (index > first)
                out += m_isSub[index] ? ':' : ';';
            // An empty parameter goes as 0, which xterm reads the same (libvterm takes 0 better).
            out += QByteArray::number(parameter(index));
        }
    };
    const bool modes =
        (m_leader == 0 || m_leader == '?') && m_intermediateCount == 0 && (m_final == 'h' || m_final == 'l');
    if (modes && count > 1) {
        // The engine applies only the first mode of a list: one sequence per mode, sub-parameters dropped.
        for (int index = 0; index < count; ++index) {
            if (m_isSub[index])
                continue;
            start();
            parameters(index, index + 1);
            finish();
        }
        return;
    }
    if (count <= EngineParameters || !(plain && m_final == 'm')) {
        start();
        parameters(0, std::min(count, int(EngineParameters)));
        finish();
        return;
    }
    // Attribute lists apply item by item: split them into sequences the engine can hold, never inside an
    // item (a colour with its components, a parameter with its sub-parameters).
    int first = 0;
    while (first < count) {
        int end = first;
        while (end < count) {
            int item = end + 1;
            while (item < count && m_isSub[item])
                ++item;
            const int value = m_values[end];
            if (m_final == 'm' && item == end + 1 && (value == 38 || value == 48 || value == 58) &&
                item < count)
                item = std::min(count, item + (m_values[item] == 5 ? 2 : m_values[item] == 2 ? 4 : 0));
            if (item - first > EngineParameters && end > first)
                break;
            end = std::min(item, first + int(EngineParameters));
        }
        start();
        parameters(first, end);
        finish();
        first = end;
    }
}

TerminalStreamScanner::Event TerminalStreamScanner::next(const char* data, size_t size, size_t& offset) {
    // Said of the event just returned only: a string dropped at the start of a chunk leaves the sequence
    // that cut it under way, and that one is not dropped.
    m_lastDropped = false;
    size_t i = offset;
    while (i < size) {
        if (m_state == State::Ground) {
            const void* found = nullptr;
            if (m_margins.columnMargins()) {
                // Controls that left and right margins bound in xterm but not in the engine.
                size_t end = i;
                Event event = Event::None;
                for (; end < size && data[end] != Esc; ++end) {
                    if (static_cast<unsigned char>(data[end]) < 0x20 &&
                        (event = marginControl(data[end])) != Event::None)
                        break;
                }
                if (event != Event::None) {
                    m_sequenceStart = std::ptrdiff_t(end);
                    m_lastWasCsi = false;
                    m_final = data[end];
                    m_textBefore = false;
                    offset = end + 1;
                    return event;
                }
                found = end < size ? data + end : nullptr;
            } else {
                found = std::memchr(data + i, Esc, size - i);
            }
            if (!found) {
                m_textBefore = isGraphic(data[size - 1]);
                i = size;
                break;
            }
            const auto at = size_t(static_cast<const char*>(found) - data);
            const bool followsText = at > i ? isGraphic(data[at - 1]) : m_textBefore;
            startSequence(std::ptrdiff_t(at));
            m_followsText = followsText;
            i = at + 1;
            continue;
        }
        const char c = data[i];
        switch (m_state) {
        case State::Ground:
            break;
        case State::Escape:
            ++i;
            if (c == '[') {
                startCsi();
            } else if (c == ']') {
                m_state = State::Osc;
                m_osc.clear();
                m_oscLimit = PayloadLimit + 8;
                m_oscOverflow = false;
            } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
                startString(c == 'P');
            } else if (c >= 0x20 && c <= 0x2f) {
                m_state = State::EscapeIntermediate;
                m_escapeIntermediate = c;
            } else if (c == Esc) {
                if (leaveDropped(i - 1, offset))
                    return Event::Dropped;
                restartSequence(std::ptrdiff_t(i - 1));
            } else if (c == Can || c == Sub) {
                m_state = State::Ground;
                if (leaveDropped(i, offset))
                    return Event::Dropped;
            } else if (c >= 0x30 && c <= 0x7e) {
                // DEL and bytes past ASCII leave the engine waiting for the escape's final byte.
                m_state = State::Ground;
                if (leaveDropped(i, offset))
                    return Event::Dropped;
                if (c == '=' || c == '>')
                    m_applicationKeypad = c == '=';
                if (c == '7' || c == '8') {
                    offset = i;
                    return c == '7' ? Event::SaveCursor : Event::RestoreCursor;
                }
                if (c == 'c') {
                    offset = i;
                    return reset(false);
                }
                if ((c == 'D' || c == 'E' || c == 'M') && m_margins.columnMargins()) {
                    m_final = c;
                    offset = i;
                    return c == 'M' ? Event::ReverseIndex : Event::LineFeed;
                }
            }
            break;
        case State::EscapeIntermediate:
            ++i;
            // The engine takes these introducers even after intermediate bytes.
            if (c == '[') {
                startCsi();
            } else if (c == ']') {
                m_state = State::Osc;
                m_osc.clear();
                m_oscLimit = PayloadLimit + 8;
                m_oscOverflow = false;
            } else if (c == 'P') {
                startString(true);
            } else if (c == Esc) {
                if (leaveDropped(i - 1, offset))
                    return Event::Dropped;
                restartSequence(std::ptrdiff_t(i - 1));
            } else if (c == Can || c == Sub || (c >= 0x30 && c <= 0x7e)) {
                m_state = State::Ground;
                if (leaveDropped(i, offset))
                    return Event::Dropped;
                if (c == '8' && m_escapeIntermediate == '#') {
                    offset = i;
                    return Event::ScreenAlignment;
                }
            } else if (c >= 0x20 && c <= 0x2f) {
                m_escapeIntermediate = 0; // the engine takes one intermediate only
            }
            break;
        case State::Csi: {
            // Parameters come in runs (every colour change has several): read them in one go with the
            // current value in a register. Past the last slot, digits go to a value that is never kept.
            int count = m_count;
            int value = count < MaxParameters ? m_values[count] : 0;
            bool any = m_haveDigits;
            for (; i < size; ++i) {
                const char p = data[i];
                if (p >= '0' && p <= '9') {
                    if (value < MaxValue / 10) {
                        value = value * 10 + (p - '0');
                    } else {
                        // Past xterm's largest value: kept bounded, and the engine gets it rewritten.
                        if (value < 100000)
                            value = value * 10 + (p - '0');
                        m_rewrite = m_rewrite || value > MaxValue;
                    }
                } else if (p == ';' || p == ':') {
                    if (count + 1 < MaxParameters) {
                        m_values[count] = value;
                        ++count;
                        value = 0;
                        m_isSub[count] = p == ':';
                    } else {
                        if (count < MaxParameters)
                            m_values[count] = value;
                        count = MaxParameters;
                    }
                } else {
                    break;
                }
                any = true;
            }
            if (count < MaxParameters)
                m_values[count] = value;
            m_count = count;
            m_haveDigits = any;
            if (i == size)
                break;
            if (i == size)
                break;
            const char b = data[i];
            if (b >= 0x40 && b <= 0x7e) {
                ++i;
                m_state = State::Ground;
                m_final = b;
                m_lastWasCsi = true;
                Event event = finishCsi(b);
                if (event == Event::None && needsRewrite())
                    event = Event::Rewrite;
                if (event != Event::None) {
                    offset = i;
                    return event;
                }
            } else if (b == Esc || b == Can || b == Sub) {
                // Cut short: the engine drops it too, unless it must never see it at all.
                m_state = State::Ground;
                if (needsRewrite()) {
                    offset = i;
                    return Event::Dropped;
                }
                if (b == Esc)
                    restartSequence(std::ptrdiff_t(i));
                ++i;
            } else if (static_cast<unsigned char>(b) >= 0x80) {
                // The engine ends the sequence there, as invalid, and reads on from the next byte.
                ++i;
                m_state = State::Ground;
                if (needsRewrite()) {
                    offset = i;
                    return Event::Dropped;
                }
            } else {
                ++i;
                if (b >= 0x3c && b <= 0x3f) {
                    if (m_leader == 0)
                        m_leader = b;
                    else
                        m_extraLeader = true;
                } else if (b >= 0x20 && b <= 0x2f) {
                    m_intermediate = b;
                    if (m_intermediateCount < int(sizeof m_intermediates))
                        m_intermediates[m_intermediateCount++] = b;
                }
            }
            break;
        }
        case State::Osc:
            ++i;
            if (c == Bel) {
                const Event event = endString(finishOsc(), i, offset);
                if (event != Event::None)
                    return event;
            } else if (c == Esc) {
                m_state = State::OscEscape;
                m_escapeAt = std::ptrdiff_t(i - 1);
            } else if (c == Can || c == Sub) {
                const Event event = endString(Event::None, i, offset);
                if (event != Event::None)
                    return event;
            } else if (m_osc.size() < m_oscLimit) {
                m_osc.append(c);
            } else if (m_oscLimit == PayloadLimit + 8 && m_osc.startsWith("52;")) {
                m_oscLimit = ClipboardPayloadLimit + 8;
                m_osc.append(c);
            } else {
                m_oscOverflow = true;
            }
            break;
        case State::OscEscape:
        case State::StringEscape:
            if (c == '\\') {
                ++i;
                const Event event =
                    endString(m_state == State::OscEscape ? finishOsc() : finishDeviceControl(), i, offset);
                if (event != Event::None)
                    return event;
            } else if ((static_cast<unsigned char>(c) < 0x20 && c != Esc && c != Can && c != Sub) ||
                       c == 0x7f) {
                // Controls act here and the string still ends at the backslash, in xterm and the engine;
                // but the engine then miscounts the string's length (reading past it): it never sees one.
                ++i;
                m_dropping = true;
            } else {
                // Any other escape ends the string unfinished and begins a new sequence. A dropped string
                // ends before that escape; when the escape came in an earlier chunk, the new sequence is
                // already under way (see TerminalEmulator::feed).
                const bool dropped = m_dropping;
                if (dropped && m_escapeAt >= 0) {
                    leaveDropped(size_t(m_escapeAt), offset);
                    return Event::Dropped;
                }
                restartSequence(m_escapeAt);
                if (dropped) {
                    m_lastDropped = true;
                    offset = i;
                    return Event::Dropped;
                }
            }
            break;
        case State::String:
            ++i;
            if (c == Esc) {
                m_state = State::StringEscape;
                m_escapeAt = std::ptrdiff_t(i - 1);
            } else if (c == Can || c == Sub) {
                const Event event = endString(Event::None, i, offset);
                if (event != Event::None)
                    return event;
            } else if (m_deviceControl && (static_cast<unsigned char>(c) >= 0x20 ? c != 0x7f : c == Bel)) {
                // The engine leaves other controls out of a DCS, and ends one at BEL too where xterm goes
                // on: a status request with a BEL in it never reaches the engine, and is no known one.
                // The UTF-8 clean-up drops a C1 control before the engine reads the request: so does the
                // request kept here.
                const auto byte = static_cast<unsigned char>(c);
                if (byte >= 0x80 && byte < 0xa0 && m_requestLength > 0 &&
                    m_requestLength <= int(sizeof m_request) &&
                    static_cast<unsigned char>(m_request[m_requestLength - 1]) == 0xc2) {
                    --m_requestLength;
                    break;
                }
                if (m_requestLength < int(sizeof m_request))
                    m_request[m_requestLength] = c;
                if (m_requestLength < 1000)
                    ++m_requestLength;
                if (c == Bel && m_requestLength > 2 && m_request[0] == '$' && m_request[1] == 'q')
                    m_dropping = true;
            }
            break;
        }
    }
    offset = size;
    return Event::None;
}

TerminalStreamScanner::Event TerminalStreamScanner::marginControl(char control) const {
    switch (control) {
    case '\r':
        return m_margins.leftInset() ? Event::CarriageReturn : Event::None;
    case '\b':
        return m_margins.leftInset() ? Event::Backspace : Event::None;
    case '\n':
    case '\v':
    case '\f':
        return Event::LineFeed;
    case '\t':
        return Event::Tab;
    default:
        return Event::None;
    }
}

TerminalStreamScanner::Event TerminalStreamScanner::finishCsi(char final) {
    const int count = parameterCount();
    if (m_leader == 0 && m_intermediate == 0) {
        switch (final) {
        case 'J':
            return count == 1 && m_values[0] == 3 ? Event::ClearScrollback : Event::None;
        case 'm':
            if (count > 0 && count <= EngineParameters &&
                (m_values[count - 1] == 38 || m_values[count - 1] == 48))
                m_rewrite = m_rewrite || bareColour(0, count) >= 0;
            return sgrConceal();
        case 'b':
            return Event::Repeat;
        case 'r':
            return Event::ScrollRegion;
        case 'h':
        case 'l':
            return finishModes(final == 'h');
        case 's':
            // SCOSC, as xterm reads it while there are no left and right margins to set.
            return m_margins.leftRightMode ? Event::LeftRightMargins : Event::SaveCursor;
        case 'u':
            return Event::RestoreCursor;
        case 'A':
        case 'B':
            return m_margins.rowMargins() ? Event::CursorMove : Event::None;
        case 'E':
        case 'F':
            return m_margins.rowMargins() || m_margins.leftInset() ? Event::CursorMove : Event::None;
        case 'C':
        case 'D':
            return m_margins.columnMargins() ? Event::CursorMove : Event::None;
        case 'G':
        case '`':
            // CHA and HPA count from the left margin in origin mode, in xterm.
            return (m_originMode && m_margins.leftInset()) || m_margins.columnMargins() ? Event::CursorMove
                                                                                        : Event::None;
        case 'H':
        case 'f':
        case 'd':
            // Any of them ends a wrap pending at the right margin, which only the emulator knows.
            return m_margins.columnMargins() ? Event::CursorMove : Event::None;
        case 'L':
        case 'M':
            return Event::LineEdit;
        case '@':
        case 'P':
            return m_margins.rowMargins() || m_margins.leftRightMode ? Event::CharacterEdit : Event::None;
        case 'I':
            return m_margins.columnMargins() ? Event::Tab : Event::None;
        case 'n':
            return count <= 1 && m_values[0] == 6 ? Event::CursorReport : Event::None;
        default:
            return Event::None;
        }
    }
    if (m_leader == '?' && m_intermediate == 0 && final == 'n' && count <= 1 && m_values[0] == 6 &&
        !m_extraLeader)
        return Event::CursorReport;
    // The engine ignores a sequence with more than one leader or intermediate byte, as xterm does; one
    // that would need a rewrite must not become a sequence it acts on.
    if (m_extraLeader || m_intermediateCount > 1)
        return needsRewrite() ? Event::Dropped : Event::None;
    if (m_leader == '?' && m_intermediate == 0 && (final == 'h' || final == 'l'))
        return finishModes(final == 'h');
    if (m_leader == '?' && m_intermediate == '$' && final == 'p' && count == 1 &&
        (m_values[0] == 2026 || m_values[0] == 9))
        return Event::ModeQuery;
    if (m_leader == 0 && m_intermediate == '!' && final == 'p')
        return reset(true);
    return Event::None;
}

TerminalStreamScanner::Event TerminalStreamScanner::finishModes(bool set) {
    // A list comes back one mode at a time, rewritten (see appendRewritten), so that every mode acts in
    // its turn.
    if (parameterCount() > 1)
        return Event::ModeList;
    const int mode = parameter(0);
    m_modeSet = set;
    if (m_leader == 0) {
        if (mode == 20)
            m_newlineMode = set;
        if (mode != 4)
            return Event::None;
        m_insertMode = set;
        return Event::InsertMode;
    }
    switch (mode) {
    case 6:
        m_originMode = set;
        return Event::None;
    case 7:
        return Event::Autowrap;
    case 9:
        return Event::X10Mouse;
    case 69:
        return Event::LeftRightMode;
    case 2026:
        return set ? Event::SynchronizedBegin : Event::SynchronizedEnd;
    case 1048:
    case 1049:
        return set ? Event::SaveCursor : Event::RestoreCursor;
    default:
        return Event::None;
    }
}

TerminalStreamScanner::Event TerminalStreamScanner::sgrConceal() {
    const bool before = m_concealed;
    const int count = m_count >= MaxParameters ? MaxParameters : m_count + 1;
    for (int index = 0; index < count; ++index) {
        if (m_isSub[index] && index > 0)
            continue;
        const int value = m_values[index];
        if (value == 0 || value == 28)
            m_concealed = false;
        else if (value == 8)
            m_concealed = true;
        else if ((value == 38 || value == 48 || value == 58) && index + 1 < count && !m_isSub[index + 1])
            index += m_values[index + 1] == 5 ? 2 : m_values[index + 1] == 2 ? 4 : 0;
    }
    return m_concealed == before ? Event::None : Event::ConcealChanged;
}

TerminalStreamScanner::Event TerminalStreamScanner::finishDeviceControl() const {
    // DECRQSS: the engine answers these settings; for any other its answer goes through a malformed
    // format string.
    if (!m_deviceControl || m_requestLength < 2 || m_request[0] != '$' || m_request[1] != 'q')
        return Event::None;
    const QByteArrayView setting(m_request + 2, std::min(m_requestLength, int(sizeof m_request)) - 2);
    const bool known =
        m_requestLength <= 4 && !m_dropping &&
        (setting == "m" || setting == "r" || setting == "s" || setting == " q" || setting == "\"q");
    return known ? Event::None : Event::InvalidRequest;
}

TerminalStreamScanner::Event TerminalStreamScanner::finishOsc() {
    if (m_oscOverflow)
        return Event::None;
    const qsizetype separator = m_osc.indexOf(';');
    const QByteArray command = separator < 0 ? m_osc : m_osc.left(separator);
    if (separator < 0)
        return Event::None;
    m_payload = m_osc.mid(separator + 1);
    if (command == "0" || command == "2")
        return Event::Title;
    if (command == "7")
        return Event::Directory;
    if (command == "8")
        return Event::Hyperlink;
    if (command == "52")
        return Event::Clipboard;
    return Event::None;
}

} // namespace kestrum
