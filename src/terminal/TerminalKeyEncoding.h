#pragma once

#include <QByteArray>
#include <QString>
#include <Qt>

#include <vterm_keycodes.h>

namespace kestrum {

// What a key press sends to the child. The cursor, editing and function keys depend on modes the engine
// keeps (cursor-key mode among them), so for those the engine encodes the key.
struct TerminalKeyEncoding {
    enum class Kind {
        None,   // not the child's: the view handles the key
        Bytes,  // bytes, as they are
        Engine, // the engine's encoding of key with modifiers
    };
    Kind kind = Kind::None;
    QByteArray bytes;
    VTermKey key = VTERM_KEY_NONE;
    VTermModifier modifiers = VTERM_MOD_NONE;
    // When set, the engine's encoding with its last byte replaced by this one (the keypad's Begin is
    // Home with another final); nothing is sent when the engine has no encoding.
    char final = 0;
};

// The key as xterm sends it: Alt puts ESC before it, Ctrl with a letter or symbol gives the traditional
// control character whatever the layout, and the keypad follows NumLock and application keypad mode.
// Keys with Meta are never the child's. numLock and applicationKeypad are read only for keypad keys.
TerminalKeyEncoding encodeTerminalKey(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                                      bool numLock, bool applicationKeypad);

} // namespace kestrum
