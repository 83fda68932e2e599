/*
 * Defines the fixed colours as function-local statics, each built on its first call, derives the
 * border colour from white by opacity, and assembles the colours into a palette. apply installs
 * the proxy style and that palette for the whole application.
 */
#include "views/kit/KestrumTheme.h"

#include "views/kit/KestrumStyle.h"

#include <QApplication>

namespace kestrum {

namespace {

QColor rgb(int red, int green, int blue) {
    return QColor::fromRgb(red, green, blue);
}

} // namespace

const QColor& KestrumTheme::graphite() {
    static const QColor color = rgb(21, 24, 30);
    return color;
}

const QColor& KestrumTheme::warmPaper() {
    static const QColor color = rgb(245, 243, 238);
    return color;
}

const QColor& KestrumTheme::signalOrange() {
    static const QColor color = rgb(255, 107, 53);
    return color;
}

const QColor& KestrumTheme::worktreeTeal() {
    static const QColor color = rgb(32, 184, 166);
    return color;
}

const QColor& KestrumTheme::waitingAmber() {
    static const QColor color = rgb(242, 184, 75);
    return color;
}

const QColor& KestrumTheme::errorCoral() {
    static const QColor color = rgb(232, 93, 117);
    return color;
}

const QColor& KestrumTheme::mutedSteel() {
    static const QColor color = rgb(126, 135, 150);
    return color;
}

const QColor& KestrumTheme::appBackground() {
    static const QColor color = rgb(10, 15, 21);
    return color;
}

const QColor& KestrumTheme::sidebarBackground() {
    static const QColor color = rgb(13, 19, 26);
    return color;
}

const QColor& KestrumTheme::panelBackground() {
    static const QColor color = rgb(15, 22, 30);
    return color;
}

const QColor& KestrumTheme::elevatedBackground() {
    static const QColor color = rgb(20, 28, 37);
    return color;
}

const QColor& KestrumTheme::terminalBackground() {
    static const QColor color = rgb(6, 11, 16);
    return color;
}

const QColor& KestrumTheme::border() {
    // Built through withOpacity, so white's full alpha times 0.09 gives 0.09.
    static const QColor color = withOpacity(Qt::white, 0.09);
    return color;
}

QColor KestrumTheme::withOpacity(const QColor& color, qreal opacity) {
    QColor result = color;
    // Multiplies rather than replaces the alpha: a colour already at 0.5 with opacity 0.5 ends at
    // 0.25.
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

QPalette KestrumTheme::palette() {
    // Button and window colours first, so the derived shades (light, mid, dark, shadow) are dark too.
    QPalette palette(elevatedBackground(), appBackground());
    palette.setColor(QPalette::Window, appBackground());
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::ToolTipText, QPalette::HighlightedText})
        palette.setColor(role, warmPaper());
    // Base, behind text fields and lists, takes the terminal's near-black rather than the window
    // colour.
    palette.setColor(QPalette::Base, terminalBackground());
    for (QPalette::ColorRole role : {QPalette::AlternateBase, QPalette::Button, QPalette::ToolTipBase})
        palette.setColor(role, elevatedBackground());
    palette.setColor(QPalette::Highlight, signalOrange());
    palette.setColor(QPalette::PlaceholderText, mutedSteel());
    // Set last, so the disabled group overrides the warm paper given to these roles in every group
    // above.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, mutedSteel());
    return palette;
}

void KestrumTheme::apply() {
    // Style first: switching the application style resets the palette, so the palette is set after
    // it.
    QApplication::setStyle(new KestrumStyle);
    QApplication::setPalette(palette());
}

} // namespace kestrum
