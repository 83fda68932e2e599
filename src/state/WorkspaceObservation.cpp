/*
 * Starts git and pull-request monitoring for workspaces and observed repositories, at most once
 * per id and never once exit has begun. Each one also gets a branch subscription, so that a new
 * branch refreshes its pull request. Subscriptions sit in one map keyed by "workspace-" or
 * "observed-" plus the id, so each is made once and erased along with its id. Hiding, unhiding and
 * stopping an observed repository update this bookkeeping, then emit changed and save state.
 * refreshRepositoriesNow chains immediate git reads one after another, and refreshGitNow follows
 * them with a pull-request refresh.
 */
#include "state/WorkspaceObservation.h"

#include "platform/Uuid.h"
#include "state/GitMonitor.h"
#include "state/PullRequestMonitor.h"
#include "state/StateContext.h"

#include <QPointer>

namespace kestrum {

namespace {

// Calls onChange on the GUI thread, after the current handler, whenever the runtime's branch differs
// from the one it had before; the branch at subscription time triggers nothing.
template <typename Runtime, typename OnChange>
ScopedConnection observeBranch(Runtime& runtime, QObject* context, OnChange onChange)
{
    // Shared so that each call of the connected lambda sees the branch the last one stored. E.g.
    // main, then feature: the first gitChanged on feature stores it and queues onChange, and a
    // later one still on feature does nothing.
    auto previous = std::make_shared<QString>(runtime.git().branch);
    QPointer<Runtime> weakRuntime(&runtime);
    return QObject::connect(&runtime, &Runtime::gitChanged, context, [previous, weakRuntime, context, onChange] {
        if (!weakRuntime || weakRuntime->git().branch == *previous)
            return;
        *previous = weakRuntime->git().branch;
        // Queued on context, so onChange runs after the current handler returns; the runtime is
        // checked again because it may be gone by then.
        QMetaObject::invokeMethod(
            context,
            [weakRuntime, onChange] {
                if (weakRuntime)
                    onChange(*weakRuntime);
            },
            Qt::QueuedConnection);
    });
}

} // namespace

WorkspaceObservation::WorkspaceObservation(StateContext& context, std::unique_ptr<GitMonitor> gitMonitor,
                                           std::unique_ptr<PullRequestMonitor> pullRequestMonitor)
    : m_context(context)
    , m_gitMonitor(std::move(gitMonitor))
    , m_pullRequestMonitor(std::move(pullRequestMonitor))
{
}

WorkspaceObservation::~WorkspaceObservation() = default;

void WorkspaceObservation::saveObservedChange()
{
    Q_EMIT changed();
    m_context.persistState();
}

QString WorkspaceObservation::workspaceObservationKey(const QUuid& id)
{
    return u"workspace-" + uuidText(id);
}

QString WorkspaceObservation::observedObservationKey(const QUuid& id)
{
    return u"observed-" + uuidText(id);
}

void WorkspaceObservation::startMonitoringIfNeeded(WorkspaceRuntime& workspace)
{
    // A second call for the same id does nothing, and no monitoring starts once exit has begun.
    if (m_monitoredWorkspaceIds.contains(workspace.id()) || m_isFinishingExit)
        return;
    m_monitoredWorkspaceIds.insert(workspace.id());
    m_gitMonitor->startMonitoring(&workspace);
    // The subscription ignores the branch it starts with, so the refresh right after it covers the
    // current branch.
    observePullRequestBranchChanges(workspace);
    m_pullRequestMonitor->refresh(&workspace);
}

void WorkspaceObservation::startMonitoringIfNeeded(ObservedRepositoryRuntime& repository)
{
    if (m_monitoredObservedRepositoryIds.contains(repository.id()) || m_isFinishingExit)
        return;
    m_monitoredObservedRepositoryIds.insert(repository.id());
    m_gitMonitor->startMonitoring(&repository);
    observePullRequestBranchChanges(repository);
    m_pullRequestMonitor->refresh(&repository);
}

void WorkspaceObservation::observePullRequestBranchChanges(WorkspaceRuntime& workspace)
{
    const QString key = workspaceObservationKey(workspace.id());
    // An existing observation is kept as it is instead of being replaced.
    if (m_pullRequestBranchObservations.count(key))
        return;
    PullRequestMonitor* monitor = m_pullRequestMonitor.get();
    m_pullRequestBranchObservations[key]
        = observeBranch(workspace, this, [monitor](WorkspaceRuntime& runtime) { monitor->refresh(&runtime); });
}

void WorkspaceObservation::observePullRequestBranchChanges(ObservedRepositoryRuntime& repository)
{
    const QString key = observedObservationKey(repository.id());
    if (m_pullRequestBranchObservations.count(key))
        return;
    PullRequestMonitor* monitor = m_pullRequestMonitor.get();
    m_pullRequestBranchObservations[key] = observeBranch(
        repository, this, [monitor](ObservedRepositoryRuntime& runtime) { monitor->refresh(&runtime); });
}

void WorkspaceObservation::refreshRepositories(WorkspaceRuntime& workspace)
{
    m_gitMonitor->refresh(&workspace);
    for (ObservedRepositoryRuntime* repository : workspace.observedRepositories()) {
        // The workspace itself is always read; hidden observed repositories are skipped.
        if (!repository->record().isHidden)
            m_gitMonitor->refresh(repository);
    }
}

void WorkspaceObservation::refreshPullRequests(WorkspaceRuntime& workspace)
{
    m_pullRequestMonitor->refresh(&workspace);
    for (ObservedRepositoryRuntime* repository : workspace.observedRepositories()) {
        if (!repository->record().isHidden)
            m_pullRequestMonitor->refresh(repository);
    }
}

void WorkspaceObservation::refreshRepositoriesNow(WorkspaceRuntime& workspace, std::function<void()> completion)
{
    // Reads the observed repositories one after another, each checked for hiding just before its read.
    // The monitor is held weakly: a reading may finish after the state object and its monitor are gone.
    struct Sequence : std::enable_shared_from_this<Sequence> {
        QPointer<GitMonitor> monitor;
        QList<QPointer<ObservedRepositoryRuntime>> queue;
        qsizetype index = 0;
        std::function<void()> completion;

        // Skips gone or hidden entries, starts a single read with next() as its completion, and
        // returns; after the last entry it calls completion. If the monitor is gone, completion is
        // never called.
        void next()
        {
            if (!monitor)
                return;
            while (index < queue.size()) {
                const QPointer<ObservedRepositoryRuntime> repository = queue[index++];
                if (!repository || repository->record().isHidden)
                    continue;
                // The capture of self keeps the Sequence alive until the chain ends.
                monitor->refreshNow(repository.data(), [self = shared_from_this()] { self->next(); });
                return;
            }
            completion();
        }
    };
    auto sequence = std::make_shared<Sequence>();
    sequence->monitor = m_gitMonitor.get();
    sequence->completion = std::move(completion);
    QPointer<WorkspaceRuntime> weakWorkspace(&workspace);
    // The queue is filled only after the workspace's own read, with the observed repositories it
    // has at that moment; if the workspace is gone the queue stays empty and completion runs at
    // once.
    m_gitMonitor->refreshNow(&workspace, [sequence, weakWorkspace] {
        if (weakWorkspace) {
            for (ObservedRepositoryRuntime* repository : weakWorkspace->observedRepositories())
                sequence->queue.append(repository);
        }
        sequence->next();
    });
}

void WorkspaceObservation::refreshGitNow()
{
    WorkspaceRuntime* selected = m_context.records().selectedWorkspace();
    if (!selected)
        return;
    QPointer<WorkspaceRuntime> weakWorkspace(selected);
    QPointer<WorkspaceObservation> self(this);
    // Pull requests are refreshed only after every git read has finished, and only if both objects
    // still exist.
    refreshRepositoriesNow(*selected, [self, weakWorkspace] {
        if (self && weakWorkspace)
            self->refreshPullRequests(*weakWorkspace);
    });
}

void WorkspaceObservation::hideObservedRepository(ObservedRepositoryRuntime& repository)
{
    if (repository.record().isHidden)
        return;
    ObservedRepositoryRecord record = repository.record();
    record.isHidden = true;
    repository.setRecord(std::move(record));
    // Dropping the id and its subscription lets a later unhide start monitoring again through
    // startMonitoringIfNeeded.
    m_monitoredObservedRepositoryIds.remove(repository.id());
    m_pullRequestBranchObservations.erase(observedObservationKey(repository.id()));
    saveObservedChange();
}

void WorkspaceObservation::unhideObservedRepository(ObservedRepositoryRuntime& repository)
{
    if (!repository.record().isHidden)
        return;
    ObservedRepositoryRecord record = repository.record();
    record.isHidden = false;
    repository.setRecord(std::move(record));
    startMonitoringIfNeeded(repository);
    saveObservedChange();
}

void WorkspaceObservation::stopObservingRepository(ObservedRepositoryRuntime& repository)
{
    const QUuid id = repository.id();
    // The first workspace holding the id loses it and the change is saved; if none holds it,
    // nothing happens.
    for (const auto& workspace : m_context.records().workspaces()) {
        for (const ObservedRepositoryRuntime* candidate : workspace->observedRepositories()) {
            if (candidate->id() != id)
                continue;
            workspace->removeObservedRepository(id);
            m_monitoredObservedRepositoryIds.remove(id);
            m_pullRequestBranchObservations.erase(observedObservationKey(id));
            saveObservedChange();
            return;
        }
    }
}

// Clears the bookkeeping for the workspace and its observed repositories, so that adding them
// again starts monitoring anew; nothing is emitted or saved.
void WorkspaceObservation::forget(const WorkspaceRuntime& workspace)
{
    for (const ObservedRepositoryRuntime* repository : workspace.observedRepositories()) {
        m_monitoredObservedRepositoryIds.remove(repository->id());
        m_pullRequestBranchObservations.erase(observedObservationKey(repository->id()));
    }
    m_monitoredWorkspaceIds.remove(workspace.id());
    m_pullRequestBranchObservations.erase(workspaceObservationKey(workspace.id()));
}

} // namespace kestrum
