#pragma once

#include <QByteArray>

#include <optional>

namespace kestrum::test {

// Sets a variable of this process's environment, or removes it when given nothing; the fixtures' way
// of changing it. Threads outside the test's hands read the environment at any moment and without
// a lock (glib's worker thread once the desktop applications were listed, git launched from the
// pools), while setenv and unsetenv free or shift the very array such a reader walks. Here each
// change publishes a fresh array, and no array or string once published is ever freed.
void setEnvironmentVariable(const char* name, const std::optional<QByteArray>& value);

// The variable's value, nothing when it is not set.
std::optional<QByteArray> environmentVariable(const char* name);

} // namespace kestrum::test
