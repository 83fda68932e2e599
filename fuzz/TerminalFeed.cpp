// Feeds arbitrary bytes to the terminal emulator in arbitrary reads, at arbitrary screen sizes with
// resizes between reads, and checks the screen's own invariants after every step: the cursor inside the
// screen, every row as wide as the screen, every wide character whole.

#include "terminal/TerminalEmulator.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using kestrum::TerminalEmulator;

namespace {

struct Replies : TerminalEmulator::Client {
    size_t bytes = 0;
    void emulatorReply(QByteArrayView reply) override { bytes += size_t(reply.size()); }
};

void check(const TerminalEmulator& emulator) {
    if (const char* problem = emulator.brokenInvariant()) {
        std::fprintf(stderr, "broken invariant: %s (screen %dx%d, cursor %d,%d)\n", problem, emulator.columns(),
                     emulator.rows(), emulator.cursorColumn(), emulator.cursorRow());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    TerminalEmulator emulator(input.ConsumeIntegralInRange(1, 60), input.ConsumeIntegralInRange(1, 200), 64);
    Replies replies;
    emulator.setClient(&replies);
    while (input.remaining_bytes() > 0) {
        const uint8_t step = input.ConsumeIntegral<uint8_t>();
        if (step < 16) {
            emulator.resize(input.ConsumeIntegralInRange(1, 60), input.ConsumeIntegralInRange(1, 200));
        } else {
            const std::string chunk = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(1, 1024));
            emulator.feed(QByteArrayView(chunk.data(), qsizetype(chunk.size())));
        }
        check(emulator);
    }
    // Reading the text back walks every cell and cluster the feed left.
    for (int row = 0; row < emulator.rows(); ++row)
        emulator.rowText(row);
    const kestrum::TerminalGrid& grid = emulator.grid();
    for (int index = 0; index < grid.scrollbackCount(); ++index)
        emulator.lineText(grid.scrollbackLine(index));
    return 0;
}
