/*
 * Builds isolated git fixtures. The sandbox gives git children a fresh HOME with a fixed identity
 * and default branch, and clears git's repository-selecting variables. It remembers each
 * variable's first value so that its destructor can put the environment back. Repositories are
 * created and driven by running /usr/bin/git directly through runTestGit, which removes the same
 * variables from the child's environment. The scoped classes only set and reset overrides on the
 * application's GitRunner. hangEveryGitCommand and releaseHungGit work as a pair around a named
 * pipe beside the repository: the first makes git's configuration include the pipe, the second
 * edits that out by hand and then opens the pipe briefly.
 */
#include "support/TempGitRepository.h"

#include "services/git/GitRunner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum {

namespace {

// git's own repository-selecting variables; kept here so the fixture does not lean on the code under test.
const char* const repositoryVariables[] = {
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_CONFIG",
    "GIT_CONFIG_PARAMETERS",
    "GIT_CONFIG_COUNT",
    "GIT_OBJECT_DIRECTORY",
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_IMPLICIT_WORK_TREE",
    "GIT_GRAFT_FILE",
    "GIT_INDEX_FILE",
    "GIT_NO_REPLACE_OBJECTS",
    "GIT_REPLACE_REF_BASE",
    "GIT_PREFIX",
    "GIT_INTERNAL_SUPER_PREFIX",
    "GIT_SHALLOW_FILE",
    "GIT_COMMON_DIR",
};

// A fixed identity means commits need no user configuration. Main is the default branch, signing
// is off, and there is no line-ending conversion, so stored file contents match what tests write.
const QByteArray gitConfig = "[user]\n"
                             "\tname = Kestrum Test\n"
                             "\temail = test@kestrum.invalid\n"
                             "[init]\n"
                             "\tdefaultBranch = main\n"
                             "[commit]\n"
                             "\tgpgsign = false\n"
                             "[tag]\n"
                             "\tgpgsign = false\n"
                             "[core]\n"
                             "\tautocrlf = false\n";

// Creates the parent folders first. After a failure it only records it and goes on, so callers
// still get their path back.
void writeOrFail(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        ADD_FAILURE() << "could not write " << path.toStdString();
}

} // namespace

// The .gitconfig is written before HOME points at it. Removing GIT_CONFIG_GLOBAL lets git fall
// back to that file. LC_ALL=C keeps git's messages in one language, and GIT_TERMINAL_PROMPT=0
// makes git fail instead of asking for credentials.
TempGitSandbox::TempGitSandbox() {
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    QDir().mkpath(home());
    writeOrFail(home() + QStringLiteral("/.gitconfig"), gitConfig);

    setEnvironment("HOME", QFile::encodeName(home()));
    setEnvironment("XDG_CONFIG_HOME", QFile::encodeName(home() + QStringLiteral("/.config")));
    setEnvironment("GIT_CONFIG_NOSYSTEM", QByteArray("1"));
    setEnvironment("GIT_CONFIG_GLOBAL", std::nullopt);
    setEnvironment("GIT_TERMINAL_PROMPT", QByteArray("0"));
    setEnvironment("LC_ALL", QByteArray("C"));
    for (const char* name : repositoryVariables)
        setEnvironment(name, std::nullopt);
}

// Each variable that was touched goes back to its value from before the first change; one that was
// absent is unset again.
TempGitSandbox::~TempGitSandbox() {
    for (const auto& [name, value] : m_saved)
        test::setEnvironmentVariable(name.constData(), value);
}

// Only the first change to a name saves a value. Setting HOME twice still restores the HOME from
// before the sandbox, not the first replacement.
void TempGitSandbox::setEnvironment(const char* name, const std::optional<QByteArray>& value) {
    const QByteArray key(name);
    if (m_saved.find(key) == m_saved.end())
        m_saved[key] = test::environmentVariable(name);
    test::setEnvironmentVariable(name, value);
}

ScopedGitExecutable::ScopedGitExecutable(const QString& program) {
    GitRunner::setExecutableOverride(program);
}

// Resets to an empty program without saving what was set before, so nested scopes do not bring
// back an outer override; ScopedGitTimeLimit resets the same way.
ScopedGitExecutable::~ScopedGitExecutable() {
    GitRunner::setExecutableOverride({});
}

ScopedGitTimeLimit::ScopedGitTimeLimit(std::chrono::milliseconds limit) {
    GitRunner::setTimeLimitOverride(limit);
}

ScopedGitTimeLimit::~ScopedGitTimeLimit() {
    GitRunner::setTimeLimitOverride(std::nullopt);
}

