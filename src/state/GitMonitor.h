#pragma once

#include "models/DomainModels.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

namespace kestrum {

class ObservedRepositoryRuntime;
class WorkspaceRuntime;

// Keeps the git snapshot of workspaces and visible observed repositories current: a loop per
// runtime that reads, stores and sleeps, plus one-shot readings. git runs on the utility pool;
// results are stored on the main thread only while their runtime still exists.
class GitMonitor final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultPeriod = std::chrono::seconds(300);

    explicit GitMonitor(std::chrono::milliseconds period = defaultPeriod, QObject* parent = nullptr);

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

    // One reading now; `done` runs on the main thread once the snapshot is stored (or dropped
    // because its runtime went away meanwhile).
    void refreshNow(WorkspaceRuntime* workspace, std::function<void()> done);
    void refreshNow(ObservedRepositoryRuntime* repository, std::function<void()> done);

    // Reads the folder's repository state with six git commands. Never fails: a failure is the
    // empty snapshot with the error text. Blocks while git runs.
    static GitSnapshot readSnapshot(const QString& repo);

private:
    template <typename Runtime>
    void startLoop(Runtime* runtime);

    std::chrono::milliseconds m_period;
    // The live loop of each monitored runtime, keyed by the runtime.
    QHash<const QObject*, QPointer<QObject>> m_loops;
};

} // namespace kestrum
