#pragma once

#include "models/DomainModels.h"
#include "services/git/GitReadingQueue.h"
#include "services/git/GitWorkers.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>

namespace kestrum {

class ObservedRepositoryRuntime;
class WorkspaceRuntime;

// Keeps the git snapshot of workspaces and visible observed repositories current: a loop per
// runtime that reads, stores and sleeps, plus one-shot readings. git runs on the git workers, one
// reading per folder at a time (GitReadingQueue); results are stored on the main thread only while
// their runtime still exists.
class GitMonitor final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultPeriod = std::chrono::seconds(300);

    explicit GitMonitor(std::chrono::milliseconds period = defaultPeriod,
                        GitReadingQueue::BackOff backOff = {},
                        int regularWorkers = GitWorkers::defaultRegularWorkers(), QObject* parent = nullptr);

    // Starts the runtime's loop: it reads at once and then after every period (which keeps
    // counting while the machine sleeps), and ends once the runtime is gone. A runtime has at most
    // one loop: starting it again while its loop still lives reads at once and re-arms that loop.
    void startMonitoring(WorkspaceRuntime* workspace);
    // As above; the loop also ends at a turn that finds the record hidden, so a repository shown
    // again before that turn keeps its one loop.
    void startMonitoring(ObservedRepositoryRuntime* repository);

    // One reading, started from the event loop; hidden records are not checked here.
    void refresh(WorkspaceRuntime* workspace);
    void refresh(ObservedRepositoryRuntime* repository);

    // One reading the user asked for: it goes before waiting readings and ignores a back-off; `done` runs on
    // the main thread once the snapshot is stored (or dropped because its runtime went away meanwhile).
    void refreshNow(WorkspaceRuntime* workspace, std::function<void()> done);
    void refreshNow(ObservedRepositoryRuntime* repository, std::function<void()> done);

    // Reads the folder's repository state with six git commands. Never fails: a failure is the
    // empty snapshot with the error text. Blocks while git runs.
    static GitSnapshot readSnapshot(const QString& repo);
    // As above, and says whether a git command passed its time limit.
    static GitSnapshot readSnapshot(const QString& repo, bool& timedOut);

    // Where other git readings run (the resolving of folders named by hook events), beside these.
    GitWorkers& workers() { return m_workers; }
    GitReadingQueue& readings() { return m_readings; }

private:
    template <typename Runtime>
    void startLoop(Runtime* runtime);
    template <typename Runtime>
    void refreshLater(Runtime* runtime);

    std::chrono::milliseconds m_period;
    GitWorkers m_workers;
    GitReadingQueue m_readings;
    // The live loop of each monitored runtime, keyed by the runtime.
    QHash<const QObject*, QPointer<QObject>> m_loops;
    // The runtimes with a one-shot reading asked for and not yet answered.
    QSet<const QObject*> m_refreshing;
};

} // namespace kestrum
