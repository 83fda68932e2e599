#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kestrum {

// The shell every session starts in: $SHELL when set and not empty, else "/bin/zsh".
QString sessionShellPath(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The environment of a Codex or terminal session's shell: the base environment with the additions
// set over it, as "name=value" entries (unquoted) ordered by name.
QStringList childEnvironment(const QMap<QString, QString>& additions,
                             const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment());

} // namespace kestrum
