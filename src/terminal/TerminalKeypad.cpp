/*
 * Looks up a keypad key's character and application-mode final in keypadKey, and xtermKeypadBytes
 * builds the bytes to send from them.
 */
#include "TerminalKeypad.h"

namespace kestrum {

namespace {

struct KeypadKey {
    char character;
    char final; // in application keypad mode
};

std::optional<KeypadKey> keypadKey(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return KeypadKey{char('0' + key - Qt::Key_0), char('p' + key - Qt::Key_0)};
    switch (key) {
    case Qt::Key_Period:
        return KeypadKey{'.', 'n'};
    case Qt::Key_Comma:
        return KeypadKey{',', 'l'};
    case Qt::Key_Plus:
        return KeypadKey{'+', 'k'};
    case Qt::Key_Minus:
        return KeypadKey{'-', 'm'};
    case Qt::Key_Asterisk:
        return KeypadKey{'*', 'j'};
    case Qt::Key_Slash:
        return KeypadKey{'/', 'o'};
    case Qt::Key_Equal:
        return KeypadKey{'=', 'X'};
    case Qt::Key_Enter:
        return KeypadKey{'\r', 'M'};
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QByteArray> xtermKeypadBytes(int key, Qt::KeyboardModifiers modifiers, bool numLock,
                                           bool applicationKeypad) {
    const std::optional<KeypadKey> keypad = keypadKey(key);
    if (!keypad)
        return std::nullopt;
    // With NumLock on, or outside application keypad mode, every modifier is ignored and only the
    // character is sent.
    if (!applicationKeypad || numLock)
        return QByteArray(1, keypad->character);
    // xterm's parameter is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl. Ctrl+Shift gives 6, sent
    // as ESC O 6 and the final. With no modifiers the parameter is 1 and is left out.
    const int parameter = 1 + ((modifiers & Qt::ShiftModifier) ? 1 : 0) +
                          ((modifiers & Qt::AltModifier) ? 2 : 0) +
                          ((modifiers & Qt::ControlModifier) ? 4 : 0);
    QByteArray bytes("\x1bO");
    if (parameter > 1)
        bytes += QByteArray::number(parameter);
    return bytes.append(keypad->final);
}

} // namespace kestrum