// Runs git with a fixed path, git's repository variables removed and standard input from the null
// device, so nothing can wait on input. There is no timeout, so a hung git blocks the test. If git
// never starts, exitCode stays -1 with empty outputs; a crash also gives -1.
TestGitOutput runTestGit(const QString& folder, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : repositoryVariables)
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-C"), folder} + arguments);
    TestGitOutput output;
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1))
        return output;
    output.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    output.standardOutput = process.readAllStandardOutput();
    output.standardError = process.readAllStandardError();
    return output;
}

// The failure message carries the arguments, folder, exit code and standard error. Standard output
// is still returned, trimmed, so rev-parse comes back without its trailing newline.
QString testGit(const QString& folder, const QStringList& arguments) {
    const TestGitOutput output = runTestGit(folder, arguments);
    if (output.exitCode != 0)
        ADD_FAILURE() << "git " << arguments.join(u' ').toStdString() << " in " << folder.toStdString()
                      << " exited with " << output.exitCode << ": " << output.standardError.toStdString();
    return QString::fromUtf8(output.standardOutput).trimmed();
}

TempGitRepository TempGitRepository::init(const QString& path) {
    QDir().mkpath(path);
    testGit(path,
            {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    return TempGitRepository(path);
}

TempGitRepository TempGitRepository::initBare(const QString& path) {
    QDir().mkpath(path);
    testGit(path, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"),
                   QStringLiteral("-b"), QStringLiteral("main")});
    return TempGitRepository(path);
}

// Runs in the destination's parent folder. Only that parent is created beforehand, because git
// clone creates the destination itself.
TempGitRepository TempGitRepository::clone(const QString& source, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    testGit(QFileInfo(path).absolutePath(), {QStringLiteral("clone"), QStringLiteral("-q"), source, path});
    return TempGitRepository(path);
}

TempGitRepository TempGitRepository::at(const QString& path) {
    return TempGitRepository(path);
}

// The trailing slash marks the URL as a folder, so relative URLs resolved against it land inside
// the repository.
QUrl TempGitRepository::url() const {
    return QUrl::fromLocalFile(m_path + u'/');
}

QString TempGitRepository::writeFile(const QString& relative, const QByteArray& content) const {
    const QString path = m_path + u'/' + relative;
    writeOrFail(path, content);
    return path;
}

// --allow-empty lets the commit succeed even with nothing staged, so each call yields a new
// commit. The full id of HEAD is returned.
QString TempGitRepository::commitAll(const QString& message) const {
    git({QStringLiteral("add"), QStringLiteral("-A")});
    git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
         QStringLiteral("-m"), message});
    return git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
}

QString TempGitRepository::commitFile(const QString& relative, const QByteArray& content,
                                      const QString& message) const {
    writeFile(relative, content);
    return commitAll(message);
}

QString TempGitRepository::git(const QStringList& arguments) const {
    return testGit(m_path, arguments);
}

// The pipe is the repository path plus ".hang", a sibling, so it never shows up as an untracked
// file. It is readable and writable by its owner only. A failed mkfifo is recorded and the include
// is still configured.
void TempGitRepository::hangEveryGitCommand() const {
    const QString fifo = m_path + QStringLiteral(".hang");
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        ADD_FAILURE() << "mkfifo failed for " << fifo.toStdString();
    git({QStringLiteral("config"), QStringLiteral("include.path"), fifo});
}

// Keeps every line that names neither an [include] header nor the pipe path, so any other
// [include] header goes too. The pipe itself is left in place for the write-open that follows.
void TempGitRepository::releaseHungGit() const {
    // The configuration is edited by hand: git itself would block on it.
    const QString fifo = m_path + QStringLiteral(".hang");
    QFile config(m_path + QStringLiteral("/.git/config"));
    if (!config.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << config.fileName().toStdString();
        return;
    }
    QByteArrayList kept;
    for (const QByteArray& line : config.readAll().split('\n')) {
        if (!line.contains("[include]") && !line.contains(QFile::encodeName(fifo)))
            kept.append(line);
    }
    config.close();
    writeOrFail(config.fileName(), kept.join('\n'));
    // A writer that opens and closes the pipe gives every git waiting on it an empty file.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Opened write-only and non-blocking, the open fails when no git is reading, so it never
    // waits. When git is waiting, the open followed at once by close ends its read.
    if (fd >= 0)
        ::close(fd);
}

// Writes into .git/hooks, so it fits only a checkout whose git folder is .git. The script gets a
// sh shebang and owner-only execute permission.
void TempGitRepository::setHook(const QString& name, const QByteArray& script) const {
    const QString path = m_path + QStringLiteral("/.git/hooks/") + name;
    writeOrFail(path, "#!/bin/sh\n" + script + '\n');
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace kestrum
