#pragma once

#include "platform/ScopedConnection.h"
#include "state/AppState.h"
#include "state/OpenApplications.h"
#include "state/WorkspaceFolders.h"
#include "views/kit/RepositoryGitGroup.h"
#include "views/kit/SameRuntimes.h"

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

// The window's redraw: any change of the state or of a workspace schedules one refresh pass, in
// which every view brings itself up to date. Bursts of changes coalesce: at most one pass per
// event-loop turn and at most 60 a second; a change during a pass gives exactly one more.
// Workspace changes reach the state only through sessions, so every workspace is watched itself.
// A pass also says which workspaces changed since the one before, so that a view over many of them
// can touch only those.
class WindowRefresh final : public QObject {
    Q_OBJECT
public:
    explicit WindowRefresh(AppState& state, QObject* parent = nullptr);
    ~WindowRefresh() override;

    // The state shown; views built on the refresh may take it for as long as it lives.
    AppState& state() const { return *m_state; }
    void schedule();
    bool isPassRunning() const { return m_passRunning; }
    // Runs `build` with the answers below cached as in a pass, for a view that builds itself at once
    // rather than at the next pass (nothing can change while it runs).
    void withPassCaches(const std::function<void()>& build);

    // During a pass: the workspaces whose runtime (git or pull-request reading, observed
    // repositories), sessions (a session's record or state, a session added or removed) or folder
    // reading changed since the previous pass, and those added or removed. Empty outside a pass.
    const QSet<QUuid>& changedWorkspaces() const { return m_passChanges; }

    // Answers asked at most once per pass (a pass is one draw); outside a pass, asked each time.
    bool pathExists(const WorkspaceRuntime& workspace);
    // Whether the workspace's folder exists as last read, without asking the file system again: a
    // folder is read when first asked about, when a git reading of its workspace arrives, when the
    // application becomes active again and when a view asks for a new reading (recheckFolders). A
    // reading that differs from the last marks the workspace changed and schedules a pass.
    bool folderExists(const WorkspaceRuntime& workspace);
    void recheckFolders(const QList<const WorkspaceRuntime*>& workspaces);
    // How often the file system was asked about a folder; for tests and benchmarks.
    qint64 folderReadCount() const { return m_folders.readCount(); }

    // AppState::sessions(workspace), every workspace's list made in one walk, again only when the
    // state's list of sessions changed.
    QList<SessionRuntime*> sessions(const WorkspaceRuntime& workspace);
    // AppState::workspace(id) from an index made again only when the list of workspaces changed.
    WorkspaceRuntime* workspace(const std::optional<QUuid>& id);
    // AppState::tasks(repository), every repository's list made in one walk, again only when the
    // list of tasks changed.
    QList<TaskRecord> tasks(const RepositoryRecord& repository);
    // The collator that orders repository names, made once and again only when the locale changes.
    const QCollator& collator();
    // repositoryGroups(workspace) with that collator, built once per workspace per pass.
    QList<RepositoryGitGroup> repositoryGroups(const WorkspaceRuntime& workspace);
    // The desktop asked once per folder and pass (each enumeration loads every application's icon);
    // the preferred entry is picked from that same list.
    OpenApplications openApplications(const QUrl& folder);

Q_SIGNALS:
    // One refresh pass: views read the state and update themselves. A pass never calls an AppState
    // operation (they announce changes synchronously).
    void pass();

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
