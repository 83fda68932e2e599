#pragma once

#include <QFont>

namespace kestrum {

// The window's two type families at a size in pixels (the design's points): the application font,
// and the monospaced font of the terminal (JetBrains Mono when installed).
class KestrumFonts {
public:
    KestrumFonts() = delete;

    static QFont system(int pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont monospaced(int pixelSize, QFont::Weight weight = QFont::Normal);
};

} // namespace kestrum
