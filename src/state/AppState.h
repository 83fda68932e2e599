#pragma once

#include "models/AppSettings.h"
#include "models/AppStateDocument.h"
#include "models/DomainModels.h"
#include "models/MainSplitPreference.h"
#include "platform/ScopedConnection.h"
#include "services/processes/ProcessGroupTerminator.h"
#include "services/processes/TerminalCommandDetector.h"
#include "services/opening/WorkspaceOpenApplication.h"
#include "state/HookServerLifecycle.h"
#include "state/ObservedRepositoryRuntime.h"
#include "state/SessionLifecycle.h"
#include "state/SessionRuntime.h"
#include "state/StateContext.h"
#include "state/StateRecords.h"
#include "state/StatusMessage.h"
#include "state/TaskOperations.h"
#include "state/WorkspaceObservation.h"
#include "state/WorkspaceRuntime.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kestrum {

class AppSettingsStore;
class AppStateStore;
class GitMonitor;
class GitWorktreeService;
class HookServer;
class PullRequestMonitor;
class TaskCreationNotes;
class TerminalSessionConfigurator;
class WorkspaceOpening;

// The one application object: holds the records and the selection, the settings and the status line,
// persists them, and composes the parts that act on them, each with its own change signal: the hook
// server's lifecycle, workspace observation, the session lifecycle and task operations. Lives on the
// GUI thread; views read its fields and change state only through its operations or a part's.
class AppState final : public QObject, private StateContext {
    Q_OBJECT
public:
    // Asks the user for a folder; nothing when cancelled. A seam so that tests never open a dialog.
    using FolderChooser = TaskOperations::FolderChooser;

    struct Services {
        // Out of line: the services are incomplete types here.
        Services();
        ~Services();
        Services(Services&&) noexcept;
        Services& operator=(Services&&) noexcept;

        std::unique_ptr<AppStateStore> stateStore;
        std::unique_ptr<AppSettingsStore> settingsStore;
        std::unique_ptr<GitWorktreeService> worktreeService;
        // Where task creations are written down before git starts; "task-creations" in the data
        // folder when not given.
        std::unique_ptr<TaskCreationNotes> creationNotes;
        std::unique_ptr<TerminalSessionConfigurator> terminalSessionConfigurator;
        std::unique_ptr<WorkspaceOpening> workspaceOpener;
        FolderChooser chooseFolder;
        // Made by the state itself when not given; tests pass their own (short periods and limits).
        std::unique_ptr<HookServer> hookServer;
        std::unique_ptr<GitMonitor> gitMonitor;
        std::unique_ptr<PullRequestMonitor> pullRequestMonitor;
        // The pause before a restart binds again and between its attempts.
        std::chrono::milliseconds hookServerRestartDelay{150};
        // A change of a session's title alone is saved at most this often (zero: at once). Programs
        // that animate their title would otherwise write the file many times a second.
        std::chrono::milliseconds titleSaveDelay{1000};
        // While a save of state.json has failed, it is tried again this often.
        std::chrono::milliseconds stateSaveRetryInterval{30000};
        // How a resumed Claude Code session's transcript is looked up; ClaudeSessionLocator::location
        // when not given.
        ClaudeSessionLookup locateClaudeSession;
    };

    // Reads nothing and starts nothing: no file, listener, monitor, timer or process.
    explicit AppState(Services services, QObject* parent = nullptr);
    ~AppState() override;

