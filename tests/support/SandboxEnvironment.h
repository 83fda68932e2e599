#pragma once

#include "support/TempGitRepository.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

namespace kestrum {

// The environment of a kestrum process of its own over the sandbox's files: its home, data and
// runtime folders, the given login shell, and no display.
inline QProcessEnvironment sandboxEnvironment(TempGitSandbox& sandbox, const QString& shell) {
    const QString runtime = sandbox.path(QStringLiteral("probe-runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), sandbox.home());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), sandbox.path(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.path(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), sandbox.path(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("SHELL"), shell);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

} // namespace kestrum
