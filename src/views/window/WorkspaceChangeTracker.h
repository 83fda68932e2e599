#pragma once

#include "platform/ScopedConnection.h"
#include "views/kit/SameRuntimes.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <map>
#include <memory>
#include <utility>

namespace kestrum {

class AppState;
class SessionRuntime;
class WorkspaceFolders;
class WorkspaceRuntime;

// Which workspaces changed between two refresh passes. It follows the state's lists of workspaces and
// sessions and watches each runtime itself, since workspace changes reach the state only through
// sessions. A git reading of a workspace is also the moment to read its folder again.
class WorkspaceChangeTracker final : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceChangeTracker(WorkspaceFolders& folders, QObject* parent = nullptr);
    ~WorkspaceChangeTracker() override;

    // Watches new runtimes and lets go of those gone, marking the workspaces concerned. Returns
    // whether the list of sessions was taken again.
    bool follow(const AppState& state);
    void markChanged(const QUuid& workspaceId) { m_pendingChanges.insert(workspaceId); }
    // What was marked so far becomes the pass's; what is marked during the pass belongs to the next.
    void beginPass() { m_passChanges = std::exchange(m_pendingChanges, {}); }
    void endPass() { m_passChanges.clear(); }
    const QSet<QUuid>& passChanges() const { return m_passChanges; }
    // Forgets what was marked before any pass: views built now see everything as new.
    void forgetPendingChanges() { m_pendingChanges.clear(); }
    // The first workspace with the id in the list last followed.
    WorkspaceRuntime* workspace(const QUuid& id) const { return m_workspacesById.value(id); }
    // The state is gone: nothing stays watched.
    void clear();

Q_SIGNALS:
    // A workspace's runtime changed; its workspace is marked already.
    void runtimeChanged();

private:
    struct Watched {
        std::weak_ptr<const QObject> object;
        // The workspace whose row the runtime's changes concern.
        QUuid workspaceId;
        ScopedConnection changes;
        ScopedConnection readings;
    };

    void watchWorkspaces(const AppState& state);
    bool watchSessions(const AppState& state);

    WorkspaceFolders& m_folders;
    QSet<QUuid> m_pendingChanges;
    QSet<QUuid> m_passChanges;

    // The runtimes watched, and the lists they were taken from.
    SeenRuntimes<WorkspaceRuntime> m_watchedWorkspaceList;
    std::map<QUuid, Watched> m_watchedWorkspaces;
    SeenRuntimes<SessionRuntime> m_watchedSessionList;
    std::map<QUuid, Watched> m_watchedSessions;
    QHash<QUuid, WorkspaceRuntime*> m_workspacesById;
};

} // namespace kestrum
