#pragma once

#include "TerminalCell.h"

#include <QRgb>

#include <array>

namespace kestrum {

// xterm's 256 colours: the 16 system colours, the 6x6x6 cube and the grey ramp.
const std::array<QRgb, 256>& xtermPalette();

inline QRgb resolveColor(TerminalColor color, QRgb defaultColor) {
    switch (color.kind()) {
    case TerminalColor::Indexed:
        return xtermPalette()[color.index()];
    case TerminalColor::Rgb:
        return qRgb(color.red(), color.green(), color.blue());
    default:
        return defaultColor;
    }
}

} // namespace kestrum
