#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace kestrum {

// git could not be started at all; the description is the system's own text.
class GitLaunchError : public std::exception {
public:
    explicit GitLaunchError(QString description);
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// Lets another thread stop a running git command: git and everything it started (its hooks) get
// SIGTERM, and SIGKILL when they are still there a moment later. Stopping is for good.
class GitCancellation {
public:
    GitCancellation();
    ~GitCancellation();
    GitCancellation(const GitCancellation&) = delete;
    GitCancellation& operator=(const GitCancellation&) = delete;

    // Safe from any thread, any number of times.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    // Becomes readable once cancelled; for the runner's wait.
    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor = -1;
    std::atomic<bool> m_cancelled{false};
};

struct GitRunOptions {
    // Set over the application's environment (after git's own variables are removed), e.g.
    // GIT_OPTIONAL_LOCKS=0 for background readers.
    QProcessEnvironment environment;
    // Ends the command early when cancelled; its GitResult then says so.
    std::shared_ptr<const GitCancellation> cancellation;
    // Standard output is decoded as UTF-8 while git writes it, through one small buffer that each
    // thread reuses; GitResult::outputText() then answers it and standardOutput stays empty. For
    // outputs of many megabytes (a diff), which are then never held as bytes as well.
    bool decodeOutput = false;
    // How long git may take before its process group is ended and the run fails; none waits for ever.
    std::optional<std::chrono::milliseconds> timeLimit;
};

// The time limits of git commands that read: a hung file system or a configuration that includes a pipe
// must not hold a thread of the background pools for ever.
struct GitTimeLimits {
    static constexpr std::chrono::milliseconds reading{15'000};
    static constexpr std::chrono::milliseconds diff{120'000};
};

struct GitResult {
    // The exit status, or the signal number when git was killed.
    int exitStatus = 0;
    bool crashed = false;
    // GitRunOptions::cancellation ended the command before it was done.
    bool cancelled = false;
    // Set when git was ended for passing its time limit (the limit it had).
    std::optional<std::chrono::milliseconds> timedOutAfter;
    QByteArray standardOutput;
    QByteArray standardError;
    // The output decoded while it was read (GitRunOptions::decodeOutput).
    std::optional<QString> decodedOutput;

    bool succeeded() const { return !timedOutAfter && !crashed && exitStatus == 0; }
    // Standard output as text; bytes that are not UTF-8 become U+FFFD, so one odd file name
    // or Latin-1 line cannot blank the whole output. A leading U+FEFF is kept.
    QString outputText() const;
    // The error output on one line (see oneLineMessage); "git exited with N" when it is empty or
    // not valid UTF-8; "git did not answer within …" when it passed its time limit.
    QString failureMessage() const;
    // "git did not answer within 15 s" for a run that passed its time limit.
    static QString timeLimitMessage(std::chrono::milliseconds limit);
};

// git's error output as one line for the places that show one: its lines trimmed, the empty ones
// dropped and the rest joined with "; ".
QString oneLineMessage(const QString& text);

// A path that git printed on a line of its own (--show-toplevel, --git-common-dir): only the final
// line feed goes, since a folder name may begin or end with white space.
QString withoutFinalLineFeed(QString text);

// Runs /usr/bin/git directly (no shell) as "git -C <folder> <arguments...>" and waits for it, up to
// its time limit when it has one, draining both pipes while it runs. git leads a process group of its own, so
// that a Ctrl+C meant for Kestrum never cuts a command short and a cancellation reaches git's hooks
// too. Blocks the calling thread; safe from any thread. Git's repository-selecting variables
// (GIT_DIR, GIT_WORK_TREE, GIT_INDEX_FILE, ...) inherited from a launching shell are removed so
// that "-C" always decides the repository.
class GitRunner {
public:
    static constexpr const char* defaultExecutable = "/usr/bin/git";

    // Throws GitLaunchError when git cannot be started; any exit status is returned.
    static GitResult run(const QString& folder, const QStringList& arguments,
                         const GitRunOptions& options = {});

    // The environment every git child gets.
    static QProcessEnvironment childEnvironment(const QProcessEnvironment& additions = {});
    // The variables that "git rev-parse --local-env-vars" lists (git 2.39).
    static const QStringList& repositoryEnvironmentVariables();

    // For the exit road: every git command still running, and any started from now on, gets SIGTERM
    // in its whole process group; groups still there after `grace` get SIGKILL. Their runs fail.
    static void endRunningCommands(std::chrono::milliseconds grace);
    // Ends that for commands started from now on, once the exit road is done (in a process that goes on
    // after it, as a test that runs the application more than once).
    static void acceptCommandsAgain();

    // Tests point this at a missing program to see launch failures; empty restores the default.
    static void setExecutableOverride(const QString& path);
    static QString executable();

    // Tests shorten every time limit to this (nothing restores the limits asked for).
    static void setTimeLimitOverride(std::optional<std::chrono::milliseconds> limit);
    static std::optional<std::chrono::milliseconds> effectiveTimeLimit(const GitRunOptions& options);
};

} // namespace kestrum
