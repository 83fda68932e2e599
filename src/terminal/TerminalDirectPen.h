#pragma once

#include <cstddef>

namespace kestrum {

// A plain SGR as the fast text path reads it, to apply it without the engine: ESC [ with decimal
// parameters separated by ';' and the final 'm'.
struct TerminalDirectPen {
    // Parameters kept, as the engine keeps them; a longer sequence is the engine's.
    static constexpr int MaxParameters = 16;

    // Each parameter as the engine reads it; -1 when missing.
    int values[MaxParameters];
    int count = 0;

    // Reads the sequence at the start of data, whole: its length, or 0 for anything else (sub-parameters,
    // leaders, more parameters than kept, a sequence cut by the end of the data).
    size_t read(const char* data, size_t size);
    // Whether every parameter is one whose effect does not depend on the pen before it: the set the engine
    // handles, without fonts (kept only by the engine), conceal (followed by the stream scan) and colour
    // forms with missing or out-of-range parts.
    bool isDirect() const;
};

} // namespace kestrum
