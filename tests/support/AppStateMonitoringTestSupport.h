#pragma once

#include "TempGitRepository.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrum {

// Points the application's git runner at a wrapper around /usr/bin/git that appends
// "git <folder>" to a log before each run (optionally after a pause), so a test can see which
// folders were read and in what order, also relative to other programs logging to the same file.
class LoggingGitCommand {
public:
    explicit LoggingGitCommand(const QString& logPath, const QByteArray& pauseSeconds = "0")
        : m_script(m_dir.path() + QStringLiteral("/git")),
          m_override((writeScript(m_script, logPath, pauseSeconds), m_script)) {}

    // The folders of the logged runs of one program ("git" or "gh"), oldest first.
    static QStringList folders(const QStringList& calls, const QString& program) {
        QStringList result;
        for (const QString& line : calls) {
            if (line.startsWith(program + u' '))
                result.append(line.mid(program.size() + 1));
        }
        return result;
    }

private:
    static void writeScript(const QString& path, const QString& logPath, const QByteArray& pauseSeconds) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The runner always starts with "-C <folder>".
        file.write("#!/bin/sh\necho \"git $2\" >> '" + QFile::encodeName(logPath) + "'\nsleep " +
                   pauseSeconds + "\nexec /usr/bin/git \"$@\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
    QString m_script;
    ScopedGitExecutable m_override;
};

} // namespace kestrum