    // --- Published fields (changed() follows every assignment) ---
    const QList<RepositoryRecord>& repositories() const { return m_records.repositories(); }
    const QList<TaskRecord>& tasks() const { return m_records.tasks(); }
    const QList<std::shared_ptr<WorkspaceRuntime>>& workspaces() const { return m_records.workspaces(); }
    const QList<std::shared_ptr<SessionRuntime>>& sessions() const { return m_records.sessions(); }
    std::optional<QUuid> selectedWorkspaceId() const { return m_records.selectedWorkspaceId(); }
    std::optional<QUuid> selectedSessionId() const { return m_records.selectedSessionId(); }
    std::optional<quint16> hookServerPort() const { return m_hookServerLifecycle->port(); }
    std::optional<quint16> hookServerRestartPort() const { return m_hookServerLifecycle->restartPort(); }
    // The status line's message: the newest failure any operation reported (registration, task
    // operations, the state and settings files, the hook server, sessions, opening folders) or what a
    // launch took back of a crash; a newer one replaces it, a success of its kind clears it.
    std::optional<QString> statusMessage() const { return m_statusMessage.text(); }
    // Whether the message is a notice only ("Kestrum state is saved again."), no failure.
    bool statusMessageIsNotice() const { return m_statusMessage.isNotice(); }
    // The user has seen the notices of the status line: they go, and the line stays only for a failure
    // (or the troubleshooting setting).
    void statusNoticesSeen() {
        if (m_statusMessage.retireNotices())
            notify();
    }
    // What the launch set right on its own before the state was read, for the status line.
    void reportLaunchRecovery(const QString& text) { reportStatus(StatusMessage::Kind::recovery, text); }
    bool isRestartingHookServer() const { return m_hookServerLifecycle->isRestarting(); }
    const std::optional<QString>& stateStoreError() const { return m_stateStoreError; }
    const std::optional<QString>& settingsStoreError() const { return m_settingsStoreError; }
    const std::optional<QString>& taskOperationError() const { return m_taskOperations->taskOperationError(); }
    bool isPerformingTaskOperation() const { return m_taskOperations->isPerformingTaskOperation(); }
    // A chosen folder's repository is being looked up (git runs off the GUI thread meanwhile).
    bool isResolvingRepository() const { return m_taskOperations->isResolvingRepository(); }
    bool promptOnQuitOnlyForRunningCommands() const {
        return m_sessionLifecycle->promptOnQuitOnlyForRunningCommands();
    }
    const AppSettingsDocument& appSettings() const override { return m_appSettings; }

    // --- Services ---
    HookServer& hookServer() const { return m_hookServerLifecycle->server(); }
    GitMonitor& gitMonitor() const { return m_workspaceObservation->gitMonitor(); }
    PullRequestMonitor& pullRequestMonitor() const { return m_workspaceObservation->pullRequestMonitor(); }
    TerminalCommandDetector& terminalCommandDetector() { return m_sessionLifecycle->terminalCommandDetector(); }
    AppStateStore& stateStore() const { return *m_stateStore; }
    AppSettingsStore& settingsStore() const { return *m_settingsStore; }
    GitWorktreeService& worktreeService() const { return m_taskOperations->worktreeService(); }
    TerminalSessionConfigurator& terminalSessionConfigurator() const {
        return m_sessionLifecycle->terminalSessionConfigurator();
    }
    WorkspaceOpening& workspaceOpener() const { return *m_workspaceOpener; }
    // The per-launch secret every hook request must carry; made once per process.
    const QString& hookToken() const { return m_hookServerLifecycle->token(); }

    // --- Selection and lookups ---
    WorkspaceRuntime* selectedWorkspace() const { return m_records.selectedWorkspace(); }
    SessionRuntime* selectedSession() const { return m_records.selectedSession(); }
    QList<SessionRuntime*> selectedWorkspaceSessions() const { return m_records.selectedWorkspaceSessions(); }
    WorkspaceRuntime* workspace(const std::optional<QUuid>& id) const { return m_records.workspace(id); }
    std::shared_ptr<WorkspaceRuntime> sharedWorkspace(const std::optional<QUuid>& id) const {
        return m_records.sharedWorkspace(id);
    }
    SessionRuntime* session(const QUuid& id) const { return m_records.session(id); }
    QList<SessionRuntime*> sessions(const WorkspaceRuntime& workspace) const {
        return m_records.sessions(workspace);
    }
    QList<SessionRuntime*> sessions(const RepositoryRecord& repository) const {
        return m_records.sessions(repository);
    }
    QList<WorkspaceRuntime*> workspaces(const RepositoryRecord& repository) const {
        return m_records.workspaces(repository);
    }
    QList<SessionRuntime*> activeSessions(const RepositoryRecord& repository) const {
        return m_records.activeSessions(repository);
    }
    QList<TaskRecord> tasks(const RepositoryRecord& repository) const { return m_records.tasks(repository); }
    std::optional<TaskRecord> task(const WorkspaceRuntime& workspace) const {
        return m_records.task(workspace);
    }

    void selectWorkspace(const QUuid& workspaceId) override;
    void selectSession(const QUuid& sessionId);

    // --- Restore and persistence ---
    void restoreState();
    AppStateDocument stateDocument() const;
    void updateMainSplitPreference(const MainSplitPreference& preference);
    void updateTaskBranchPrefix(const QString& prefix) override;
    void dismissCodexHookTrustNotice();
    void setRepositoryCollapsed(const RepositoryRecord& repository, bool isCollapsed);

