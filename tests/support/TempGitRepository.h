#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>

// Readable QString values in GoogleTest failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace kestrum {

// A temporary folder that serves as HOME for every git child of the test: no system or user
// configuration leaks in (GIT_CONFIG_NOSYSTEM=1, an own ~/.gitconfig with a fixed identity), and
// git's repository-selecting variables are cleared. The environment is restored on destruction.
// Keep one alive for the whole test; create repositories below root().
class TempGitSandbox {
public:
    TempGitSandbox();
    ~TempGitSandbox();
    TempGitSandbox(const TempGitSandbox&) = delete;
    TempGitSandbox& operator=(const TempGitSandbox&) = delete;

    // The sandbox folder with links resolved (so paths compare with what git prints).
    QString root() const { return m_root; }
    QString home() const { return m_root + QStringLiteral("/home"); }
    // root() + "/" + relative
    QString path(const QString& relative) const { return m_root + u'/' + relative; }

    // Sets (or with nullopt removes) an environment variable until the sandbox ends.
    void setEnvironment(const char* name, const std::optional<QByteArray>& value);

private:
    QTemporaryDir m_dir;
    QString m_root;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// Points the application's git runner at another program (a missing one, to see launch failures)
// until the end of the scope.
class ScopedGitExecutable {
public:
    explicit ScopedGitExecutable(const QString& program);
    ~ScopedGitExecutable();
    ScopedGitExecutable(const ScopedGitExecutable&) = delete;
    ScopedGitExecutable& operator=(const ScopedGitExecutable&) = delete;
};

// Shortens the time limit of every git command that has one, until the end of the scope.
class ScopedGitTimeLimit {
public:
    explicit ScopedGitTimeLimit(std::chrono::milliseconds limit);
    ~ScopedGitTimeLimit();
    ScopedGitTimeLimit(const ScopedGitTimeLimit&) = delete;
    ScopedGitTimeLimit& operator=(const ScopedGitTimeLimit&) = delete;
};

// Output of one git command run by a test helper.
struct TestGitOutput {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs git in `folder` ("git -C folder args..."), independent of the code under test.
TestGitOutput runTestGit(const QString& folder, const QStringList& arguments);
// Runs git and records a test failure unless it exits 0; returns standard output, trimmed.
QString testGit(const QString& folder, const QStringList& arguments);

// A repository created with `git init -b main` (or as a clone or a bare repository) at a path,
// with helpers to write files and commit. Needs a live TempGitSandbox.
class TempGitRepository {
public:
    // Creates the folder with its parents and runs `git init -b main` in it.
    static TempGitRepository init(const QString& path);
    static TempGitRepository initBare(const QString& path);
    static TempGitRepository clone(const QString& source, const QString& path);
    // Wraps an existing checkout (a worktree, for example).
    static TempGitRepository at(const QString& path);

    const QString& path() const { return m_path; }
    QUrl url() const;

    // Writes a file below the repository (folders created); returns its absolute path.
    QString writeFile(const QString& relative, const QByteArray& content) const;
    // Stages everything and commits; returns the new commit id.
    QString commitAll(const QString& message = QStringLiteral("change")) const;
    // writeFile + commitAll.
    QString commitFile(const QString& relative, const QByteArray& content,
                       const QString& message = QStringLiteral("change")) const;
    // Runs git here; records a test failure on a non-zero exit. Returns trimmed standard output.
    QString git(const QStringList& arguments) const;
    // From now on every git command here blocks, as on a hung file system: the configuration includes
    // a named pipe that nobody writes (next to the repository, not in it).
    void hangEveryGitCommand() const;
    // Ends that: the git commands blocked on the pipe go on, and later ones no longer read it.
    void releaseHungGit() const;
    // Installs an executable shell script as the repository's hook `name` (post-checkout, ...).
    void setHook(const QString& name, const QByteArray& script) const;

private:
    explicit TempGitRepository(QString path) : m_path(std::move(path)) {}
    QString m_path;
};

} // namespace kestrum
