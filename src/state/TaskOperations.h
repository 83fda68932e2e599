#pragma once

#include "models/AppStateDocument.h"
#include "models/DomainModels.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrum {

class GitCancellation;
class GitWorktreeService;
class SessionLifecycle;
class StateContext;
class StateRecords;
class TaskCreationNotes;
struct TaskCreationNote;
class WorkspaceObservation;
class WorkspaceRuntime;

// Adding and removing repositories and tasks, one operation at a time, with git off the GUI thread;
// and the creation notes, by which a launch takes back a creation that a crash cut short.
class TaskOperations final : public QObject {
    Q_OBJECT
public:
    // Asks the user for a folder; nothing when cancelled. A seam so that tests never open a dialog.
    using FolderChooser = std::function<std::optional<QUrl>()>;

    TaskOperations(StateContext& context, WorkspaceObservation& observation, SessionLifecycle& sessions,
                   std::unique_ptr<GitWorktreeService> worktreeService,
                   std::unique_ptr<TaskCreationNotes> creationNotes, FolderChooser chooseFolder);
    ~TaskOperations() override;

    GitWorktreeService& worktreeService() const { return *m_worktreeService; }
    const std::optional<QString>& taskOperationError() const { return m_taskOperationError; }
    bool isPerformingTaskOperation() const { return m_isPerformingTaskOperation; }
    // A chosen folder's repository is being looked up (git runs off the GUI thread meanwhile).
    bool isResolvingRepository() const { return m_isResolvingRepository; }

    void chooseRepository();
    void taskCreationOptions(const QUuid& repositoryId, std::function<void(TaskCreationOptions)> completion);
    void createTask(const QUuid& repositoryId, const QString& name, const QString& baseBranch,
                    const QString& branchPrefix);
    std::optional<QString> taskRemovalBlockReason(const TaskRecord& task) const;
    void removeTask(const TaskRecord& task);
    std::optional<QString> repositoryRemovalBlockReason(const RepositoryRecord& repository,
                                                        bool removeManagedWorktrees,
                                                        bool terminateActiveSessions) const;
    void removeRepository(const RepositoryRecord& repository, bool removeManagedWorktrees,
                          bool terminateActiveSessions);
    // What the running task operation is, for the quit alert; nothing while none runs.
    std::optional<QString> runningTaskOperationNote() const;
    // See AppState::finishTaskOperationForAppExit.
    void finishTaskOperationForAppExit(std::chrono::milliseconds limit);

    // At launch once the state is loaded (this process then owns the data folder).
    void takeBackCutShortCreations();
    // Notes of creations that the saved document records go.
    void forgetRecordedCreationNotes(const AppStateDocument& saved);

Q_SIGNALS:
    // A repository or task was added or removed, or an operation began, ended or failed
    // (AppState::changed() follows).
    void changed();

private:
    void notify();
    void setTaskOperationError(std::optional<QString> text);
    WorkspaceRuntime* workspaceForMainCheckout(const QUrl& root);
    void removeWorkspacesAndSessions(const QSet<QUuid>& workspaceIds);
    enum class PutBack { added, alreadyThere, noRepository };
    PutBack putBackTask(const TaskCreationNote& note);
    // How a recovery message names the recorded workspace at this path.
    QString recordedWorkspaceWords(const QString& path) const;
    void forgetCreationNotes(const QList<TaskRecord>& removed);

    StateContext& m_context;
    StateRecords& m_records;
    WorkspaceObservation& m_observation;
    SessionLifecycle& m_sessions;
    std::unique_ptr<GitWorktreeService> m_worktreeService;
    std::unique_ptr<TaskCreationNotes> m_creationNotes;
    FolderChooser m_chooseFolder;
    std::optional<QString> m_taskOperationError;
    bool m_isPerformingTaskOperation = false;
    bool m_isResolvingRepository = false;
    // What the running task operation does, in the quit alert's words.
    QString m_taskOperationNote;
    // Creations written down by this process whose notes wait for state.json to record them.
    QSet<QUuid> m_notedCreations;
    // Stops the running task creation; set only while one runs.
    std::shared_ptr<GitCancellation> m_taskCreationCancellation;
};

} // namespace kestrum
