/*
 * Implements the fake gh: a temporary folder whose bin comes first on PATH, a shell script there
 * that logs each run and then runs a body, and readers for the traces it leaves. answer and
 * setScript rewrite the script and its answer files at any time. The recorded files persist across
 * runs until cleared, and the destructor puts PATH and ZDOTDIR back.
 */
#include "support/FakeGhCommand.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

namespace kestrum {

FakeGhCommand::FakeGhCommand()
    : m_savedPath(test::environmentVariable("PATH")), m_savedZdotdir(test::environmentVariable("ZDOTDIR")) {
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
    QDir(m_dir.path()).mkpath(QStringLiteral("zdotdir"));
    test::setEnvironmentVariable("PATH",
                                 QFile::encodeName(m_dir.path()) + "/bin:" + m_savedPath.value_or(""));
    test::setEnvironmentVariable("ZDOTDIR", QFile::encodeName(m_dir.path()) + "/zdotdir");
    // Starts with empty output, no error output and exit code 0.
    answer({});
}

FakeGhCommand::~FakeGhCommand() {
    test::setEnvironmentVariable("PATH", m_savedPath);
    test::setEnvironmentVariable("ZDOTDIR", m_savedZdotdir);
}

void FakeGhCommand::answer(const QByteArray& output, const QByteArray& errorOutput, int exitCode) {
    auto write = [this](const QString& name, const QByteArray& content) {
        QFile file(scratchPath(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    };
    write(QStringLiteral("output"), output);
    write(QStringLiteral("error-output"), errorOutput);
    // The body reads the answer files at run time, so the output bytes are never quoted into shell
    // text.
    setScript("cat \"$fake/output\"; cat \"$fake/error-output\" >&2; exit " + QByteArray::number(exitCode));
}

void FakeGhCommand::setScript(const QByteArray& body) {
    QFile file(scratchPath(QStringLiteral("bin/gh")));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The prologue overwrites folder and arguments on each run but appends to calls, so the first
    // two hold only the last run.
    file.write("#!/bin/sh\nfake='" + QFile::encodeName(m_dir.path()) +
               "'\npwd -P > \"$fake/folder\"\necho \"gh $(pwd -P)\" >> \"$fake/calls\"\nprintf '%s\\n' "
               "\"$@\" > \"$fake/arguments\"\n" +
               body + '\n');
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void FakeGhCommand::remove() {
    QFile::remove(scratchPath(QStringLiteral("bin/gh")));
}

std::optional<QString> FakeGhCommand::recordedFolder() const {
    QFile file(scratchPath(QStringLiteral("folder")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll()).trimmed();
}

QStringList FakeGhCommand::recordedArguments() const {
    QFile file(scratchPath(QStringLiteral("arguments")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One argument per line, so an argument that contains a newline splits in two, and empty
    // arguments are dropped.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList FakeGhCommand::recordedCalls() const {
    QFile file(callLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList FakeGhCommand::recordedFolders() const {
    QStringList folders;
    for (const QString& line : recordedCalls()) {
        // Lines that other fakes appended without the "gh " prefix are skipped.
        if (line.startsWith(u"gh "))
            folders.append(line.mid(3));
    }
    return folders;
}

void FakeGhCommand::clearRecordedCalls() {
    QFile::remove(callLogPath());
}

} // namespace kestrum
