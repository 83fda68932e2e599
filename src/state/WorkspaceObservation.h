#pragma once

#include "models/DomainModels.h"
#include "platform/ScopedConnection.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>

namespace kestrum {

class GitMonitor;
class ObservedRepositoryRuntime;
class PullRequestMonitor;
class StateContext;
class WorkspaceRuntime;

// What the application learns of its workspaces without being asked: the hook events agents send,
// the git state and pull requests of each workspace, and the repositories their commands touch.
class WorkspaceObservation final : public QObject {
    Q_OBJECT
public:
    WorkspaceObservation(StateContext& context, std::unique_ptr<GitMonitor> gitMonitor,
                         std::unique_ptr<PullRequestMonitor> pullRequestMonitor);
    ~WorkspaceObservation() override;

    GitMonitor& gitMonitor() const { return *m_gitMonitor; }
    PullRequestMonitor& pullRequestMonitor() const { return *m_pullRequestMonitor; }

    // To the session it names (by the application's id, then the agent's), else the selected one.
    void record(const HookEvent& event);

    // Once per workspace or repository, until it is forgotten or hidden.
    void startMonitoringIfNeeded(WorkspaceRuntime& workspace);
    void startMonitoringIfNeeded(ObservedRepositoryRuntime& repository);
    // The workspace and its observed repositories leave monitoring; they are being removed.
    void forget(const WorkspaceRuntime& workspace);
    // The exit road: from here on no monitoring starts, so that no new reading runs into the end.
    void stopStartingMonitors() { m_isFinishingExit = true; }

    void refreshRepositories(WorkspaceRuntime& workspace);
    void refreshPullRequests(WorkspaceRuntime& workspace);
    void refreshRepositoriesNow(WorkspaceRuntime& workspace, std::function<void()> completion);
    void refreshGitNow();
    void hideObservedRepository(ObservedRepositoryRuntime& repository);
    void unhideObservedRepository(ObservedRepositoryRuntime& repository);
    void stopObservingRepository(ObservedRepositoryRuntime& repository);

Q_SIGNALS:
    // An observed repository was found, hidden, shown again or dropped. The workspace's own signal
    // carries the change to the window; this one says which part made it.
    void changed();

private:
    // Tests read the bookkeeping through it.
    friend class AppStateCoreTestAccess;

    // An observed repository's record changed: announced and saved.
    void saveObservedChange();
    void discoverObservedRepositories(const HookEvent& event, WorkspaceRuntime& workspace);
    QList<QUrl> observedRepositoryCandidates(const HookEvent& event, const WorkspaceRuntime& workspace) const;
    void observePullRequestBranchChanges(WorkspaceRuntime& workspace);
    void observePullRequestBranchChanges(ObservedRepositoryRuntime& repository);
    // Keys of the branch subscriptions: "workspace-" or "observed-" and the upper-case id.
    static QString workspaceObservationKey(const QUuid& id);
    static QString observedObservationKey(const QUuid& id);

    StateContext& m_context;
    std::unique_ptr<GitMonitor> m_gitMonitor;
    std::unique_ptr<PullRequestMonitor> m_pullRequestMonitor;
    QSet<QUuid> m_monitoredWorkspaceIds;
    QSet<QUuid> m_monitoredObservedRepositoryIds;
    bool m_isFinishingExit = false;
    // Last, so that the subscriptions end before the monitors go.
    std::map<QString, ScopedConnection> m_pullRequestBranchObservations;
};

} // namespace kestrum
