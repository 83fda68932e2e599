#include "TerminalStreamScanner.h"

#include <cstring>

namespace kestrum {

namespace {
constexpr char Esc = 0x1b;
constexpr char Bel = 0x07;
constexpr char Can = 0x18;
constexpr char Sub = 0x1a;
} // namespace

void TerminalStreamScanner::beginChunk() {
    m_sequenceStart = -1;
}

void TerminalStreamScanner::startSequence(std::ptrdiff_t at) {
    m_state = State::Escape;
    m_sequenceStart = at;
    ++m_sequenceNumber;
}

TerminalStreamScanner::Event TerminalStreamScanner::next(const char* data, size_t size, size_t& offset) {
    size_t i = offset;
    while (i < size) {
        if (m_state == State::Ground) {
            const void* found = std::memchr(data + i, Esc, size - i);
            if (!found) {
                i = size;
                break;
            }
            i = size_t(static_cast<const char*>(found) - data);
            startSequence(std::ptrdiff_t(i));
            ++i;
            continue;
        }
        const char c = data[i];
        switch (m_state) {
        case State::Ground:
            break;
        case State::Escape:
            ++i;
            if (c == '[') {
                m_state = State::Csi;
                m_leader = 0;
                m_intermediate = 0;
                m_count = 0;
                m_haveDigits = false;
                m_values[0] = 0;
                m_isSub[0] = false;
            } else if (c == ']') {
                m_state = State::Osc;
                m_osc.clear();
                m_oscLimit = PayloadLimit + 8;
                m_oscOverflow = false;
            } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
                m_state = State::String;
            } else if (c >= 0x20 && c <= 0x2f) {
                m_state = State::EscapeIntermediate;
            } else if (c == Esc) {
                startSequence(std::ptrdiff_t(i - 1));
            } else if (c == Can || c == Sub) {
                m_state = State::Ground;
            } else if (c >= 0x30) {
                m_state = State::Ground;
                if (c == '=' || c == '>')
                    m_applicationKeypad = c == '=';
                if (c == 'c') {
                    m_concealed = false;
                    m_applicationKeypad = false;
                    offset = i;
                    return Event::Reset;
                }
            }
            break;
        case State::EscapeIntermediate:
            ++i;
            if (c == Esc)
                startSequence(std::ptrdiff_t(i - 1));
            else if (c == Can || c == Sub || (c >= 0x30 && c <= 0x7e))
                m_state = State::Ground;
            break;
        case State::Csi: {
            // Parameters come in runs (every colour change has several): read them in one go with the
            // current value in a register. Past the last slot, digits go to a value that is never kept.
            int count = m_count;
            int value = count < MaxParameters ? m_values[count] : 0;
            bool digits = m_haveDigits;
            for (; i < size; ++i) {
                const char p = data[i];
                if (p >= '0' && p <= '9') {
                    if (value < 100000)
                        value = value * 10 + (p - '0');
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
                digits = true;
            }
            if (count < MaxParameters)
                m_values[count] = value;
            m_count = count;
            m_haveDigits = digits;
            if (i == size)
                break;
            const char b = data[i];
            ++i;
            if (b >= 0x3c && b <= 0x3f) {
                m_leader = b;
            } else if (b >= 0x20 && b <= 0x2f) {
                m_intermediate = b;
            } else if (b >= 0x40 && b <= 0x7e) {
                m_state = State::Ground;
                const Event event = finishCsi(b);
                if (event != Event::None) {
                    offset = i;
                    return event;
                }
            } else if (b == Esc) {
                startSequence(std::ptrdiff_t(i - 1));
            } else if (b == Can || b == Sub) {
                m_state = State::Ground;
            }
            break;
        }
        case State::Osc:
            ++i;
            if (c == Bel) {
                m_state = State::Ground;
                const Event event = finishOsc();
                if (event != Event::None) {
                    offset = i;
                    return event;
                }
            } else if (c == Esc) {
                m_state = State::OscEscape;
            } else if (c == Can || c == Sub) {
                m_state = State::Ground;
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
            if (c == '\\') {
                ++i;
                m_state = State::Ground;
                const Event event = finishOsc();
                if (event != Event::None) {
                    offset = i;
                    return event;
                }
            } else {
                // Any other escape ends the string unfinished and begins a new sequence.
                startSequence(i > 0 ? std::ptrdiff_t(i - 1) : -1);
            }
            break;
        case State::String:
            ++i;
            if (c == Esc)
                m_state = State::StringEscape;
            else if (c == Can || c == Sub)
                m_state = State::Ground;
            break;
        case State::StringEscape:
            if (c == '\\') {
                ++i;
                m_state = State::Ground;
            } else {
                startSequence(i > 0 ? std::ptrdiff_t(i - 1) : -1);
            }
            break;
        }
    }
    offset = size;
    return Event::None;
}

TerminalStreamScanner::Event TerminalStreamScanner::finishCsi(char final) {
    const int count = m_count >= MaxParameters ? MaxParameters : m_count + (m_haveDigits ? 1 : 0);
    if (m_leader == 0 && m_intermediate == 0) {
        if (final == 'J' && count == 1 && m_values[0] == 3)
            return Event::ClearScrollback;
        if (final == 'm')
            return sgrConceal();
        return Event::None;
    }
    if (m_leader == '?' && m_intermediate == 0 && (final == 'h' || final == 'l')) {
        for (int index = 0; index < count; ++index) {
            if (!m_isSub[index] && m_values[index] == 2026)
                return final == 'h' ? Event::SynchronizedBegin : Event::SynchronizedEnd;
        }
        return Event::None;
    }
    if (m_leader == '?' && m_intermediate == '$' && final == 'p' && count == 1 && m_values[0] == 2026)
        return Event::SynchronizedQuery;
    if (m_leader == 0 && m_intermediate == '!' && final == 'p') {
        m_concealed = false;
        return Event::Reset;
    }
    return Event::None;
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
