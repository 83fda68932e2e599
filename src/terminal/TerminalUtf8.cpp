#include "TerminalUtf8.h"

#include <cstdint>
#include <cstring>

namespace kestrum {

// Bytes at the end that start a UTF-8 character without finishing it.
size_t incompleteUtf8Character(const char* data, size_t size) {
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(data[size - back]);
        if ((byte & 0xc0) == 0x80)
            continue;
        if (byte < 0xc0 || byte >= 0xf8)
            return 0;
        const size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
        return length > back ? back : 0;
    }
    return 0;
}

// libvterm's UTF-8 decoder keeps an unfinished character across controls, escape sequences and writes,
// and then decodes more characters than its buffer holds; it takes C1 controls (U+0080 to U+009F) for
// characters of width -1, which move its cursor off the screen. C1 controls are dropped; a character cut
// by anything but its continuation bytes, and bytes no UTF-8 has, become one U+FFFD each, so the decoder
// never holds part of one. Returns whether anything changed (then out holds the result). An unfinished
// character at the very end stays: the caller keeps it back for the next write.
bool sanitizeUtf8ForEngine(const char* data, size_t size, QByteArray& out) {
    static constexpr char Replacement[] = "\xef\xbf\xbd";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t copied = 0;
    bool changed = false;
    const auto replace = [&](size_t from, size_t to, bool withReplacement) {
        if (!changed) {
            out.resize(0);
            changed = true;
        }
        out.append(data + copied, qsizetype(from - copied));
        if (withReplacement)
            out.append(Replacement, 3);
        copied = to;
    };
    size_t index = 0;
    while (index < size) {
        // Plain ASCII goes 32 bytes at a time.
        if (index + 32 <= size) {
            uint64_t words[4];
            std::memcpy(words, bytes + index, 32);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0) {
                index += 32;
                continue;
            }
        }
        const unsigned char byte = bytes[index];
        if (byte < 0xc0) {
            ++index; // ASCII, or a stray continuation byte the decoder replaces itself
            continue;
        }
        if (byte >= 0xf8) {
            replace(index, index + 1, true);
            ++index;
            continue;
        }
        const size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
        size_t end = index + 1;
        while (end < index + length && end < size && (bytes[end] & 0xc0) == 0x80)
            ++end;
        if (end == index + length) {
            if (byte == 0xc2 && bytes[index + 1] < 0xa0)
                replace(index, end, false);
        } else if (end < size) {
            replace(index, end, true);
        }
        index = end;
    }
    if (changed)
        out.append(data + copied, qsizetype(size - copied));
    return changed;
}

} // namespace kestrum
