#pragma once

class QKeyEvent;

namespace kestrum {

// Whether NumLock was on for a key event: the X11 and Wayland key state carries it as Mod2.
bool isNumLockOn(const QKeyEvent& event);

} // namespace kestrum
