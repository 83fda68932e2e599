/*
 * Derives fonts from two bases, the application font and the terminal's default font, by forcing a
 * pixel size and weight and clearing italic.
 */
#include "views/kit/KestrumFonts.h"

#include "terminal/TerminalView.h"

#include <QGuiApplication>

namespace kestrum {

namespace {

QFont sized(QFont font, int pixelSize, QFont::Weight weight) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setItalic(false);
    return font;
}

} // namespace

QFont KestrumFonts::system(int pixelSize, QFont::Weight weight) {
    return sized(QGuiApplication::font(), pixelSize, weight);
}

QFont KestrumFonts::monospaced(int pixelSize, QFont::Weight weight) {
    // Read once, on the first call.
    static const QFont base = TerminalView::defaultFont();
    return sized(base, pixelSize, weight);
}

} // namespace kestrum
