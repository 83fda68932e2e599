/*
 * Writes the gating git wrapper and installs it as the application's git for the gate's lifetime.
 * The script and the test talk only through two marker files, held and open, in the gate's
 * temporary folder.
 */
#include "GitCommandGate.h"

#include "AppStateTestSupport.h"

#include <QFile>

namespace kestrum {

GitCommandGate::GitCommandGate(const QString& words) {
    const QString script = m_dir.path() + QStringLiteral("/git");
    QFile file(script);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The wait also ends when the gate's folder is gone, so a forgotten release cannot hang a worker.
    file.write(
        "#!/bin/sh\ngate='" + QFile::encodeName(m_dir.path()) + "'\ncase \" $* \" in\n*\" " + words.toUtf8() +
        " \"*)\n  : > \"$gate/held\"\n  while [ -d \"$gate\" ] && [ ! -e \"$gate/open\" ]; do sleep 0.02; "
        "done;;\nesac\nexec /usr/bin/git \"$@\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_executable = std::make_unique<ScopedGitExecutable>(script);
}

GitCommandGate::~GitCommandGate() {
    release();
    m_executable.reset();
}

bool GitCommandGate::waitUntilHeld(int timeoutMs) const {
    return waitFor([this] { return QFile::exists(m_dir.path() + QStringLiteral("/held")); }, timeoutMs);
}

void GitCommandGate::release() const {
    QFile open(m_dir.path() + QStringLiteral("/open"));
    open.open(QIODevice::WriteOnly);
}

} // namespace kestrum
