#pragma once

#include "state/AppState.h"
#include "state/WorkspaceFolders.h"
#include "views/kit/WindowRefresh.h"
#include "views/window/PassAnswers.h"
#include "views/window/RefreshScheduler.h"
#include "views/window/WorkspaceChangeTracker.h"

#include <QPointer>

namespace kestrum {

// Runs the window's refresh passes over the state: the scheduler says when, the tracker which
// workspaces changed, and the pass's answers are kept while a pass or a build runs.
class WindowRefreshCoordinator final : public WindowRefresh {
    Q_OBJECT
public:
    explicit WindowRefreshCoordinator(AppState& state, QObject* parent = nullptr);
    ~WindowRefreshCoordinator() override;

    AppState& state() const override { return *m_state; }
    void schedule() override { m_scheduler.schedule(); }
    bool isPassRunning() const override { return m_scheduler.isPassRunning(); }
    void withPassCaches(const std::function<void()>& build) override;
    const QSet<QUuid>& changedWorkspaces() const override { return m_tracker.passChanges(); }

    bool pathExists(const WorkspaceRuntime& workspace) override { return m_answers.pathExists(workspace); }
    bool folderExists(const WorkspaceRuntime& workspace) override { return m_folders.lastReading(workspace); }
    void recheckFolders(const QList<const WorkspaceRuntime*>& workspaces) override;
    // How often the file system was asked about a folder; for tests and benchmarks.
    qint64 folderReadCount() const { return m_folders.readCount(); }

    QList<SessionRuntime*> sessions(const WorkspaceRuntime& workspace) override {
        return m_answers.sessions(workspace);
    }
    WorkspaceRuntime* workspace(const std::optional<QUuid>& id) override;
    QList<TaskRecord> tasks(const RepositoryRecord& repository) override { return m_answers.tasks(repository); }
    const QCollator& collator() override { return m_answers.collator(); }
    QList<RepositoryGitGroup> repositoryGroups(const WorkspaceRuntime& workspace) override {
        return m_answers.repositoryGroups(workspace);
    }
    OpenApplications openApplications(const QUrl& folder) override { return m_answers.openApplications(folder); }

private:
    void runPass();
    // Follows the state's lists of workspaces, sessions and tasks, marking the workspaces concerned.
    void syncWithState();
    void recheckKnownFolders();

    // The window may outlive the state at shutdown: no pass runs once it is gone.
    QPointer<AppState> m_state;
    WorkspaceFolders m_folders;
    WorkspaceChangeTracker m_tracker{m_folders};
    PassAnswers m_answers;
    RefreshScheduler m_scheduler;
};

} // namespace kestrum
