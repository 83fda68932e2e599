#pragma once

class QWindow;

namespace kestrum::platform {

// Asks the window manager for a title bar with a close button only: no minimise and no maximise (a
// window of a fixed size cannot be resized either). On X11 this is the Motif hints' functions and
// decorations both, which window managers such as openbox read; elsewhere nothing is asked.
void offerCloseOnly(QWindow& window);

} // namespace kestrum::platform
