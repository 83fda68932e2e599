#pragma once

#include <QColor>
#include <QPalette>

namespace kestrum {

// The window's fixed palette. It never follows the desktop's appearance: the window is always dark.
// Each colour is made once, on first use.
class KestrumTheme {
public:
    KestrumTheme() = delete;

    static const QColor& graphite();
    static const QColor& warmPaper();
    static const QColor& signalOrange();
    static const QColor& worktreeTeal();
    static const QColor& waitingAmber();
    static const QColor& errorCoral();
    static const QColor& mutedSteel();
    static const QColor& appBackground();
    static const QColor& sidebarBackground();
    static const QColor& panelBackground();
    static const QColor& elevatedBackground();
    static const QColor& terminalBackground();
    // White at 0.09: hairlines and card strokes.
    static const QColor& border();

    // `color` at `opacity` times its own alpha.
    static QColor withOpacity(const QColor& color, qreal opacity);

    // The dark palette built from the colours above.
    static QPalette palette();
    // The Fusion-based application style and the palette, for the whole application; call once
    // before the first widget is made.
    static void apply();
};

} // namespace kestrum
