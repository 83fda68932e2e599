/*
 * Builds xterm's 256-colour table on the first call and returns the same static table on every
 * later call.
 */
#include "TerminalPalette.h"

namespace kestrum {

const std::array<QRgb, 256>& xtermPalette() {
    static const std::array<QRgb, 256> palette = [] {
        std::array<QRgb, 256> colors{};
        const QRgb system[16] = {
            qRgb(0x00, 0x00, 0x00), qRgb(0xcd, 0x00, 0x00), qRgb(0x00, 0xcd, 0x00), qRgb(0xcd, 0xcd, 0x00),
            qRgb(0x00, 0x00, 0xee), qRgb(0xcd, 0x00, 0xcd), qRgb(0x00, 0xcd, 0xcd), qRgb(0xe5, 0xe5, 0xe5),
            qRgb(0x7f, 0x7f, 0x7f), qRgb(0xff, 0x00, 0x00), qRgb(0x00, 0xff, 0x00), qRgb(0xff, 0xff, 0x00),
            qRgb(0x5c, 0x5c, 0xff), qRgb(0xff, 0x00, 0xff), qRgb(0x00, 0xff, 0xff), qRgb(0xff, 0xff, 0xff),
        };
        for (int index = 0; index < 16; ++index)
            colors[size_t(index)] = system[index];
        const int levels[6] = {0, 95, 135, 175, 215, 255};
        // Index 16 + 36r + 6g + b takes its levels from r, g and b; for example, 67 = 16 + 36 + 12
        // + 3 gives (95, 135, 175).
        for (int index = 0; index < 216; ++index)
            colors[size_t(16 + index)] = qRgb(levels[index / 36], levels[(index / 6) % 6], levels[index % 6]);
        for (int index = 0; index < 24; ++index) {
            // The grey ramp runs from 8 at index 232 to 238 at index 255, in steps of 10.
            const int level = 8 + 10 * index;
            colors[size_t(232 + index)] = qRgb(level, level, level);
        }
        return colors;
    }();
    return palette;
}

} // namespace kestrum
