#pragma once

#include "platform/ScopedConnection.h"
#include "state/AppState.h"
#include "views/kit/RepositoryGitGroup.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

namespace kestrum {

// The applications that open a folder, and the preferred one among them.
struct OpenApplications {
    QList<WorkspaceOpenApplication> available;
    std::optional<WorkspaceOpenApplication> preferred;
};

// The window's redraw: any change of the state or of a workspace schedules one refresh pass, in
// which every view brings itself up to date. Bursts of changes coalesce: at most one pass per
// event-loop turn and at most 60 a second; a change during a pass gives exactly one more.
// Workspace changes reach the state only through sessions, so every workspace is watched itself.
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

    // Answers asked at most once per pass (a pass is one draw); outside a pass, asked each time.
    bool pathExists(const WorkspaceRuntime& workspace);
    // AppState::sessions(workspace), every workspace's list made in one walk per pass.
    QList<SessionRuntime*> sessions(const WorkspaceRuntime& workspace);
    // AppState::workspace(id) from an index made once per pass.
    WorkspaceRuntime* workspace(const std::optional<QUuid>& id);
    // AppState::tasks(repository), every repository's list made in one walk per pass.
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
    void runPass();
    void armTimer();
    void watchWorkspaces();
    void clearCaches();
    bool cachesActive() const { return m_passRunning || m_buildDepth > 0; }

    // The window may outlive the state at shutdown: no pass runs once it is gone.
    QPointer<AppState> m_state;
    QTimer m_timer;
    QElapsedTimer m_sinceLastPass;
    bool m_dirty = false;
    bool m_passRunning = false;
    int m_buildDepth = 0;
    std::map<QUuid, ScopedConnection> m_workspaceConnections;

    QHash<QUuid, bool> m_pathExists;
    QHash<QUuid, QList<SessionRuntime*>> m_sessionsByWorkspace;
    bool m_sessionsGrouped = false;
    QHash<QUuid, WorkspaceRuntime*> m_workspacesById;
    bool m_workspacesIndexed = false;
    QHash<QUuid, QList<TaskRecord>> m_tasksByRepository;
    bool m_tasksGrouped = false;
    QHash<QUuid, QList<RepositoryGitGroup>> m_repositoryGroups;
    std::optional<QCollator> m_collator;
    QHash<QUrl, OpenApplications> m_openApplications;
};

} // namespace kestrum
