#pragma once

#include "platform/ScopedConnection.h"
#include "state/AppState.h"
#include "state/OpenApplications.h"
#include "state/WorkspaceFolders.h"
#include "views/kit/RepositoryGitGroup.h"
#include "views/kit/SameRuntimes.h"
#include "views/kit/WindowRefresh.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

namespace kestrum {

// Runs the window's refresh passes over the state: it watches the state and its runtimes, schedules
// the passes and keeps the answers views ask during one. Workspace changes reach the state only
// through sessions, so every workspace is watched itself.
class WindowRefreshCoordinator final : public WindowRefresh {
    Q_OBJECT
public:
    explicit WindowRefreshCoordinator(AppState& state, QObject* parent = nullptr);
    ~WindowRefreshCoordinator() override;

    AppState& state() const override { return *m_state; }
    void schedule() override;
    bool isPassRunning() const override { return m_passRunning; }
    void withPassCaches(const std::function<void()>& build) override;
    const QSet<QUuid>& changedWorkspaces() const override { return m_passChanges; }

    bool pathExists(const WorkspaceRuntime& workspace) override;
    bool folderExists(const WorkspaceRuntime& workspace) override;
    void recheckFolders(const QList<const WorkspaceRuntime*>& workspaces) override;
    // How often the file system was asked about a folder; for tests and benchmarks.
    qint64 folderReadCount() const { return m_folders.readCount(); }

    QList<SessionRuntime*> sessions(const WorkspaceRuntime& workspace) override;
    WorkspaceRuntime* workspace(const std::optional<QUuid>& id) override;
    QList<TaskRecord> tasks(const RepositoryRecord& repository) override;
    const QCollator& collator() override;
    QList<RepositoryGitGroup> repositoryGroups(const WorkspaceRuntime& workspace) override;
    OpenApplications openApplications(const QUrl& folder) override;

private:
    struct Watched {
        std::weak_ptr<const QObject> object;
        // The workspace whose row the runtime's changes concern.
        QUuid workspaceId;
        ScopedConnection changes;
        ScopedConnection readings;
    };

    void runPass();
    void armTimer();
    void markChanged(const QUuid& workspaceId);
    // Follows the state's lists of workspaces, sessions and tasks: watches new runtimes and builds
    // the indexes again where a list changed, marking the workspaces concerned.
    void syncWithState();
    void watchWorkspaces();
    void watchSessions();
    void groupSessions();
    void clearCaches();
    bool cachesActive() const { return m_passRunning || m_buildDepth > 0; }
    void recheckKnownFolders();

    // The window may outlive the state at shutdown: no pass runs once it is gone.
    QPointer<AppState> m_state;
    QTimer m_timer;
    QElapsedTimer m_sinceLastPass;
    bool m_dirty = false;
    bool m_passRunning = false;
    int m_buildDepth = 0;

    QSet<QUuid> m_pendingChanges;
    QSet<QUuid> m_passChanges;

    // The runtimes watched, and the lists they were taken from.
    SeenRuntimes<WorkspaceRuntime> m_watchedWorkspaceList;
    std::map<QUuid, Watched> m_watchedWorkspaces;
    SeenRuntimes<SessionRuntime> m_watchedSessionList;
    std::map<QUuid, Watched> m_watchedSessions;

    QHash<QUuid, WorkspaceRuntime*> m_workspacesById;
    QHash<QUuid, QList<SessionRuntime*>> m_sessionsByWorkspace;
    bool m_sessionsGrouped = false;
    QList<TaskRecord> m_groupedTasks;
    QHash<QUuid, QList<TaskRecord>> m_tasksByRepository;
    bool m_tasksGrouped = false;

    WorkspaceFolders m_folders;

    QHash<QUuid, bool> m_pathExists;
    QHash<QUuid, QList<RepositoryGitGroup>> m_repositoryGroups;
    std::optional<QCollator> m_collator;
    QHash<QUrl, OpenApplications> m_openApplications;
};

} // namespace kestrum
