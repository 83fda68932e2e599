#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace kestrum {

// Follows the escape sequences of a child's output alongside the emulator, with its state kept across
// chunks however the reads split them, and picks out what the emulator engine gets wrong or lacks:
// window title and working-directory strings, clearing the scroll-back, synchronized output, conceal.
class TerminalStreamScanner {
public:
    enum class Event {
        None,
        Title,             // OSC 0 or 2; payload() holds the text
        Directory,         // OSC 7; payload() holds the text
        Hyperlink,         // OSC 8; payload() holds "parameters;target"
        Clipboard,         // OSC 52; payload() holds "selections;data"
        ClearScrollback,   // CSI 3 J
        SynchronizedBegin, // CSI ? 2026 h
        SynchronizedEnd,   // CSI ? 2026 l
        SynchronizedQuery, // CSI ? 2026 $ p
        ConcealChanged,    // SGR 8 / 28 / reset, only when the state changes; see concealed()
        Reset,             // RIS or DECSTR
    };

    static constexpr int PayloadLimit = 4096;
    // Clipboard writes carry base64 text: larger, but still bounded.
    static constexpr int ClipboardPayloadLimit = 1 << 20;

    // Call before scanning each new chunk.
    void beginChunk();
    // Scans data[offset, size) and stops right after the next sequence that makes an event (offset then
    // points past it), or at the end with Event::None.
    Event next(const char* data, size_t size, size_t& offset);

    // Whether the scan stands inside an escape sequence, where it began in the current chunk (-1 when it
    // began in an earlier chunk), and a number that changes with every new sequence.
    bool inSequence() const { return m_state != State::Ground; }
    std::ptrdiff_t sequenceStart() const { return m_sequenceStart; }
    uint64_t sequenceNumber() const { return m_sequenceNumber; }

    const QByteArray& payload() const { return m_payload; }
    bool concealed() const { return m_concealed; }
    // DECKPAM / DECKPNM, which the engine keeps to itself.
    bool applicationKeypad() const { return m_applicationKeypad; }
    void setConcealed(bool concealed) { m_concealed = concealed; }

private:
    enum class State { Ground, Escape, EscapeIntermediate, Csi, Osc, OscEscape, String, StringEscape };

    void startSequence(std::ptrdiff_t at);
    Event finishCsi(char final);
    Event finishOsc();
    Event sgrConceal();

    static constexpr int MaxParameters = 32;

    State m_state = State::Ground;
    std::ptrdiff_t m_sequenceStart = -1;
    uint64_t m_sequenceNumber = 0;
    // CSI being collected
    char m_leader = 0;
    char m_intermediate = 0;
    int m_count = 0;
    int m_values[MaxParameters] = {};
    bool m_isSub[MaxParameters] = {};
    bool m_haveDigits = false;
    // OSC being collected
    QByteArray m_osc;
    qsizetype m_oscLimit = PayloadLimit + 8;
    bool m_oscOverflow = false;
    QByteArray m_payload;
    bool m_concealed = false;
    bool m_applicationKeypad = false;
};

} // namespace kestrum
