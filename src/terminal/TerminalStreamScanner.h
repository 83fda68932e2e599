#pragma once

#include "TerminalMargins.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace kestrum {

// Follows the escape sequences of a child's output alongside the emulator, with its state kept across
// chunks however the reads split them, and picks out what the emulator engine gets wrong or lacks:
// window title and working-directory strings, clearing the scroll-back, synchronized output, conceal,
// repeat, cursor save and restore, scroll regions, mode lists, status requests, and control sequences
// whose parameters would overrun the engine's storage, and the cursor moves that margins bound in xterm
// but not in the engine. Its grammar follows the engine's, so that every sequence the engine starts it
// sees too.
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
        ModeQuery,         // DECRQM for a mode the engine does not know: CSI ? 2026 $ p, CSI ? 9 $ p
        ConcealChanged,    // SGR 8 / 28 / reset, only when the state changes; see concealed()
        InsertMode,        // IRM set or reset; see insertMode()
        Reset,             // RIS or DECSTR; softReset() tells which
        Repeat,            // REP; parameter(0) is the count, followsText() whether it acts
        SaveCursor,        // DECSC, CSI ? 1048 h, CSI ? 1049 h, and SCOSC (CSI s without DECLRMM)
        RestoreCursor,     // DECRC, CSI ? 1048 l, CSI ? 1049 l, SCORC (CSI u); isCsi() and finalByte() tell
        ScrollRegion,      // DECSTBM; parameter(0) top, parameter(1) bottom
        LeftRightMargins,  // DECSLRM (CSI s with DECLRMM); parameter(0) left, parameter(1) right
        LeftRightMode,     // DECLRMM set or reset; see modeSet()
        CursorMove,        // CUU, CUD, CNL, CPL, CUF or CUB while margins may bound it (see margins());
                           // finalByte() tells which, parameter(0) the count
        CarriageReturn,    // CR in the ground state, while a left margin stands
        Backspace,         // BS in the ground state, while a left margin stands
        LineFeed,          // LF, VT, FF in the ground state, IND or NEL, while left and right margins
                           // stand; finalByte() tells which
        ReverseIndex,      // RI, while left and right margins stand
        Tab,               // HT in the ground state or CHT, while left and right margins stand; isCsi()
                           // tells which, parameter(0) the count of a CHT
        CharacterEdit,     // ICH or DCH while a scroll region or DECLRMM stands; finalByte() tells which
        CursorReport,      // CPR or DECXCPR request (CSI 6 n, CSI ? 6 n); leader() tells which
        Autowrap,          // DECAWM set or reset; see modeSet()
        LineEdit,          // IL or DL
        X10Mouse,          // X10 mouse reports (mode 9) set or reset; see modeSet()
        ModeList,          // SM, RM, DECSET or DECRST with several modes; appendRewritten() splits it
        InvalidRequest,    // DECRQSS for a setting the engine does not report
        ScreenAlignment,   // DECALN
        Rewrite,           // a control sequence the engine must get rewritten; appendRewritten() gives it
        Dropped,           // a sequence cut short, or too long, that the engine must never see
    };

    static constexpr int PayloadLimit = 4096;
    // Parameters (sub-parameters included) kept per control sequence, and the largest value, as xterm.
    static constexpr int MaxParameters = 30;
    static constexpr int MaxValue = 65535;
    // Parameters the engine can hold in one control sequence; more overrun its storage.
    static constexpr int EngineParameters = 16;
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

    // The control sequence just scanned: whether it needs a rewrite for the engine (too many parameters
    // or too large values), its parameters (missing ones read as 0) and that rewrite, split where the
    // engine's storage requires. A sequence can be forced through the rewrite once its bytes are gone.
    bool needsRewrite() const {
        return m_rewrite || m_count >= EngineParameters || m_forceRewrite || m_dropping;
    }
    void forceRewrite() { m_forceRewrite = true; }
    // A sequence other than a control sequence can be dropped whole once its bytes are gone: its end is
    // then reported (Event::Dropped unless it makes an event of its own; lastDropped() tells).
    void dropSequence() { m_dropping = true; }
    bool lastDropped() const { return m_lastDropped; }
    bool inControlSequence() const { return m_state == State::Csi; }
    bool isCsi() const { return m_lastWasCsi; }
    // Whether the sequence just scanned came right after a graphic character.
    bool followsText() const { return m_followsText; }
    bool softReset() const { return m_softReset; }
    // The final and leader bytes of the sequence just scanned.
    char finalByte() const { return m_final; }
    char leader() const { return m_leader; }
    // Whether the single mode just scanned was set (rather than reset).
    bool modeSet() const { return m_modeSet; }
    int parameterCount() const {
        return m_count >= MaxParameters ? MaxParameters : m_count + (m_haveDigits ? 1 : 0);
    }
    int parameter(int index) const;
    void appendRewritten(QByteArray& out) const;

    bool concealed() const { return m_concealed; }
    // DECKPAM / DECKPNM, which the engine keeps to itself.
    bool applicationKeypad() const { return m_applicationKeypad; }
    void setConcealed(bool concealed) { m_concealed = concealed; }
    // IRM and DECOM as the child last set them.
    bool insertMode() const { return m_insertMode; }
    bool originMode() const { return m_originMode; }
    void setOriginMode(bool on) { m_originMode = on; }
    // LNM as the child last set it: LF, VT and FF then return as CR does.
    bool newlineMode() const { return m_newlineMode; }
    // DECLRMM as the engine has it: CSI s then sets the left and right margins rather than saving the
    // cursor.
    bool leftRightMode() const { return m_margins.leftRightMode; }
    // The margins that stand, DECLRMM with them, as far as the engine has read: the emulator keeps them up
    // to date at each event (the scan stops at every one that changes them).
    TerminalMargins& margins() { return m_margins; }
    const TerminalMargins& margins() const { return m_margins; }

