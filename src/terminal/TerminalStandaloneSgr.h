#pragma once

#include <cstddef>

namespace kestrum {

// A plain SGR as the fast text path reads it, to apply it without the engine: ESC [ with decimal
// parameters separated by ';' and the final 'm'.
struct TerminalStandaloneSgr {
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
    bool standsAlone() const;
};

// Inline: the fast path reads every SGR between runs of text.
inline size_t TerminalStandaloneSgr::read(const char* data, size_t size) {
    count = 0;
    if (size < 3 || data[1] != '[')
        return 0;
    int value = -1;
    int digits = 0;
    for (size_t index = 2; index < size; ++index) {
        const char c = data[index];
        if (c >= '0' && c <= '9') {
            if (++digits > 5)
                return 0;
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            continue;
        }
        if (c != ';' && c != 'm')
            return 0;
        if (count == MaxParameters)
            return 0;
        values[count++] = value;
        value = -1;
        digits = 0;
        if (c == 'm')
            return index + 1;
    }
    return 0;
}

[[gnu::always_inline]] inline bool TerminalStandaloneSgr::standsAlone() const {
    for (int index = 0; index < count; ++index) {
        const int value = values[index];
        switch (value) {
        case -1:
        case 0:
        case 1:
        case 3:
        case 4:
        case 5:
        case 7:
        case 9:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 27:
        case 29:
        case 39:
        case 49:
            continue;
        case 38:
        case 48: {
            const int remaining = count - index - 1;
            const int* next = values + index + 1;
            if (remaining >= 2 && next[0] == 5 && next[1] >= 0 && next[1] <= 255) {
                index += 2;
                continue;
            }
            if (remaining >= 4 && next[0] == 2 && next[1] >= 0 && next[1] <= 255 && next[2] >= 0 &&
                next[2] <= 255 && next[3] >= 0 && next[3] <= 255) {
                index += 4;
                continue;
            }
            return false;
        }
        default:
            if ((value >= 30 && value <= 37) || (value >= 40 && value <= 47) ||
                (value >= 90 && value <= 97) || (value >= 100 && value <= 107))
                continue;
            return false;
        }
    }
    return true;
}

} // namespace kestrum
