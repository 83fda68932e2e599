#include "state/GitMonitor.h"

#include "platform/BootClockTimer.h"
#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/git/GitRunner.h"
#include "state/ObservedRepositoryRuntime.h"
#include "state/WorkspaceRuntime.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

#include <optional>

namespace kestrum {

namespace {

// A failed git command; unlike the runner's own message, empty error output stays empty.
struct GitReadFailure {
    QString description;
    bool timedOut = false;
};

// The diff is the one reading with a large output, and the one that may take a while.
GitRunOptions readingOptions(bool isDiff)
{
    GitRunOptions options;
    // A background status must not take index.lock from under an agent's git add or commit.
    options.environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    options.decodeOutput = isDiff;
    options.timeLimit = isDiff ? GitTimeLimits::diff : GitTimeLimits::reading;
    return options;
}

QString runGit(const QString& repo, const QStringList& arguments, bool largeOutput = false)
{
    static const GitRunOptions options = readingOptions(false);
    static const GitRunOptions largeOutputOptions = readingOptions(true);
    // Non-ASCII names as they are, not as octal escapes, whatever the user's core.quotePath says.
    const GitResult result = GitRunner::run(
        repo, QStringList{QStringLiteral("-c"), QStringLiteral("core.quotePath=false")} + arguments,
        largeOutput ? largeOutputOptions : options);
    if (result.timedOutAfter)
        throw GitReadFailure{result.failureMessage(), true};
    if (!result.succeeded()) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString message = oneLineMessage(decoder.decode(result.standardError));
        if (decoder.hasError())
            throw GitReadFailure{QStringLiteral("git exited with ") + QString::number(result.exitStatus)};
        throw GitReadFailure{message};
    }
    return result.outputText();
}

QString runDiff(const QString& repo)
{
    // Fixed colour, prefixes, submodule form, text conversion and rename detection, so that the user's
    // color.ui, diff.noprefix, diff.submodule, diff.<driver>.textconv or diff.renames cannot change
    // what the diff parser sees. "--" ends the revisions: a tracked file may be named HEAD.
    const QStringList diff = {QStringLiteral("diff"),
                              QStringLiteral("--no-ext-diff"),
                              QStringLiteral("--no-color"),
                              QStringLiteral("--src-prefix=a/"),
                              QStringLiteral("--dst-prefix=b/"),
                              QStringLiteral("--unified=3"),
                              QStringLiteral("--submodule=short"),
                              QStringLiteral("--no-textconv"),
                              QStringLiteral("--find-renames")};
    const QString endOfRevisions = QStringLiteral("--");
    try {
        return runGit(repo, diff + QStringList{QStringLiteral("HEAD"), endOfRevisions}, true);
    } catch (const GitReadFailure& failure) {
        if (failure.timedOut)
            throw;
        // No commit yet: the unstaged changes are all there is to show.
        return runGit(repo, diff + QStringList{endOfRevisions}, true);
    }
}

QString lastComponent(const QString& path)
{
    return path.section(u'/', -1, -1, QString::SectionSkipEmpty);
}

QString repositoryName(const QString& root, const QString& commonDirectory)
{
    if (commonDirectory.isEmpty())
        return lastComponent(root);
    const QString folder =
        normalizedPath(commonDirectory.startsWith(u'/') ? commonDirectory : root + u'/' + commonDirectory);
    // "<main checkout>/.git" names the main checkout, also from a linked worktree; a bare
    // repository or a separate git directory leaves the checkout's own name.
    if (lastComponent(folder) == u".git")
        return lastComponent(folder.section(u'/', 0, -2, QString::SectionSkipEmpty));
    return lastComponent(root);
}

QStringList nonEmptyLines(const QString& text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

GitSnapshot failedSnapshot(const QString& error)
{
    GitSnapshot snapshot = GitSnapshot::empty();
    snapshot.lastUpdated = QDateTime::currentDateTimeUtc();
    snapshot.error = error;
    return snapshot;
}

QString folderOf(const WorkspaceRuntime& workspace)
{
    return urlPath(workspace.record().path);
}

QString folderOf(const ObservedRepositoryRuntime& repository)
{
    return urlPath(repository.record().root);
}

bool loopShouldEnd(const WorkspaceRuntime&)
{
    return false;
}

bool loopShouldEnd(const ObservedRepositoryRuntime& repository)
{
    return repository.record().isHidden;
}

} // namespace

GitMonitor::GitMonitor(std::chrono::milliseconds period, GitReadingQueue::BackOff backOff, int regularWorkers,
                       QObject* parent)
    : QObject(parent), m_period(period), m_workers(regularWorkers),
      m_readings(
          m_workers, [](const QString& folder, bool& timedOut) { return readSnapshot(folder, timedOut); },
          backOff)
{
}

GitSnapshot GitMonitor::readSnapshot(const QString& repo)
{
    bool timedOut = false;
    return readSnapshot(repo, timedOut);
}

GitSnapshot GitMonitor::readSnapshot(const QString& repo, bool& timedOut)
{
    timedOut = false;
    if (!QFileInfo(repo).isDir())
        return failedSnapshot(QStringLiteral("Workspace path no longer exists: ") + repo);
    try {
        GitSnapshot snapshot;
        // Paths keep their spaces: only git's line feed goes.
        snapshot.repoRoot = withoutFinalLineFeed(
            runGit(repo, {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}));
        const QString commonDirectory = withoutFinalLineFeed(
            runGit(repo, {QStringLiteral("rev-parse"), QStringLiteral("--git-common-dir")}));
        snapshot.branch =
            runGit(repo, {QStringLiteral("branch"), QStringLiteral("--show-current")}).trimmed();
        // git's default view of untracked files and renames, whatever status.showUntrackedFiles or
        // diff.renames say: the changed files decide whether a worktree may be removed.
        const QString status =
            runGit(repo, {QStringLiteral("status"), QStringLiteral("--porcelain"),
                          QStringLiteral("--untracked-files=normal"), QStringLiteral("--find-renames")});
        const QString worktrees =
            runGit(repo, {QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")});
        snapshot.diff = runDiff(repo);

        snapshot.repositoryName = repositoryName(snapshot.repoRoot, commonDirectory);
        snapshot.worktreeName = lastComponent(snapshot.repoRoot);
        if (snapshot.branch.isEmpty())
            snapshot.branch = QStringLiteral("(detached)");
        for (const QString& line : nonEmptyLines(status))
            snapshot.changedFiles.append(line.size() < 4 ? line : line.mid(3));
        snapshot.dirtyFileCount = snapshot.changedFiles.size();
        for (const QString& line : nonEmptyLines(worktrees)) {
            if (line.startsWith(u"worktree "))
                snapshot.worktrees.append(line.mid(9));
        }
        snapshot.lastUpdated = QDateTime::currentDateTimeUtc();
        return snapshot;
    } catch (const GitReadFailure& failure) {
        timedOut = failure.timedOut;
        return failedSnapshot(failure.description);
    } catch (const GitLaunchError& error) {
        return failedSnapshot(error.description());
    }
}

namespace {

// One reading of the runtime's folder, stored back on the main thread unless the runtime went away
// meanwhile; `done` runs there in either case.
template <typename Runtime>
void readAndStore(GitReadingQueue& readings, Runtime* runtime, bool userAsked, std::function<void()> done)
{
    readings.read(folderOf(*runtime), userAsked,
                  [target = QPointer<Runtime>(runtime), done = std::move(done)](const GitSnapshot& snapshot) {
                      if (target)
                          target->setGit(snapshot);
                      if (done)
                          done();
                  });
}

// One monitoring loop, owned by the monitor: read and store, then sleep a period, for as long as
// its runtime lives (and, for an observed repository, is not hidden at the start of a turn).
class MonitoringLoop : public QObject {
public:
    MonitoringLoop(QObject* runtime, std::chrono::milliseconds period, QObject* monitor)
        : QObject(monitor), m_runtime(runtime), m_period(period)
    {
        setObjectName(QStringLiteral("gitMonitoringLoop"));
        connect(runtime, &QObject::destroyed, this, &MonitoringLoop::end);
        connect(&m_timer, &BootClockTimer::timeout, this, &MonitoringLoop::turn);
    }

    // Whether this loop still serves the runtime: a loop that ended waits only for its deletion.
    bool serves(const QObject* runtime) const { return !m_ended && m_runtime && m_runtime == runtime; }

    // Reads now unless a reading is under way; the period counts again from its end.
    void turn()
    {
        if (m_ended)
            return;
        if (!m_runtime || shouldEnd()) {
            end();
            return;
        }
        if (m_reading)
            return;
        m_reading = true;
        m_timer.stop();
        read([loop = QPointer(this)] {
            if (!loop)
                return;
            loop->m_reading = false;
            if (!loop->m_ended)
                loop->m_timer.start(loop->m_period);
        });
    }

protected:
    virtual bool shouldEnd() const = 0;
    virtual void read(std::function<void()> done) = 0;
    QObject* runtime() const { return m_runtime.data(); }

private:
    void end()
    {
        m_ended = true;
        m_timer.stop();
        deleteLater();
    }

    QPointer<QObject> m_runtime;
    std::chrono::milliseconds m_period;
    // A child, so that a test can find the next turn and bring it forward.
    BootClockTimer m_timer{this};
    bool m_reading = false;
    bool m_ended = false;
};

template <typename Runtime>
class GitMonitoringLoop final : public MonitoringLoop {
public:
    GitMonitoringLoop(Runtime* runtime, std::chrono::milliseconds period, GitReadingQueue& readings,
                      QObject* monitor)
        : MonitoringLoop(runtime, period, monitor), m_readings(readings)
    {
    }

private:
    Runtime* typedRuntime() const { return static_cast<Runtime*>(runtime()); }
    bool shouldEnd() const override { return loopShouldEnd(*typedRuntime()); }
    void read(std::function<void()> done) override
    {
        readAndStore(m_readings, typedRuntime(), false, std::move(done));
    }

    GitReadingQueue& m_readings;
};

} // namespace

template <typename Runtime>
void GitMonitor::startLoop(Runtime* runtime)
{
    for (auto entry = m_loops.begin(); entry != m_loops.end();)
        entry = entry.value().isNull() ? m_loops.erase(entry) : std::next(entry);
    if (auto* existing = static_cast<MonitoringLoop*>(m_loops.value(runtime).data());
        existing && existing->serves(runtime)) {
        existing->turn();
        return;
    }
    auto* loop = new GitMonitoringLoop<Runtime>(runtime, m_period, m_readings, this);
    m_loops.insert(runtime, loop);
    loop->turn();
}

void GitMonitor::startMonitoring(WorkspaceRuntime* workspace)
{
    startLoop(workspace);
}

void GitMonitor::startMonitoring(ObservedRepositoryRuntime* repository)
{
    startLoop(repository);
}

template <typename Runtime>
void GitMonitor::refreshLater(Runtime* runtime)
{
    postTo(this, [this, target = QPointer(runtime)] {
        // A stream of hook events asks again and again while a reading runs or backs off: one request
        // per runtime waits, however many come.
        if (!target || m_refreshing.contains(target.data()))
            return;
        const QObject* key = target.data();
        m_refreshing.insert(key);
        readAndStore(m_readings, target.data(), false, [this, key] { m_refreshing.remove(key); });
    });
}

void GitMonitor::refresh(WorkspaceRuntime* workspace)
{
    refreshLater(workspace);
}

void GitMonitor::refresh(ObservedRepositoryRuntime* repository)
{
    refreshLater(repository);
}

void GitMonitor::refreshNow(WorkspaceRuntime* workspace, std::function<void()> done)
{
    readAndStore(m_readings, workspace, true, std::move(done));
}

void GitMonitor::refreshNow(ObservedRepositoryRuntime* repository, std::function<void()> done)
{
    readAndStore(m_readings, repository, true, std::move(done));
}

} // namespace kestrum