    // --- Parts, each with its own change signal ---
    HookServerLifecycle& hookServerLifecycle() const { return *m_hookServerLifecycle; }
    WorkspaceObservation& workspaceObservation() const { return *m_workspaceObservation; }
    SessionLifecycle& sessionLifecycle() const { return *m_sessionLifecycle; }
    TaskOperations& taskOperations() const { return *m_taskOperations; }

    // --- Hook server ---
    void startHookServer() { m_hookServerLifecycle->start(); }
    void restartHookServer() { m_hookServerLifecycle->restart(); }
    bool shouldShowServerStatus() const { return m_hookServerLifecycle->shouldShowStatus(); }

    // --- Hook events ---
    void record(const HookEvent& event) { m_workspaceObservation->record(event); }

    // --- Sessions ---
    void createSession(SessionKind kind, const std::optional<QUuid>& workspaceId = std::nullopt) {
        m_sessionLifecycle->createSession(kind, workspaceId);
    }
    void start(SessionRuntime& session, const std::optional<QString>& agentResumeId = std::nullopt,
               const std::optional<QUrl>& launchUrl = std::nullopt) {
        m_sessionLifecycle->start(session, agentResumeId, launchUrl);
    }
    void resume(SessionRuntime& session) { m_sessionLifecycle->resume(session); }
    void closeSession(SessionRuntime& session, bool terminateActiveProcess) {
        m_sessionLifecycle->closeSession(session, terminateActiveProcess);
    }
    QList<SessionRuntime*> activeSessions() const { return m_records.activeSessions(); }
    QList<SessionRuntime*> runningCommandSessions() const {
        return m_sessionLifecycle->runningCommandSessions();
    }
    QList<SessionRuntime*> waitingForInputSessions() const {
        return m_sessionLifecycle->waitingForInputSessions();
    }
    bool shouldConfirmAppQuit() const { return m_sessionLifecycle->shouldConfirmAppQuit(); }
    QString quitWarningMessage() const { return m_sessionLifecycle->quitWarningMessage(); }
    // Ends every active session once: a second call on the way out leaves those already ended alone.
    void terminateActiveSessionsForAppExit() { m_sessionLifecycle->terminateActiveSessionsForAppExit(); }
    // The last step before the process exits: waits, at most about two seconds, until the process
    // groups ended above are gone, escalating to SIGTERM and SIGKILL (their timers never fire once
    // the event loop has stopped).
    void awaitSessionsEndedForAppExit() { m_sessionLifecycle->awaitSessionsEndedForAppExit(); }
    void setClaudeMouseReportingEnabled(bool enabled, SessionRuntime& session) {
        m_sessionLifecycle->setClaudeMouseReportingEnabled(enabled, session);
    }

    // --- Observed repositories and refresh ---
    void refreshGitNow() { m_workspaceObservation->refreshGitNow(); }
    void hideObservedRepository(ObservedRepositoryRuntime& repository) {
        m_workspaceObservation->hideObservedRepository(repository);
    }
    void unhideObservedRepository(ObservedRepositoryRuntime& repository) {
        m_workspaceObservation->unhideObservedRepository(repository);
    }
    void stopObservingRepository(ObservedRepositoryRuntime& repository) {
        m_workspaceObservation->stopObservingRepository(repository);
    }

