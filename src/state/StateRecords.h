/*
 * Holds the application's repositories and tasks as plain records, the workspace and session
 * runtimes behind shared_ptrs, and the selected workspace and session ids. The mutable accessors
 * hand out the lists themselves, so callers append and remove in place. The setters store a
 * selection without checking that it names anything. The lookup methods resolve ids by scanning
 * these lists each time they are called.
 */
#pragma once

#include "models/DomainModels.h"
#include "state/SessionRuntime.h"
#include "state/WorkspaceRuntime.h"

#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

namespace kestrum {

// The records the application shows and saves, with their live runtimes, and which of them is
// selected. AppState owns it and its parts share it; whoever changes it announces the change.
class StateRecords {
public:
    // The non-const overloads return the lists by reference, so edits go straight into the records
    // and announce nothing of their own.
    QList<RepositoryRecord>& repositories() { return m_repositories; }
    const QList<RepositoryRecord>& repositories() const { return m_repositories; }
    QList<TaskRecord>& tasks() { return m_tasks; }
    const QList<TaskRecord>& tasks() const { return m_tasks; }
    // Because the runtimes are held by shared_ptr, one can outlive its removal from the list while
    // a share of it, such as one from sharedWorkspace, is still held.
    QList<std::shared_ptr<WorkspaceRuntime>>& workspaces() { return m_workspaces; }
    const QList<std::shared_ptr<WorkspaceRuntime>>& workspaces() const { return m_workspaces; }
    QList<std::shared_ptr<SessionRuntime>>& sessions() { return m_sessions; }
    const QList<std::shared_ptr<SessionRuntime>>& sessions() const { return m_sessions; }

    std::optional<QUuid> selectedWorkspaceId() const { return m_selectedWorkspaceId; }
    std::optional<QUuid> selectedSessionId() const { return m_selectedSessionId; }
    // Stores the id as given. An id that names no workspace makes selectedWorkspace answer null,
    // not the first workspace.
    void setSelectedWorkspaceId(std::optional<QUuid> id) { m_selectedWorkspaceId = id; }
    void setSelectedSessionId(std::optional<QUuid> id) { m_selectedSessionId = id; }

    // Without a selected workspace, the first one.
    WorkspaceRuntime* selectedWorkspace() const;
    // Null when no session is selected or when the selected one is gone.
    SessionRuntime* selectedSession() const;
    QList<SessionRuntime*> selectedWorkspaceSessions() const;

    // Raw pointers from these lookups are valid only while the runtime stays in its list or a
    // share of it is held elsewhere.
    WorkspaceRuntime* workspace(const std::optional<QUuid>& id) const;
    std::shared_ptr<WorkspaceRuntime> sharedWorkspace(const std::optional<QUuid>& id) const;
    SessionRuntime* session(const QUuid& id) const;
    // Oldest first.
    QList<SessionRuntime*> sessions(const WorkspaceRuntime& workspace) const;
    QList<SessionRuntime*> sessions(const RepositoryRecord& repository) const;
    // In the order of the workspace list, not of the repository's tasks.
    QList<WorkspaceRuntime*> workspaces(const RepositoryRecord& repository) const;
    QList<SessionRuntime*> activeSessions() const;
    QList<SessionRuntime*> activeSessions(const RepositoryRecord& repository) const;
    QList<TaskRecord> tasks(const RepositoryRecord& repository) const;
    std::optional<TaskRecord> task(const WorkspaceRuntime& workspace) const;

private:
    QList<RepositoryRecord> m_repositories;
    QList<TaskRecord> m_tasks;
    QList<std::shared_ptr<WorkspaceRuntime>> m_workspaces;
    QList<std::shared_ptr<SessionRuntime>> m_sessions;
    // nullopt means no selection; for the workspace, selectedWorkspace reads that as the first
    // workspace.
    std::optional<QUuid> m_selectedWorkspaceId;
    std::optional<QUuid> m_selectedSessionId;
};

} // namespace kestrum