private:
    enum class State { Ground, Escape, EscapeIntermediate, Csi, Osc, OscEscape, String, StringEscape };

    void startSequence(std::ptrdiff_t at);
    void restartSequence(std::ptrdiff_t at);
    void startString(bool deviceControl) {
        m_state = State::String;
        m_deviceControl = deviceControl;
        // The engine reads no SOS, PM or APC: it would print their text. They go unseen, as in xterm.
        m_dropping = !deviceControl;
        m_requestLength = 0;
    }
    void startCsi() {
        m_state = State::Csi;
        m_leader = 0;
        m_extraLeader = false;
        m_intermediate = 0;
        m_intermediateCount = 0;
        m_count = 0;
        m_haveDigits = false;
        m_rewrite = false;
        m_forceRewrite = false;
        m_values[0] = 0;
        m_isSub[0] = false;
    }
    Event marginControl(char control) const;
    bool leaveDropped(size_t end, size_t& offset);
    Event endString(Event event, size_t end, size_t& offset);
    Event finishCsi(char final);
    Event finishModes(bool set);
    Event finishOsc();
    Event finishDeviceControl() const;
    Event sgrConceal();
    int bareColour(int first, int end) const;
    Event reset(bool soft);

    State m_state = State::Ground;
    std::ptrdiff_t m_sequenceStart = -1;
    uint64_t m_sequenceNumber = 0;
    // CSI being collected: past the last slot, further parameters are read and dropped.
    char m_escapeIntermediate = 0; // of an escape sequence: its only one so far, or 0
    char m_leader = 0;
    bool m_extraLeader = false; // a second leader byte
    char m_intermediate = 0;
    char m_intermediates[2] = {};
    int m_intermediateCount = 0;
    char m_final = 0;
    int m_count = 0;
    int m_values[MaxParameters + 1] = {};
    bool m_isSub[MaxParameters + 1] = {};
    bool m_rewrite = false;    // a value past MaxValue
    bool m_haveDigits = false; // any digit or separator
    bool m_forceRewrite = false;
    bool m_dropping = false;
    bool m_lastDropped = false;
    bool m_lastWasCsi = false;
    // Whether the bytes of the current run of text end in a graphic character (none in a new run).
    bool m_textBefore = false;
    bool m_followsText = false;
    bool m_softReset = false;
    bool m_insertMode = false;
    bool m_originMode = false;
    bool m_newlineMode = false;
    bool m_modeSet = false;
    TerminalMargins m_margins;
    // Where the escape that may end a string stands in the current chunk (-1 in an earlier one).
    std::ptrdiff_t m_escapeAt = -1;
    // OSC being collected
    QByteArray m_osc;
    qsizetype m_oscLimit = PayloadLimit + 8;
    bool m_oscOverflow = false;
    QByteArray m_payload;
    // DCS being collected: the start of its text as the engine keeps it, and its length.
    bool m_deviceControl = false;
    char m_request[8] = {};
    int m_requestLength = 0;
    bool m_concealed = false;
    bool m_applicationKeypad = false;
};

} // namespace kestrum
