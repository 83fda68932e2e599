#pragma once

#include <QByteArray>
#include <Qt>

#include <optional>

namespace kestrum {

// What xterm sends for a keypad key that shows a character (digits, the decimal point, the operators,
// Enter): the character itself, whatever the modifiers (Enter as CR), except in application keypad mode
// with NumLock off, where it sends ESC O and the key's final, with xterm's modifier parameter between.
// Nothing for the keypad's editing keys: they send what the main ones send.
std::optional<QByteArray> xtermKeypadBytes(int key, Qt::KeyboardModifiers modifiers, bool numLock,
                                           bool applicationKeypad);

} // namespace kestrum
