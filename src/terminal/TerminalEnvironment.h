#pragma once

#include <QProcessEnvironment>
#include <QStringList>

namespace kestrum {

// The environment a terminal child gets when its starter passes none: terminal type, colour support and
// locale, then the user and display-session variables that the application itself has; nothing else.
// enUsUtf8Available decides LANG ("en_US.UTF-8" when that locale exists, else "C.UTF-8").
QStringList defaultTerminalEnvironment(const QProcessEnvironment& application, bool enUsUtf8Available);

// The same, from this process's environment and the locales installed on this machine.
QStringList defaultTerminalEnvironment();

bool localeIsAvailable(const char* name);

} // namespace kestrum
