/*
 * Keeps one set of connections per workspace and per session of the state, and marks the
 * workspaces whose rows may have changed. The sets are rebuilt only when the state's lists are no
 * longer the ones last seen. follow() watches workspaces first, then sessions, and returns true
 * only when the session list was taken again. Entries are kept by id and carried over, with their
 * connections, while the same runtime object is still listed. Entries left over belong to runtimes
 * that are gone and mark their workspace.
 */
#include "views/window/WorkspaceChangeTracker.h"

#include "state/AppState.h"
#include "state/SessionRuntime.h"
#include "state/WorkspaceFolders.h"
#include "state/WorkspaceRuntime.h"

namespace kestrum {

WorkspaceChangeTracker::WorkspaceChangeTracker(WorkspaceFolders& folders, QObject* parent)
    : QObject(parent), m_folders(folders) {}

WorkspaceChangeTracker::~WorkspaceChangeTracker() = default;

bool WorkspaceChangeTracker::follow(const AppState& state) {
    watchWorkspaces(state);
    return watchSessions(state);
}

void WorkspaceChangeTracker::clear() {
    m_watchedWorkspaces.clear();
    m_watchedSessions.clear();
    m_watchedWorkspaceList.clear();
    m_watchedSessionList.clear();
    m_workspacesById.clear();
}

void WorkspaceChangeTracker::watchWorkspaces(const AppState& state) {
    const QList<std::shared_ptr<WorkspaceRuntime>>& list = state.workspaces();
    if (sameRuntimes(list, m_watchedWorkspaceList))
        return;
    std::map<QUuid, Watched> watched;
    QHash<QUuid, WorkspaceRuntime*> byId;
    byId.reserve(list.size());
    // Recorded before the walk, so a later follow() with an unchanged list returns at once.
    m_watchedWorkspaceList = seenRuntimes(list);
    for (const auto& workspace : list) {
        WorkspaceRuntime* runtime = workspace.get();
        const QUuid id = runtime->id();
        // The first workspace with an id wins, as in the state's own lookup.
        if (byId.contains(id))
            continue;
        byId.insert(id, runtime);
        auto existing = m_watchedWorkspaces.find(id);
        // A reused id with a different runtime object gets a new entry and new connections, and is
        // marked.
        if (existing != m_watchedWorkspaces.end() && sameRuntime(existing->second.object, workspace)) {
            watched.emplace(id, std::move(existing->second));
            m_watchedWorkspaces.erase(existing);
            continue;
        }
        Watched entry;
        entry.object = workspace;
        entry.workspaceId = id;
        // A workspace's own change marks it and asks for a pass.
        entry.changes = connect(runtime, &WorkspaceRuntime::changed, this, [this, id] {
            markChanged(id);
            Q_EMIT runtimeChanged();
        });
        // A git change rereads the folder only for workspaces whose folder was already read; a
        // reading that differs is announced by the folders.
        entry.readings = connect(runtime, &WorkspaceRuntime::gitChanged, this, [this, runtime] {
            if (m_folders.isKnown(runtime->id()))
                m_folders.read(*runtime);
        });
        watched.emplace(id, std::move(entry));
        markChanged(id);
    }
    // Those left are gone.
    for (const auto& [id, entry] : m_watchedWorkspaces) {
        markChanged(id);
        // A removed workspace's folder is forgotten along with it.
        m_folders.forget(id);
    }
    m_watchedWorkspaces = std::move(watched);
    m_workspacesById = std::move(byId);
}

bool WorkspaceChangeTracker::watchSessions(const AppState& state) {
    const QList<std::shared_ptr<SessionRuntime>>& list = state.sessions();
    if (sameRuntimes(list, m_watchedSessionList))
        return false;
    std::map<QUuid, Watched> watched;
    m_watchedSessionList = seenRuntimes(list);
    for (const auto& session : list) {
        SessionRuntime* runtime = session.get();
        const QUuid id = runtime->id();
        // Unlike workspaces, a repeated session id is caught by the entries already collected in
        // this walk.
        if (watched.count(id))
            continue;
        auto existing = m_watchedSessions.find(id);
        if (existing != m_watchedSessions.end() && sameRuntime(existing->second.object, session)) {
            watched.emplace(id, std::move(existing->second));
            m_watchedSessions.erase(existing);
            continue;
        }
        // The workspace id is fixed in the entry, so a session removed later still marks the
        // workspace it belonged to.
        const QUuid workspaceId = runtime->workspace()->id();
        Watched entry;
        entry.object = session;
        entry.workspaceId = workspaceId;
        // The state announces the change itself (queued), which schedules the pass.
        entry.changes = connect(runtime, &SessionRuntime::changed, this,
                                [this, workspaceId] { markChanged(workspaceId); });
        watched.emplace(id, std::move(entry));
        markChanged(workspaceId);
    }
    // Each removed session marks its workspace, whose session rows change.
    for (const auto& [id, entry] : m_watchedSessions)
        markChanged(entry.workspaceId);
    m_watchedSessions = std::move(watched);
    // True tells the caller that the session list changed, so the grouped sessions must be built
    // again.
    return true;
}

} // namespace kestrum
