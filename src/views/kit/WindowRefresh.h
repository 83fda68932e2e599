#pragma once

#include "state/AppState.h"
#include "state/OpenApplications.h"
#include "views/kit/RepositoryGitGroup.h"

#include <QCollator>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace kestrum {

// The window's redraw as its views see it: any change of the state or of a workspace schedules one
// refresh pass, in which every view brings itself up to date. Bursts of changes coalesce: at most one
// pass per event-loop turn and at most 60 a second; a change during a pass gives exactly one more.
// A pass also says which workspaces changed since the one before, so that a view over many of them
// can touch only those. The window runs the passes; the views, below it, know only this.
class WindowRefresh : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The state shown; views built on the refresh may take it for as long as it lives.
    virtual AppState& state() const = 0;
    virtual void schedule() = 0;
    virtual bool isPassRunning() const = 0;
    // Runs `build` with the answers below cached as in a pass, for a view that builds itself at once
    // rather than at the next pass (nothing can change while it runs).
    virtual void withPassCaches(const std::function<void()>& build) = 0;

    // During a pass: the workspaces whose runtime (git or pull-request reading, observed
    // repositories), sessions (a session's record or state, a session added or removed) or folder
    // reading changed since the previous pass, and those added or removed. Empty outside a pass.
    virtual const QSet<QUuid>& changedWorkspaces() const = 0;

    // Answers asked at most once per pass (a pass is one draw); outside a pass, asked each time.
    virtual bool pathExists(const WorkspaceRuntime& workspace) = 0;
    // Whether the workspace's folder exists as last read, without asking the file system again: a
    // folder is read when first asked about, when a git reading of its workspace arrives, when the
    // application becomes active again and when a view asks for a new reading (recheckFolders). A
    // reading that differs from the last marks the workspace changed and schedules a pass.
    virtual bool folderExists(const WorkspaceRuntime& workspace) = 0;
    virtual void recheckFolders(const QList<const WorkspaceRuntime*>& workspaces) = 0;

    // AppState::sessions(workspace), every workspace's list made in one walk, again only when the
    // state's list of sessions changed.
    virtual QList<SessionRuntime*> sessions(const WorkspaceRuntime& workspace) = 0;
    // AppState::workspace(id) from an index made again only when the list of workspaces changed.
    virtual WorkspaceRuntime* workspace(const std::optional<QUuid>& id) = 0;
    // AppState::tasks(repository), every repository's list made in one walk, again only when the
    // list of tasks changed.
    virtual QList<TaskRecord> tasks(const RepositoryRecord& repository) = 0;
    // The collator that orders repository names, made once and again only when the locale changes.
    virtual const QCollator& collator() = 0;
    // repositoryGroups(workspace) with that collator, built once per workspace per pass.
    virtual QList<RepositoryGitGroup> repositoryGroups(const WorkspaceRuntime& workspace) = 0;
    // The desktop asked once per folder and pass.
    virtual OpenApplications openApplications(const QUrl& folder) = 0;

Q_SIGNALS:
    // One refresh pass: views read the state and update themselves. A pass never calls an AppState
    // operation (they announce changes synchronously).
    void pass();
    // Right after every view has had its pass: for what must see the whole result, such as where the
    // keyboard goes when the pass took its control away.
    void passEnded();
};

} // namespace kestrum
