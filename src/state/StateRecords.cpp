/*
 * Answers lookups over the records that StateRecords holds: the selection resolved to runtimes,
 * and the sessions, workspaces and tasks that belong to a workspace or a repository. Every lookup
 * is a linear scan of the lists in their stored order, and nothing is cached, so a result reflects
 * the lists at the moment of the call. The raw pointers handed out stay valid only while the
 * shared_ptrs in the lists, or shares taken from them, keep the runtimes alive. A repository's
 * workspaces are found through its main workspace id and the workspace ids of tasks that carry its
 * repository id; its sessions are found through those workspaces.
 */
#include "state/StateRecords.h"

#include <QSet>

#include <algorithm>

namespace kestrum {

// With no selected id, falls back to the first workspace in list order, or null when there are
// none. With an id that matches no workspace, it answers null rather than falling back.
WorkspaceRuntime* StateRecords::selectedWorkspace() const
{
    if (!m_selectedWorkspaceId)
        return m_workspaces.isEmpty() ? nullptr : m_workspaces.first().get();
    return workspace(m_selectedWorkspaceId);
}

SessionRuntime* StateRecords::selectedSession() const
{
    // Null both when nothing is selected and when the selected id no longer names a session.
    return m_selectedSessionId ? session(*m_selectedSessionId) : nullptr;
}

QList<SessionRuntime*> StateRecords::selectedWorkspaceSessions() const
{
    QList<SessionRuntime*> result;
    const WorkspaceRuntime* selected = selectedWorkspace();
    if (!selected)
        return result;
    // Matched by workspace id and left in list order, unlike sessions(workspace), which sorts by
    // creation time.
    for (const auto& session : m_sessions) {
        if (session->workspace()->id() == selected->id())
            result.append(session.get());
    }
    return result;
}

WorkspaceRuntime* StateRecords::workspace(const std::optional<QUuid>& id) const
{
    return sharedWorkspace(id).get();
}

std::shared_ptr<WorkspaceRuntime> StateRecords::sharedWorkspace(const std::optional<QUuid>& id) const
{
    // An absent id finds nothing. The first workspace with a matching id wins, so a duplicate id
    // hides any later entry.
    if (!id)
        return nullptr;
    for (const auto& workspace : m_workspaces) {
        if (workspace->id() == *id)
            return workspace;
    }
    return nullptr;
}

SessionRuntime* StateRecords::session(const QUuid& id) const
{
    for (const auto& session : m_sessions) {
        if (session->id() == id)
            return session.get();
    }
    return nullptr;
}

QList<SessionRuntime*> StateRecords::sessions(const WorkspaceRuntime& workspace) const
{
    QList<SessionRuntime*> result;
    for (const auto& session : m_sessions) {
        if (session->workspace()->id() == workspace.id())
            result.append(session.get());
    }
    // The stable sort keeps list order for equal creation times. For example, sessions created at
    // times 2, 1, 2 in list order come out as 1, then the two 2s in their list order.
    std::stable_sort(result.begin(), result.end(), [](const SessionRuntime* a, const SessionRuntime* b) {
        return a->record().createdAt < b->record().createdAt;
    });
    return result;
}

QList<WorkspaceRuntime*> StateRecords::workspaces(const RepositoryRecord& repository) const
{
    // The main workspace id goes into the set even when no workspace has it; an id without a
    // workspace simply matches nothing. The result follows m_workspaces order, not task order, and
    // a workspace named by several tasks appears once.
    QSet<QUuid> ids{repository.mainWorkspaceId};
    for (const TaskRecord& task : m_tasks) {
        if (task.repositoryId == repository.id)
            ids.insert(task.workspaceId);
    }
    QList<WorkspaceRuntime*> result;
    for (const auto& workspace : m_workspaces) {
        if (ids.contains(workspace->id()))
            result.append(workspace.get());
    }
    return result;
}

QList<SessionRuntime*> StateRecords::sessions(const RepositoryRecord& repository) const
{
    QSet<QUuid> ids;
    // Unsorted: sessions come in m_sessions order, across all of the repository's workspaces.
    for (const WorkspaceRuntime* workspace : workspaces(repository))
        ids.insert(workspace->id());
    QList<SessionRuntime*> result;
    for (const auto& session : m_sessions) {
        if (ids.contains(session->workspace()->id()))
            result.append(session.get());
    }
    return result;
}

QList<SessionRuntime*> StateRecords::activeSessions() const
{
    QList<SessionRuntime*> result;
    for (const auto& session : m_sessions) {
        if (session->hasActiveProcess())
            result.append(session.get());
    }
    return result;
}

QList<SessionRuntime*> StateRecords::activeSessions(const RepositoryRecord& repository) const
{
    QList<SessionRuntime*> result = sessions(repository);
    // Filters the repository's sessions after collecting them, so the result keeps their list
    // order.
    result.removeIf([](const SessionRuntime* session) { return !session->hasActiveProcess(); });
    return result;
}

QList<TaskRecord> StateRecords::tasks(const RepositoryRecord& repository) const
{
    QList<TaskRecord> result;
    for (const TaskRecord& task : m_tasks) {
        if (task.repositoryId == repository.id)
            result.append(task);
    }
    return result;
}

std::optional<TaskRecord> StateRecords::task(const WorkspaceRuntime& workspace) const
{
    // A workspace kind without a task id answers nullopt. The result is a copy, so later edits to
    // m_tasks do not reach it.
    const std::optional<QUuid> taskId = workspace.record().kind.taskId();
    if (!taskId)
        return std::nullopt;
    for (const TaskRecord& task : m_tasks) {
        if (task.id == *taskId)
            return task;
    }
    return std::nullopt;
}

} // namespace kestrum
