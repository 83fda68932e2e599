// The terminal's fast text path against the engine alone: the same bytes through the emulator with the
// fast path on and off, in reads of 1, 3 and 4,096 bytes, must leave the same screen, scroll-back,
// cursor, modes and answers after every read (see tests/support/TerminalFastPathCheck.h).

#include "support/TerminalFastPathCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using kestrum::terminaltest::FastPathCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The size comes from the end of the input, so that the stream keeps the dictionary's pieces whole.
    const int rows = input.ConsumeIntegralInRange(1, 12);
    const int columns = input.ConsumeIntegralInRange(2, 40);
    const std::string stream = input.ConsumeRemainingBytesAsString();
    const QByteArrayView bytes(stream.data(), qsizetype(stream.size()));
    for (const qsizetype read : {qsizetype(1), qsizetype(3), qsizetype(4096)}) {
        FastPathCheck check(rows, columns);
        std::string found;
        for (qsizetype offset = 0; offset < bytes.size() && found.empty(); offset += read)
            found = check.feed(bytes.sliced(offset, std::min(read, bytes.size() - offset)));
        if (found.empty())
            found = check.probe();
        if (!found.empty()) {
            std::fprintf(stderr, "the fast path differs from the engine (screen %dx%d, reads of %d):\n%s\n",
                         rows, columns, int(read), found.c_str());
            std::abort();
        }
    }
    return 0;
}
