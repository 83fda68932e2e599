#include "state/AppState.h"

#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "platform/AppPaths.h"
#include "services/git/GitWorktreeService.h"
#include "services/git/TaskCreationNotes.h"
#include "services/hooks/HookServer.h"
#include "services/hooks/HookToken.h"
#include "services/processes/TerminalSessionConfigurator.h"
#include "services/opening/WorkspaceOpening.h"
#include "state/GitMonitor.h"
#include "state/PullRequestMonitor.h"

#include <algorithm>

namespace kestrum {

AppState::Services::Services() = default;
AppState::Services::~Services() = default;
AppState::Services::Services(Services&&) noexcept = default;
AppState::Services& AppState::Services::operator=(Services&&) noexcept = default;

AppState::AppState(Services services, QObject* parent)
    : QObject(parent)
    , m_hookServer(services.hookServer ? std::move(services.hookServer) : std::make_unique<HookServer>())
    , m_gitMonitor(services.gitMonitor ? std::move(services.gitMonitor) : std::make_unique<GitMonitor>())
    , m_pullRequestMonitor(services.pullRequestMonitor ? std::move(services.pullRequestMonitor)
                                                       : std::make_unique<PullRequestMonitor>())
    , m_stateStore(std::move(services.stateStore))
    , m_settingsStore(std::move(services.settingsStore))
    , m_worktreeService(std::move(services.worktreeService))
    , m_creationNotes(services.creationNotes ? std::move(services.creationNotes)
                                             : std::make_unique<TaskCreationNotes>(
                                                   AppPaths::applicationSupport() + u'/' +
                                                   QLatin1StringView(TaskCreationNotes::folderName)))
    , m_terminalSessionConfigurator(std::move(services.terminalSessionConfigurator))
    , m_workspaceOpener(std::move(services.workspaceOpener))
    , m_chooseFolder(std::move(services.chooseFolder))
    , m_hookServerRestartDelay(services.hookServerRestartDelay)
    , m_titleSaveDelay(services.titleSaveDelay)
    , m_hookToken(makeHookToken())
{
    m_titleSave.setSingleShot(true);
    connect(&m_titleSave, &QTimer::timeout, this, &AppState::persistState);
    m_stateSaveRetry.setInterval(services.stateSaveRetryInterval);
    connect(&m_stateSaveRetry, &QTimer::timeout, this, &AppState::persistState);
}

AppState::~AppState()
{
    // A title change still waiting for its save is not lost.
    if (m_titleSave.isActive()) {
        try {
            m_stateStore->save(stateDocument());
        } catch (const StoreError&) {
        }
    }
    // Subscriptions end before the runtimes they point at.
    m_sessionObservations.clear();
    m_pullRequestBranchObservations.clear();
    m_terminalCommandObservation.reset();
}

WorkspaceRuntime* AppState::selectedWorkspace() const
{
    if (!m_selectedWorkspaceId)
        return m_workspaces.isEmpty() ? nullptr : m_workspaces.first().get();
    return workspace(m_selectedWorkspaceId);
}

SessionRuntime* AppState::selectedSession() const
{
    return m_selectedSessionId ? session(*m_selectedSessionId) : nullptr;
}

QList<SessionRuntime*> AppState::selectedWorkspaceSessions() const
{
    QList<SessionRuntime*> result;
    const WorkspaceRuntime* selected = selectedWorkspace();
    if (!selected)
        return result;
    for (const auto& session : m_sessions) {
        if (session->workspace()->id() == selected->id())
            result.append(session.get());
    }
    return result;
}

WorkspaceRuntime* AppState::workspace(const std::optional<QUuid>& id) const
{
    return sharedWorkspace(id).get();
}

std::shared_ptr<WorkspaceRuntime> AppState::sharedWorkspace(const std::optional<QUuid>& id) const
{
    if (!id)
        return nullptr;
    for (const auto& workspace : m_workspaces) {
        if (workspace->id() == *id)
            return workspace;
    }
    return nullptr;
}

SessionRuntime* AppState::session(const QUuid& id) const
{
    for (const auto& session : m_sessions) {
        if (session->id() == id)
            return session.get();
    }
    return nullptr;
}

QList<SessionRuntime*> AppState::sessions(const WorkspaceRuntime& workspace) const
{
    QList<SessionRuntime*> result;
    for (const auto& session : m_sessions) {
        if (session->workspace()->id() == workspace.id())
            result.append(session.get());
    }
    std::stable_sort(result.begin(), result.end(), [](const SessionRuntime* a, const SessionRuntime* b) {
        return a->record().createdAt < b->record().createdAt;
    });
    return result;
}

QList<WorkspaceRuntime*> AppState::workspaces(const RepositoryRecord& repository) const
{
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

QList<SessionRuntime*> AppState::sessions(const RepositoryRecord& repository) const
{
    QSet<QUuid> ids;
    for (const WorkspaceRuntime* workspace : workspaces(repository))
        ids.insert(workspace->id());
    QList<SessionRuntime*> result;
    for (const auto& session : m_sessions) {
        if (ids.contains(session->workspace()->id()))
            result.append(session.get());
    }
    return result;
}

QList<SessionRuntime*> AppState::activeSessions(const RepositoryRecord& repository) const
{
    QList<SessionRuntime*> result = sessions(repository);
    result.removeIf([](const SessionRuntime* session) { return !session->hasActiveProcess(); });
    return result;
}

QList<TaskRecord> AppState::tasks(const RepositoryRecord& repository) const
{
    QList<TaskRecord> result;
    for (const TaskRecord& task : m_tasks) {
        if (task.repositoryId == repository.id)
            result.append(task);
    }
    return result;
}

std::optional<TaskRecord> AppState::task(const WorkspaceRuntime& workspace) const
{
    const std::optional<QUuid> taskId = workspace.record().kind.taskId();
    if (!taskId)
        return std::nullopt;
    for (const TaskRecord& task : m_tasks) {
        if (task.id == *taskId)
            return task;
    }
    return std::nullopt;
}

void AppState::selectWorkspace(const QUuid& workspaceId)
{
    WorkspaceRuntime* selected = workspace(workspaceId);
    if (!selected)
        return;
    const SessionRuntime* pick = nullptr;
    for (const auto& session : m_sessions) {
        if (session->workspace()->id() != workspaceId)
            continue;
        if (!pick || pick->lastActivityAt() < session->lastActivityAt())
            pick = session.get();
    }
    setSelection(workspaceId, pick ? std::optional<QUuid>(pick->id()) : std::nullopt);
    startMonitoringIfNeeded(*selected);
}

void AppState::selectSession(const QUuid& sessionId)
{
    const SessionRuntime* selected = session(sessionId);
    if (!selected)
        return;
    setSelection(selected->workspace()->id(), sessionId);
}

void AppState::setSelection(std::optional<QUuid> workspaceId, std::optional<QUuid> sessionId)
{
    m_selectedWorkspaceId = workspaceId;
    m_selectedSessionId = sessionId;
    notify();
}

void AppState::reportStatus(StatusMessage::Kind kind, const QString& text)
{
    m_statusMessage.report(kind, text);
    notify();
}

void AppState::clearStatus(StatusMessage::Kind kind)
{
    if (m_statusMessage.clear(kind))
        notify();
}

void AppState::setTaskOperationError(std::optional<QString> text)
{
    m_taskOperationError = std::move(text);
    if (m_taskOperationError)
        m_statusMessage.report(StatusMessage::Kind::taskOperation, *m_taskOperationError);
    else
        m_statusMessage.clear(StatusMessage::Kind::taskOperation);
    notify();
}

} // namespace kestrum
