/*
 * Turns a Qt key press into what the terminal child receives. encodeTerminalKey tries the rules in
 * a fixed order: the keypad through xtermKeypadBytes, then a few keys with fixed bytes, then the
 * cursor, editing and function keys handed to the engine as a VTermKey with modifiers, then Ctrl's
 * control characters, and last the event's text. Alt puts ESC first only on results built by
 * prefixed, not on the back-tab sequence, keypad bytes or engine encodings. Meta gives a None
 * result that leaves the key to the view, and so does a key that matches no rule and has no text.
 */
#include "TerminalKeyEncoding.h"

#include "TerminalKeypad.h"

#include <optional>

namespace kestrum {

namespace {

// Only Shift, Ctrl and Alt reach the engine; Meta and Keypad bits are dropped, so Ctrl+Alt gives
// VTERM_MOD_CTRL | VTERM_MOD_ALT.
VTermModifier vtermModifiers(Qt::KeyboardModifiers modifiers) {
    int result = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        result |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::ControlModifier)
        result |= VTERM_MOD_CTRL;
    if (modifiers & Qt::AltModifier)
        result |= VTERM_MOD_ALT;
    return VTermModifier(result);
}

std::optional<VTermKey> specialKey(int key) {
    switch (key) {
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    default:
        // Qt's F1 to F35 codes run consecutively, so F1 maps to engine function 1 and F12 to
        // function 12.
        if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
            return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
        return std::nullopt;
    }
}

// Ctrl with a key gives the traditional control character, whatever the layout's shifted symbol is.
std::optional<char> controlCharacter(int key) {
    // Qt's letter codes run consecutively from Key_A, so Ctrl+A gives 1, Ctrl+C gives 1 + 2 = 3
    // and Ctrl+Z gives 26.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return char(1 + key - Qt::Key_A);
    // Several keys share one byte: Ctrl+Space, Ctrl+@ and Ctrl+2 all give NUL, and Ctrl+? and
    // Ctrl+8 both give DEL.
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_At:
    case Qt::Key_2:
        return '\0';
    case Qt::Key_BracketLeft:
    case Qt::Key_3:
        return '\x1b';
    case Qt::Key_Backslash:
    case Qt::Key_4:
        return '\x1c';
    case Qt::Key_BracketRight:
    case Qt::Key_5:
        return '\x1d';
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
        return '\x1e';
    case Qt::Key_Underscore:
    case Qt::Key_Minus:
    case Qt::Key_Slash:
    case Qt::Key_7:
        return '\x1f';
    case Qt::Key_Question:
    case Qt::Key_8:
        return '\x7f';
    default:
        return std::nullopt;
    }
}

// The result's key, modifiers and final keep their defaults of none and 0.
TerminalKeyEncoding bytes(QByteArray bytes) {
    return {TerminalKeyEncoding::Kind::Bytes, std::move(bytes)};
}

} // namespace

TerminalKeyEncoding encodeTerminalKey(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                                      bool numLock, bool applicationKeypad) {
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    // Alt sends ESC before the key.
    auto prefixed = [alt](QByteArrayView sequence) {
        QByteArray out = alt ? QByteArray("\x1b") : QByteArray();
        out.append(sequence);
        return bytes(out);
    };

    // Meta is checked before any other rule, so even Meta+Return goes to the view.
    if (modifiers & Qt::MetaModifier)
        return {};

    // The keypad as xterm has it: with NumLock its keys send what they show; the editing keys it has
    // without NumLock (or with Shift) send what the main ones do, and its 5 is Begin.
    if (modifiers & Qt::KeypadModifier) {
        // These bytes skip prefixed. In application mode, Alt is already part of the keypad's
        // modifier parameter; otherwise it is dropped.
        if (std::optional<QByteArray> keypad = xtermKeypadBytes(key, modifiers, numLock, applicationKeypad))
            return bytes(std::move(*keypad));
        // Keypad keys with no bytes here, apart from Clear, fall through to the rules below, so
        // the keypad's Home is encoded like the main Home.
        if (key == Qt::Key_Clear) {
            // Home as the engine encodes it for these modifiers and the cursor-key mode, with Begin's final.
            TerminalKeyEncoding begin{
                TerminalKeyEncoding::Kind::Engine, {}, VTERM_KEY_HOME, vtermModifiers(modifiers)};
            begin.final = 'E';
            return begin;
        }
    }
    // Key_Enter reaches this switch only without the Keypad modifier, because the keypad's Enter
    // was answered above.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return prefixed("\r");
    case Qt::Key_Tab:
        // Shift+Tab sends the same sequence as Backtab, and Alt adds nothing to it.
        return shift ? bytes("\x1b[Z") : prefixed("\t");
    case Qt::Key_Backtab:
        return bytes("\x1b[Z");
    case Qt::Key_Backspace:
        // Backspace sends DEL and Ctrl+Backspace sends BS; with Alt, either gets ESC before it.
        return prefixed(control ? "\x08" : "\x7f");
    case Qt::Key_Escape:
        return prefixed("\x1b");
    default:
        break;
    }
    // Engine keys carry all three modifiers to the engine, which encodes Alt itself, so no ESC
    // prefix is added here.
    if (const std::optional<VTermKey> special = specialKey(key))
        return {TerminalKeyEncoding::Kind::Engine, {}, *special, vtermModifiers(modifiers)};
    // Ctrl with a key that controlCharacter does not know falls through to the key's text.
    // Ctrl+Alt+A gives ESC then byte 1.
    if (control) {
        if (const std::optional<char> character = controlCharacter(key))
            return prefixed(QByteArrayView(&*character, 1));
    }
    if (text.isEmpty())
        return {};
    // The text is sent as UTF-8, so a non-ASCII character such as é is two bytes after any ESC.
    return prefixed(text.toUtf8());
}

} // namespace kestrum