    // --- Repositories and tasks ---
    void chooseRepository() { m_taskOperations->chooseRepository(); }
    void taskCreationOptions(const QUuid& repositoryId, std::function<void(TaskCreationOptions)> completion) {
        m_taskOperations->taskCreationOptions(repositoryId, std::move(completion));
    }
    void createTask(const QUuid& repositoryId, const QString& name, const QString& baseBranch,
                    const QString& branchPrefix) {
        m_taskOperations->createTask(repositoryId, name, baseBranch, branchPrefix);
    }
    std::optional<QString> taskRemovalBlockReason(const TaskRecord& task) const {
        return m_taskOperations->taskRemovalBlockReason(task);
    }
    void removeTask(const TaskRecord& task) { m_taskOperations->removeTask(task); }
    std::optional<QString> repositoryRemovalBlockReason(const RepositoryRecord& repository,
                                                        bool removeManagedWorktrees,
                                                        bool terminateActiveSessions) const {
        return m_taskOperations->repositoryRemovalBlockReason(repository, removeManagedWorktrees,
                                                              terminateActiveSessions);
    }
    void removeRepository(const RepositoryRecord& repository, bool removeManagedWorktrees,
                          bool terminateActiveSessions) {
        m_taskOperations->removeRepository(repository, removeManagedWorktrees, terminateActiveSessions);
    }
    // What the running task operation is, for the quit alert; nothing while none runs.
    std::optional<QString> runningTaskOperationNote() const {
        return m_taskOperations->runningTaskOperationNote();
    }
    // The exit road's wait for a running task operation, so that its result reaches state.json:
    // at most `limit`; a task creation still running then is stopped and taken back (its undo gets
    // a while longer), a removal is left to finish unrecorded. Runs the event loop meanwhile; from
    // here on no monitoring starts, so that no new reading runs into the process's end.
    void finishTaskOperationForAppExit(std::chrono::milliseconds limit) {
        m_taskOperations->finishTaskOperationForAppExit(limit);
    }
    // The exit road's last try at a save of state.json that has failed.
    void retryFailedStateSaveForAppExit();

    // --- Opening folders in other applications ---
    QList<WorkspaceOpenApplication> availableOpenApplications(const QUrl& folder) const;
    std::optional<WorkspaceOpenApplication> preferredOpenApplication(const QUrl& folder) const;
    // The same choice made from a list already asked for, so a caller enumerates once.
    std::optional<WorkspaceOpenApplication>
    preferredOpenApplication(const QList<WorkspaceOpenApplication>& offered) const;
    void openWorkspace(const WorkspaceRuntime& workspace, const WorkspaceOpenApplication& application);
    void openDirectory(const QUrl& directory, const WorkspaceOpenApplication& application);

Q_SIGNALS:
    // Emitted after any published field was stored, and (queued) for every change of a session; a
    // part's own signal, where it has one, comes just before.
    void changed();

private:
    // Tests reach the internal operations and the bookkeeping through it.
    friend class AppStateCoreTestAccess;

    // Persistence
    void restoreSettings();
    void persistState() override;
    void persistTitleChange() override;
    void persistSettings();
    void setAppSettings(AppSettingsDocument settings);

    // Opening
    void updateLastWorkspaceOpenApplicationBundleIdentifier(const QString& bundleIdentifier);

    // The context its parts share.
    StateContext& context() { return *this; }
    StateRecords& records() override { return m_records; }
    void setSelection(std::optional<QUuid> workspaceId, std::optional<QUuid> sessionId) override;
    StatusMessage& statusLine() override { return m_statusMessage; }
    void reportStatus(StatusMessage::Kind kind, const QString& text) override;
    void clearStatus(StatusMessage::Kind kind) override;

    // At launch once the state is loaded (this process then owns the data folder): what a process
    // that ended without saving left of the stores and the sessions.
    void removeCrashLeftovers();
    void notify() override { Q_EMIT changed(); }

    // Published fields
    StateRecords m_records;
    StatusMessage m_statusMessage;
    std::optional<QString> m_stateStoreError;
    std::optional<QString> m_settingsStoreError;
    AppSettingsDocument m_appSettings = AppSettingsDocument::defaultValue();

    // Parts and services, set once
    std::unique_ptr<HookServerLifecycle> m_hookServerLifecycle;
    std::unique_ptr<WorkspaceObservation> m_workspaceObservation;
    std::unique_ptr<AppStateStore> m_stateStore;
    std::unique_ptr<AppSettingsStore> m_settingsStore;
    std::unique_ptr<WorkspaceOpening> m_workspaceOpener;
    const std::chrono::milliseconds m_titleSaveDelay;

    // Bookkeeping
    QTimer m_titleSave;
    // Runs while the last save of state.json failed.
    QTimer m_stateSaveRetry;
    // Why a file could not be restored, kept for the run: a later save must not hide it.
    std::optional<QString> m_stateRestoreFailure;
    std::optional<QString> m_settingsRestoreFailure;
    bool m_didRestoreState = false;
    // Last, each after the parts it uses: they end first, their subscriptions before the runtimes
    // these point at.
    std::unique_ptr<SessionLifecycle> m_sessionLifecycle;
    std::unique_ptr<TaskOperations> m_taskOperations;
};

} // namespace kestrum
