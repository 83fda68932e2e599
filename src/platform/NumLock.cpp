/*
 * Reads the NumLock bit from the event's native modifier state.
 */
#include "platform/NumLock.h"

#include <QKeyEvent>

namespace kestrum {

namespace {

constexpr quint32 NumLockMask = 0x10; // Mod2

} // namespace

bool isNumLockOn(const QKeyEvent& event) {
    return event.nativeModifiers() & NumLockMask;
}

} // namespace kestrum
