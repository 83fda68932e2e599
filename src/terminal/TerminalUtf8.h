#pragma once

#include <QByteArray>

#include <cstddef>

namespace kestrum {

// The UTF-8 clean-up the emulator gives the engine's input (see TerminalUtf8.cpp).

// Bytes at the end that start a UTF-8 character without finishing it.
size_t incompleteUtf8Character(const char* data, size_t size);
// Whether anything was cleaned up; out then holds the result.
bool sanitizeUtf8ForEngine(const char* data, size_t size, QByteArray& out);

} // namespace kestrum
