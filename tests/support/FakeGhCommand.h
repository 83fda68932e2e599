#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace kestrum {

// A fake `gh` (a /bin/sh script) first on PATH, and ZDOTDIR pointing at an empty folder so that a
// login zsh reads none of the user's files. Both variables are restored on destruction.
// Every run records its working folder and arguments before the script's body runs.
class FakeGhCommand {
public:
    FakeGhCommand();
    ~FakeGhCommand();
    FakeGhCommand(const FakeGhCommand&) = delete;
    FakeGhCommand& operator=(const FakeGhCommand&) = delete;

    // gh prints `output` and `errorOutput` and exits with `exitCode`.
    void answer(const QByteArray& output, const QByteArray& errorOutput = {}, int exitCode = 0);
    // gh runs this shell text after recording its call.
    void setScript(const QByteArray& body);
    // No gh on PATH at all.
    void remove();

    // The working folder of the last run; nothing when gh never ran.
    std::optional<QString> recordedFolder() const;
    QStringList recordedArguments() const;
    // Every run in order, one line each: "gh " and its working folder. Other fakes may append
    // their own lines to the same file to record an order across programs.
    QString callLogPath() const { return scratchPath(QStringLiteral("calls")); }
    QStringList recordedCalls() const;
    // The working folders of all runs, oldest first.
    QStringList recordedFolders() const;
    void clearRecordedCalls();
    // A file in the fake's own folder, for scripts that leave traces.
    QString scratchPath(const QString& name) const { return m_dir.path() + u'/' + name; }

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_savedPath;
    std::optional<QByteArray> m_savedZdotdir;
};

} // namespace kestrum
