/*
 * Carries out the long operations on the application state: adding a repository from a chosen
 * folder, offering and creating a task's git worktree, removing a task, and removing a repository
 * with or without its managed worktrees. Git work runs on background pools; its result is applied
 * to the shared StateRecords in a completion, and each change is announced through notify, which
 * emits changed() and then the context's announcement. m_isPerformingTaskOperation lets task
 * creation, task removal and repository removal run one at a time. While it is set,
 * runningTaskOperationNote answers a note for quitting, and finishTaskOperationForAppExit pumps
 * events until it clears. Failures reach the status line as the task-operation message through
 * setTaskOperationError.
 */
#include "state/TaskOperations.h"

#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "platform/MainThreadDelivery.h"
#include "platform/Uuid.h"
#include "services/git/GitRepositoryResolver.h"
#include "services/git/GitRunner.h"
#include "services/git/GitWorktreeService.h"
#include "services/git/TaskCreationNotes.h"
#include "state/RuntimePointer.h"
#include "state/SessionLifecycle.h"
#include "state/StateContext.h"
#include "state/WorkspaceObservation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace kestrum {

namespace {

// Only the exception's message text crosses back from the background work.
QString describe(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString loginBranchPrefix()
{
    // If the service throws on the login name, branches fall back to the prefix "task".
    try {
        return GitWorktreeService::branchPrefix(AppPaths::loginName());
    } catch (const std::exception&) {
        return QStringLiteral("task");
    }
}

// The outcome of a git step run off the GUI thread: nothing, or the error's description.
using StepError = std::optional<QString>;

// Deletes one managed worktree on the user-initiated pool and reports back on the GUI thread. The
// service is copied so that the work never reaches into a state object that has gone meanwhile.
void removeWorktreeInBackground(QObject* context, const GitWorktreeService& service, const QUrl& repositoryFolder,
                                const QUrl& worktreeFolder, std::function<void(StepError)> done)
{
    // Any std::exception from git becomes its description, and success becomes nullopt, so done
    // only has to test the optional.
    runInBackground(
        userInitiatedPool(), context,
        [service, repositoryFolder, worktreeFolder]() -> StepError {
            try {
                service.removeTask(repositoryFolder, worktreeFolder);
            } catch (const std::exception& error) {
                return describe(error);
            }
            return std::nullopt;
        },
        std::move(done));
}

// Ends the sessions' process groups and deletes their settings files, before their runtimes are dropped.
void endSessions(const QList<SessionRuntime*>& sessions)
{
    // Each session is ended and its settings file removed. The runtimes themselves stay in the
    // records for the caller to drop.
    for (SessionRuntime* session : sessions) {
        session->terminate();
        session->removeConfigurationFile();
    }
}

} // namespace

// m_records is taken from context.records() once, here, and used for the object's whole life.
TaskOperations::TaskOperations(StateContext& context, WorkspaceObservation& observation,
                               SessionLifecycle& sessions, std::unique_ptr<GitWorktreeService> worktreeService,
                               std::unique_ptr<TaskCreationNotes> creationNotes, FolderChooser chooseFolder)
    : m_context(context)
    , m_records(context.records())
    , m_observation(observation)
    , m_sessions(sessions)
    , m_worktreeService(std::move(worktreeService))
    , m_creationNotes(std::move(creationNotes))
    , m_chooseFolder(std::move(chooseFolder))
{
}

TaskOperations::~TaskOperations() = default;

// Emits this object's own changed() first, then the whole-state announcement.
void TaskOperations::notify()
{
    Q_EMIT changed();
    m_context.notify();
}

// Keeps the stored error and the status line in step. A text is reported as the task-operation
// message; nullopt clears only a task-operation message and leaves messages of other kinds on the
// line.
void TaskOperations::setTaskOperationError(std::optional<QString> text)
{
    m_taskOperationError = std::move(text);
    if (m_taskOperationError)
        m_context.statusLine().report(StatusMessage::Kind::taskOperation, *m_taskOperationError);
    else
        m_context.statusLine().clear(StatusMessage::Kind::taskOperation);
    notify();
}

void TaskOperations::chooseRepository()
{
    // Without a folder chooser, or while a folder is still being resolved, a new choice is
    // ignored.
    if (!m_chooseFolder || m_isResolvingRepository)
        return;
    const std::optional<QUrl> chosen = m_chooseFolder();
    // A cancelled or empty choice changes nothing.
    if (!chosen || chosen->isEmpty())
        return;
    // git may hang on the folder (a hung file system): it runs off the GUI thread, within its time limit,
    // while the window shows that the repository is being added.
    m_isResolvingRepository = true;
    // Announced before git starts, so the window can show the resolving state.
    notify();
    struct Resolution {
        QUrl root;
        QString error;
    };
    runInBackground(
        userInitiatedPool(), this,
        [folder = *chosen] {
            Resolution resolution;
            try {
                // Only GitRepositoryResolverError is caught. On that failure the root stays empty,
                // and the completion reads an empty root as failure.
                resolution.root = GitRepositoryResolver::repositoryRoot(folder);
            } catch (const GitRepositoryResolverError& error) {
                resolution.error = error.description();
            }
            return resolution;
        },
        [this](Resolution resolution) {
            // Cleared before either branch, so a failed resolution still lets the user choose
            // again.
            m_isResolvingRepository = false;
            if (resolution.root.isEmpty()) {
                m_context.reportStatus(StatusMessage::Kind::registration, resolution.error);
                return;
            }
            m_context.clearStatus(StatusMessage::Kind::registration);
            // A folder that is already registered as a main checkout finds its existing workspace
            // instead of adding a second repository.
            WorkspaceRuntime* workspace = workspaceForMainCheckout(resolution.root);
            m_context.selectWorkspace(workspace->id());
            m_observation.startMonitoringIfNeeded(*workspace);
            m_context.persistState();
            notify();
        });
}

WorkspaceRuntime* TaskOperations::workspaceForMainCheckout(const QUrl& root)
{
    // The normalized root serves twice: it is compared against each main checkout's stored path,
    // and it is stored as a new workspace's path.
    const QUrl normalized = normalizedFileUrl(fileUrl(urlPath(root), true));
    for (const auto& workspace : m_records.workspaces()) {
        if (!workspace->record().kind.isMainCheckout())
            continue;
        const QUrl path = fileUrl(urlPath(workspace->record().path), true);
        if (path == normalized)
            return workspace.get();
    }
    // The new repository and its workspace point at each other: the workspace carries the
    // repository id, and the repository holds the workspace id as mainWorkspaceId.
    RepositoryRecord repository;
    repository.id = QUuid::createUuid();
    WorkspaceRecord record{QUuid::createUuid(), repository.id, WorkspaceKind::mainCheckout(), normalized};
    repository.name = QFileInfo(urlPath(normalized)).fileName();
    repository.mainWorkspaceId = record.id;
    auto runtime = makeRuntime<WorkspaceRuntime>(record);
    m_records.repositories().append(repository);
    m_records.workspaces().append(runtime);
    // Neither selected nor saved here; chooseRepository does both after this returns.
    notify();
    return runtime.get();
}

void TaskOperations::taskCreationOptions(const QUuid& repositoryId,
                                         std::function<void(TaskCreationOptions)> completion)
{
    const auto repository = std::find_if(m_records.repositories().cbegin(), m_records.repositories().cend(),
                                         [&](const RepositoryRecord& r) { return r.id == repositoryId; });
    const WorkspaceRuntime* main =
        repository == m_records.repositories().cend() ? nullptr
                                                      : m_records.workspace(repository->mainWorkspaceId);
    // An unknown repository, a missing main workspace or a vanished folder all answer
    // synchronously. They give no branches, "main" as the base and the login prefix, ignoring any
    // remembered prefix.
    if (!main || !main->pathExists()) {
        completion(TaskCreationOptions{{}, QStringLiteral("main"), loginBranchPrefix()});
        return;
    }
    const QUrl folder = main->record().path;
    const std::optional<QString> remembered = m_context.appSettings().taskBranchPrefix;
    runInBackground(
        utilityPool(), this,
        [service = *m_worktreeService, folder, remembered] {
            TaskCreationOptions options;
            try {
                options.baseBranches = service.localBranches(folder);
            } catch (const std::exception&) {
                options.baseBranches.clear();
            }
            try {
                options.defaultBaseBranch = service.defaultBaseBranch(folder);
            } catch (const std::exception&) {
                // Used when the default base cannot be read: "main" if the branch list is empty or
                // contains it, otherwise the first listed branch. For example, {develop, release}
                // gives develop, and {} gives main.
                const bool useMain = options.baseBranches.isEmpty() || options.baseBranches.contains(u"main"_qs);
                options.defaultBaseBranch = useMain ? QStringLiteral("main") : options.baseBranches.first();
            }
            // A remembered prefix wins over the login prefix, even when it is an empty string.
            options.defaultBranchPrefix = remembered ? *remembered : loginBranchPrefix();
            return options;
        },
        std::move(completion));
}

void TaskOperations::createTask(const QUuid& repositoryId, const QString& name, const QString& baseBranch,
                          const QString& branchPrefix)
{
    // Silently ignored while another operation runs. removeRepository, by contrast, reports that
    // case.
    if (m_isPerformingTaskOperation)
        return;
    const auto repository = std::find_if(m_records.repositories().cbegin(), m_records.repositories().cend(),
                                         [&](const RepositoryRecord& r) { return r.id == repositoryId; });
    if (repository == m_records.repositories().cend())
        return;
    const WorkspaceRuntime* main = m_records.workspace(repository->mainWorkspaceId);
    if (!main)
        return;
    // A main checkout whose folder is gone is reported as the task-operation error, and nothing
    // starts.
    if (!main->pathExists()) {
        setTaskOperationError(u"Workspace path no longer exists: " + urlPath(main->record().path));
        notify();
        return;
    }
    // One id, made here, ties together the creation notes written in the background and the
    // records added in the completion.
    const QUuid taskId = QUuid::createUuid();
    // The trimmed values are the ones passed to git and the ones recorded and remembered
    // afterwards.
    const QString taskName = name.trimmed();
    const QString base = baseBranch.trimmed();
    const QString prefix = branchPrefix.trimmed();
    const QUrl folder = main->record().path;
    m_isPerformingTaskOperation = true;
    // runningTaskOperationNote answers this text for as long as the flag stays set.
    m_taskOperationNote = u"Task \u201c" + taskName +
                          u"\u201d is still being created: quitting waits for it, and takes it back if it "
                          u"does not finish soon.";
    // A fresh cancellation is made for each creation. finishTaskOperationForAppExit cancels it
    // only while it is still set, and finish resets it.
    m_taskCreationCancellation = std::make_shared<GitCancellation>();
    // Clears any earlier task-operation message before the work starts.
    setTaskOperationError(std::nullopt);
    notify();

    struct Outcome {
        std::optional<ManagedWorktree> worktree;
        QString error;
    };
    runInBackground(
        userInitiatedPool(), this,
        [service = *m_worktreeService, notes = *m_creationNotes, folder, repositoryId, taskId, taskName, base,
         prefix, cancellation = m_taskCreationCancellation] {
            Outcome outcome;
            // Written down before git makes anything, so that a launch after a crash can take it back.
            auto writeDown = [&](const PlannedWorktree& planned) {
                if (const std::optional<QString> error = notes.write({taskId, taskName, planned, repositoryId}))
                    throw GitWorktreeServiceError::gitFailed(u"Could not note the task creation: " + *error);
            };
            try {
                outcome.worktree =
                    service.createTask(folder, repositoryId, taskName, base, prefix, cancellation, writeDown);
                // From here on it is a task: a launch that finds it unrecorded puts it back. Should the
                // mark fail, that launch still keeps a worktree that holds work.
                if (const std::optional<QString> error = notes.markFinished(taskId))
                    qWarning("%s", qUtf8Printable(*error));
            } catch (const std::exception& error) {
                // What git made has been taken back.
                notes.remove(taskId);
                outcome.error = describe(error);
            }
            return outcome;
        },
        [this, taskId, repositoryId, taskName, prefix](Outcome outcome) {
            // finish reports only an error; a success keeps the line cleared at the start. Every
            // path clears the cancellation and the flag, then announces.
            auto finish = [this](std::optional<QString> error) {
                if (error)
                    setTaskOperationError(error);
                m_taskCreationCancellation.reset();
                m_isPerformingTaskOperation = false;
                notify();
            };
            if (!outcome.worktree)
                return finish(outcome.error);
            // Looked up again, because the repository may have been removed while git ran.
            const auto stored = std::find_if(m_records.repositories().begin(), m_records.repositories().end(),
                                             [&](const RepositoryRecord& r) { return r.id == repositoryId; });
            if (stored == m_records.repositories().end()) {
                // Left on disk on purpose, and said so: nothing for a later launch to take back.
                m_creationNotes->remove(taskId);
                return finish(QStringLiteral("Repository was removed while creating the task."));
            }
            // The new workspace is of kind task(taskId) at the worktree's path. The repository
            // lists the task id, the task record names the workspace id, and the branch stored is
            // the one git actually made.
            const WorkspaceRecord workspaceRecord{QUuid::createUuid(), repositoryId, WorkspaceKind::task(taskId),
                                                  outcome.worktree->path};
            stored->taskIds.append(taskId);
            m_records.tasks().append(
                TaskRecord{taskId, repositoryId, taskName, outcome.worktree->branch, workspaceRecord.id});
            m_records.workspaces().append(makeRuntime<WorkspaceRuntime>(workspaceRecord));
            m_notedCreations.insert(taskId);
            // The records are complete before selectWorkspace, which looks the workspace up and
            // starts monitoring it, and before persistState saves them.
            notify();
            m_context.updateTaskBranchPrefix(prefix);
            m_context.selectWorkspace(workspaceRecord.id);
            m_context.persistState();
            finish(std::nullopt);
        });
}

std::optional<QString> TaskOperations::taskRemovalBlockReason(const TaskRecord& task) const
{
    // The checks run in order: missing record, then any active session, then, only while the
    // folder still exists, a git error and dirty files. A folder already deleted by hand with 3
    // dirty files reported is therefore not blocked.
    const WorkspaceRuntime* taskWorkspace = m_records.workspace(task.workspaceId);
    if (!taskWorkspace)
        return QStringLiteral("Task workspace record is missing.");
    for (const SessionRuntime* session : m_records.sessions(*taskWorkspace)) {
        if (session->hasActiveProcess())
            return QStringLiteral("Stop active sessions before removing this task.");
    }
    if (!taskWorkspace->pathExists())
        return std::nullopt;
    if (const std::optional<QString>& error = taskWorkspace->git().error)
        return u"Resolve the workspace git error before removing this task: " + *error;
    if (taskWorkspace->git().dirtyFileCount > 0)
        return QStringLiteral("Commit or discard pending changes before removing this task.");
    return std::nullopt;
}

void TaskOperations::removeTask(const TaskRecord& task)
{
    // refuse derives the reason again. When none is found, as with a busy operation or a missing
    // main workspace, it falls back to the generic text.
    auto refuse = [&] {
        setTaskOperationError(taskRemovalBlockReason(task).value_or(QStringLiteral("Task could not be removed.")));
        notify();
    };
    if (m_isPerformingTaskOperation || taskRemovalBlockReason(task))
        return refuse();
    const WorkspaceRuntime* taskWorkspace = m_records.workspace(task.workspaceId);
    const auto repository =
        std::find_if(m_records.repositories().cbegin(), m_records.repositories().cend(),
                     [&](const RepositoryRecord& r) { return r.id == task.repositoryId; });
    const WorkspaceRuntime* main =
        repository == m_records.repositories().cend() ? nullptr
                                                      : m_records.workspace(repository->mainWorkspaceId);
    if (!taskWorkspace || !main)
        return refuse();

    m_isPerformingTaskOperation = true;
    m_taskOperationNote =
        u"Task \u201c" + task.name + u"\u201d is still being removed: quitting waits for it to finish.";
    setTaskOperationError(std::nullopt);
    notify();
    const QUrl repositoryFolder = main->record().path;
    const QUrl worktreeFolder = taskWorkspace->record().path;
    // Whether the folder exists is read now, and that decides which git step runs below.
    const bool worktreeExists = taskWorkspace->pathExists();
    // Only ids and URLs are captured for the completion, never runtime pointers, since runtimes
    // can be dropped while git works.
    const QUuid mainId = main->id();

    // On a git error nothing is forgotten: the records stay and the flag clears, so the removal
    // can be tried again.
    auto finishRemoval = [this, task, mainId](StepError error) {
        if (error) {
            setTaskOperationError(error);
            m_isPerformingTaskOperation = false;
            notify();
            return;
        }
        // No session was active when the removal began, but one may have been started while git worked.
        QList<SessionRuntime*> running;
        // Looked up again by id; a workspace already gone leaves no session to end.
        if (const WorkspaceRuntime* dropped = m_records.workspace(task.workspaceId)) {
            for (SessionRuntime* session : m_records.sessions(*dropped)) {
                if (session->hasActiveProcess())
                    running.append(session);
            }
        }
        endSessions(running);
        // Sessions are ended first, then the creation notes are forgotten, the workspace and its
        // sessions dropped, and finally the task and its id in the repository are removed.
        forgetCreationNotes({task});
        removeWorkspacesAndSessions({task.workspaceId});
        m_records.tasks().removeIf([&](const TaskRecord& t) { return t.id == task.id; });
        for (RepositoryRecord& repository : m_records.repositories()) {
            if (repository.id == task.repositoryId) {
                repository.taskIds.removeAll(task.id);
                break;
            }
        }
        notify();
        // The selection moves to the repository's main checkout, by the id captured at the start.
        m_context.selectWorkspace(mainId);
        m_context.persistState();
        // The flag clears only after the save, and a second announcement reports it.
        m_isPerformingTaskOperation = false;
        notify();
    };
    if (!worktreeExists) {
        // The folder went by hand: git's record of it goes too (git gets a reading's time limit for it).
        runInBackground(
            userInitiatedPool(), this,
            [service = *m_worktreeService, repositoryFolder, worktreeFolder] {
                // The step always answers success, so finishRemoval goes on to forget the task.
                service.forgetMissingWorktree(repositoryFolder, worktreeFolder);
                return StepError();
            },
            finishRemoval);
        return;
    }
    removeWorktreeInBackground(this, *m_worktreeService, repositoryFolder, worktreeFolder, finishRemoval);
}

std::optional<QString> TaskOperations::runningTaskOperationNote() const
{
    // nullopt whenever no operation runs, whatever note was set last.
    if (!m_isPerformingTaskOperation)
        return std::nullopt;
    return m_taskOperationNote;
}

void TaskOperations::finishTaskOperationForAppExit(std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    // Called first, so that no new monitor starts while this wait pumps events.
    m_observation.stopStartingMonitors();
    // The operation reports back through the event loop, which has stopped by now: run it here.
    // The timer wakes the wait now and then, whether or not anything else happens.
    auto waitUntil = [this](Clock::time_point deadline) {
        // WaitForMoreEvents would block until some event arrives. The 50 ms timer guarantees one,
        // so the deadline is checked at least that often.
        QTimer wake;
        wake.start(50);
        while (m_isPerformingTaskOperation && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    waitUntil(Clock::now() + limit);
    // Only a creation can be cancelled; a removal still running at the limit is left to run. For a
    // 3 s limit and a creation still running, the whole wait lasts at most about 13 s.
    if (!m_isPerformingTaskOperation || !m_taskCreationCancellation)
        return;
    // A few git commands and the end of git's hooks: normally well under a second.
    constexpr auto undoAllowance = std::chrono::seconds(10);
    m_taskCreationCancellation->cancel();
    waitUntil(Clock::now() + undoAllowance);
}

// Sessions go first, through SessionLifecycle. Each workspace's observation is forgotten while its
// runtime is still in the list, and only then are the runtimes dropped.
void TaskOperations::removeWorkspacesAndSessions(const QSet<QUuid>& workspaceIds)
{
    m_sessions.removeSessions(workspaceIds);
    for (const auto& workspace : m_records.workspaces()) {
        if (workspaceIds.contains(workspace->id()))
            m_observation.forget(*workspace);
    }
    m_records.workspaces().removeIf(
        [&](const auto& workspace) { return workspaceIds.contains(workspace->id()); });
}

std::optional<QString> TaskOperations::repositoryRemovalBlockReason(const RepositoryRecord& repository,
                                                              bool removeManagedWorktrees,
                                                              bool terminateActiveSessions) const
{
    // When active sessions are not to be terminated, any active session in the repository blocks
    // the removal.
    if (!terminateActiveSessions && !m_records.activeSessions(repository).isEmpty())
        return QStringLiteral("Active sessions will be terminated before this repository is removed from Kestrum.");
    // Without worktree deletion nothing on disk is touched, so dirty or broken task folders do not
    // block.
    if (!removeManagedWorktrees)
        return std::nullopt;
    for (const TaskRecord& task : m_records.tasks(repository)) {
        const WorkspaceRuntime* taskWorkspace = m_records.workspace(task.workspaceId);
        // Tasks without a workspace, or whose folder is gone, are skipped. The first existing task
        // folder with a problem gives the reason.
        if (!taskWorkspace || !taskWorkspace->pathExists())
            continue;
        if (const std::optional<QString>& error = taskWorkspace->git().error)
            return u"Resolve the workspace git error before deleting managed worktrees: " + *error;
        if (taskWorkspace->git().dirtyFileCount > 0)
            return u"Commit or discard pending changes in " + task.name + u" before deleting managed worktrees.";
    }
    return std::nullopt;
}

void TaskOperations::removeRepository(const RepositoryRecord& repository, bool removeManagedWorktrees,
                                bool terminateActiveSessions)
{
    // Unlike createTask, a busy state is reported here.
    if (m_isPerformingTaskOperation) {
        setTaskOperationError(QStringLiteral("Task operation already in progress."));
        notify();
        return;
    }
    const WorkspaceRuntime* main = m_records.workspace(repository.mainWorkspaceId);
    if (!main) {
        setTaskOperationError(QStringLiteral("Repository workspace record is missing."));
        notify();
        return;
    }
    if (std::optional<QString> reason
        = repositoryRemovalBlockReason(repository, removeManagedWorktrees, terminateActiveSessions)) {
        setTaskOperationError(reason);
        notify();
        return;
    }
    m_isPerformingTaskOperation = true;
    m_taskOperationNote = u"Repository \u201c" + repository.name +
                          u"\u201d is still being removed: quitting waits for it to finish.";
    setTaskOperationError(std::nullopt);
    notify();

    struct Removal {
        QUuid repositoryId;
        QUuid mainWorkspaceId;
        QUrl repositoryFolder;
        QList<TaskRecord> tasks;
        QSet<QUuid> workspaceIds;
        // QPointer, so a session destroyed meanwhile reads as null rather than dangling.
        QList<QPointer<SessionRuntime>> activeSessions;
        qsizetype nextTask = 0;
    };
    // A snapshot taken before any git work, shared by the forget step and the deletion sequence.
    auto removal = std::make_shared<Removal>();
    removal->repositoryId = repository.id;
    removal->mainWorkspaceId = repository.mainWorkspaceId;
    removal->repositoryFolder = main->record().path;
    removal->tasks = m_records.tasks(repository);
    for (const WorkspaceRuntime* w : m_records.workspaces(repository))
        removal->workspaceIds.insert(w->id());
    for (SessionRuntime* session : m_records.activeSessions(repository))
        removal->activeSessions.append(session);

    // Leaves the records untouched. Worktrees deleted before the failure stay deleted while their
    // records remain.
    auto fail = [this](const QString& error) {
        setTaskOperationError(error);
        m_isPerformingTaskOperation = false;
        notify();
    };
    auto forget = [this, removal] {
        // The sessions that were active at the start, then any started in these workspaces while git worked:
        // dropping a live session without ending it would leave its process and settings file behind.
        QList<SessionRuntime*> ending;
        for (const QPointer<SessionRuntime>& session : removal->activeSessions) {
            // A session counts only while the records still hold that very runtime; a destroyed or
            // replaced one is skipped.
            if (session && m_records.session(session->id()) == session.data())
                ending.append(session.data());
        }
        for (const auto& session : m_records.sessions()) {
            if (removal->workspaceIds.contains(session->workspace()->id()) && session->hasActiveProcess()
                && !ending.contains(session.get()))
                ending.append(session.get());
        }
        endSessions(ending);
        // Settings files go for every session in these workspaces, active or not.
        for (const auto& session : m_records.sessions()) {
            if (removal->workspaceIds.contains(session->workspace()->id()))
                session->removeConfigurationFile();
        }
        forgetCreationNotes(removal->tasks);
        m_records.repositories().removeIf(
            [&](const RepositoryRecord& r) { return r.id == removal->repositoryId; });
        m_records.tasks().removeIf(
            [&](const TaskRecord& t) { return t.repositoryId == removal->repositoryId; });
        removeWorkspacesAndSessions(removal->workspaceIds);
        // When the selected workspace was among the removed ones, the selection moves to the first
        // remaining workspace, and the session selection to that workspace's first session in list
        // order.
        if (m_records.selectedWorkspaceId() &&
            removal->workspaceIds.contains(*m_records.selectedWorkspaceId())) {
            m_records.setSelectedWorkspaceId(
                m_records.workspaces().isEmpty()
                    ? std::nullopt
                    : std::optional<QUuid>(m_records.workspaces().first()->id()));
            const QList<SessionRuntime*> selectable = m_records.selectedWorkspaceSessions();
            m_records.setSelectedSessionId(
                selectable.isEmpty() ? std::nullopt : std::optional<QUuid>(selectable.first()->id()));
        }
        // Even when the workspace selection stood, a selected session that no longer exists is
        // replaced in the same way.
        if (m_records.selectedSessionId() && !m_records.session(*m_records.selectedSessionId())) {
            const QList<SessionRuntime*> selectable = m_records.selectedWorkspaceSessions();
            m_records.setSelectedSessionId(
                selectable.isEmpty() ? std::nullopt : std::optional<QUuid>(selectable.first()->id()));
        }
        notify();
        m_context.persistState();
        m_isPerformingTaskOperation = false;
        notify();
    };

    if (!removeManagedWorktrees) {
        // Even without git work, the forgetting runs later from the event loop, not inside this
        // call.
        postTo(this, forget);
        return;
    }
    // Delete the worktrees one after another, then forget everything in one step. Each pending step
    // holds the sequence, so it lives exactly as long as work remains.
    struct Sequence : std::enable_shared_from_this<Sequence> {
        Sequence(TaskOperations* state, GitWorktreeService service)
            : state(state), service(std::move(service)) {}

        TaskOperations* state;
        const GitWorktreeService service;
        std::shared_ptr<Removal> removal;
        std::function<void(const QString&)> fail;
        std::function<void()> forget;

        void start()
        {
            // Checked once, before any deletion. If the main checkout is missing, any task folder
            // still present fails the whole removal; for example, two task folders gone and one
            // present still fails.
            const WorkspaceRuntime* main = state->m_records.workspace(removal->mainWorkspaceId);
            if (!main || !main->pathExists()) {
                // git needs the main checkout to delete a worktree; with nothing left to delete, go on.
                for (const TaskRecord& task : removal->tasks) {
                    const WorkspaceRuntime* taskWorkspace = state->m_records.workspace(task.workspaceId);
                    if (taskWorkspace && taskWorkspace->pathExists())
                        return fail(QStringLiteral("Restore the main checkout before deleting managed worktrees."));
                }
            }
            next();
        }

        void next()
        {
            while (removal->nextTask < removal->tasks.size()) {
                // nextTask advances before the background step, so the completion's next() goes on
                // with the following task.
                const TaskRecord& task = removal->tasks[removal->nextTask++];
                const WorkspaceRuntime* taskWorkspace = state->m_records.workspace(task.workspaceId);
                if (!taskWorkspace)
                    continue;
                // Folders deleted by hand are collected and forgotten together, after every
                // existing worktree has been deleted.
                if (!taskWorkspace->pathExists()) {
                    forgetMissing.append(taskWorkspace->record().path);
                    continue;
                }
                removeWorktreeInBackground(state, service, removal->repositoryFolder, taskWorkspace->record().path,
                                           [self = shared_from_this()](StepError error) {
                                               if (error)
                                                   return self->fail(*error);
                                               self->next();
                                           });
                return;
            }
            if (forgetMissing.isEmpty())
                return forget();
            // git's records of the folders that went by hand, on the way out.
            runInBackground(
                userInitiatedPool(), state,
                [service = service, folder = removal->repositoryFolder, missing = forgetMissing] {
                    for (const QUrl& worktree : missing)
                        service.forgetMissingWorktree(folder, worktree);
                    return true;
                },
                [self = shared_from_this()](bool) { self->forget(); });
        }

        QList<QUrl> forgetMissing;
    };
    // At first only the posted lambda holds the sequence; after that, each pending completion
    // does.
    auto sequence = std::make_shared<Sequence>(this, *m_worktreeService);
    sequence->removal = removal;
    sequence->fail = fail;
    sequence->forget = forget;
    postTo(this, [sequence] { sequence->start(); });
}

} // namespace kestrum
