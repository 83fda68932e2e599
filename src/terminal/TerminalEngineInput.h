#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrum {

// Follows the bytes exactly as the engine (libvterm 0.1.4) is given them, with the engine's own parser
// grammar, to tell where a run of printable ASCII would be printed as plain text: the parser in its
// ground state, G0 (or the shifted-in set) plain ASCII with no single shift pending, no insert mode, no
// left and right margins, no origin mode and an unprotected pen. Such runs can go straight into the grid. It
// errs only towards "not plain": modes it cannot be sure of keep their last unsafe value.
class TerminalEngineInput {
public:
    // Whether the parser stands in its ground state.
    bool ground() const { return m_state == State::Ground && !m_escape; }
    // Whether text printed now would be plain ASCII in plain cells.
    bool plain() const {
        return m_charsets[m_shift] && !m_singleShift && !m_insertMode && !m_leftRightMargins &&
               !m_protected && !m_originMode;
    }
    // Whether GL holds ASCII designated by name (ESC ( B) rather than the UTF-8 the engine starts with:
    // the engine then decodes ASCII apart from what follows it in a write, so a combining mark joins a
    // character only when the write began before that character.
    bool asciiDesignated() const { return m_designatedAscii[m_shift]; }
    // Whether origin mode may be on: the engine then bounds the cursor to the margins after every
    // control sequence, an SGR too.
    bool originMode() const { return m_originMode; }
    // The set the engine holds in G0-G3: the final byte of its designation ('B', '0' or 'A', the ones it
    // knows), or 0 for the UTF-8 it starts with; and the set shifted into GL.
    char designation(int set) const { return m_designation[set]; }
    int shift() const { return m_shift; }
    // DECAWM as the engine has it.
    bool autowrap() const { return m_autowrap; }
    // Whether a control that ends a wrap pending at the cursor went by since the last call (see
    // endsPendingWrap), and clears that.
    bool takeWrapEnded() {
        const bool ended = m_wrapEnded;
        m_wrapEnded = false;
        return ended;
    }

    // Moves through bytes the engine is given. Printable text in the ground state changes nothing and
    // may be skipped (see plainRunLength).
    void advance(const char* data, size_t size) {
        for (size_t index = 0; index < size; ++index)
            step(static_cast<unsigned char>(data[index]));
    }
    void step(unsigned char byte);
    // Steps through a sequence until the parser is back in its ground state or the data ends; returns
    // the bytes taken.
    size_t finishSequence(const char* data, size_t size);
    // A run of printable ASCII in the ground state: only ends a pending single shift.
    void printed() { m_singleShift = 0; }

    // Length of the run of printable ASCII (0x20 to 0x7e) at the start of data.
    static size_t plainRunLength(const char* data, size_t size);

private:
    enum class State : uint8_t { Ground, CsiLeader, CsiArguments, CsiIntermediate, String };

    void escapeFinal(unsigned char byte);
    bool endsPendingWrap(unsigned char final) const;
    bool takesSingleShift(unsigned char byte) const;
    void controlSequence(unsigned char final);
    void reset();

    State m_state = State::Ground;
    bool m_escape = false;
    char m_escapeIntermediate = 0;
    // The control sequence being read: what telling the modes apart needs.
    char m_leader = 0;
    char m_intermediate = 0;
    int m_first = 0;            // the first parameter
    bool m_inFirst = true;      // still reading it
    bool m_hasInsert = false;   // some parameter is 4
    bool m_hasMargins = false;  // some parameter is 69
    bool m_hasOrigin = false;   // some parameter is 6
    bool m_hasAutowrap = false; // some parameter is 7
    int m_value = 0;

    bool m_charsets[4] = {true, true, true, true}; // G0-G3 hold plain ASCII
    bool m_designatedAscii[4] = {};                // ... designated by name
    // A set designated by name decodes one byte at a time (a table); the engine's reset leaves UTF-8 in
    // all four, and a name it does not know leaves the set as it was.
    bool m_table[4] = {};
    char m_designation[4] = {};
    uint8_t m_shift = 0;       // the set shifted into GL
    uint8_t m_singleShift = 0; // the set of a pending single shift (2 or 3), or 0
    bool m_insertMode = false;
    bool m_leftRightMargins = false;
    bool m_originMode = false;
    bool m_protected = false;
    bool m_autowrap = true;
    bool m_wrapEnded = false;
};

} // namespace kestrum
