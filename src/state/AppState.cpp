/*
 * Builds the application object from injected Services, making the hook server, monitors, creation
 * notes and Claude session locator itself when they are not given, and connects the two save
 * timers. The selection and status operations update StateRecords or StatusMessage and then emit
 * changed() through notify.
 */
#include "state/AppState.h"

#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "platform/AppPaths.h"
#include "services/agents/ClaudeSessionLocator.h"
#include "services/git/GitWorktreeService.h"
#include "services/git/TaskCreationNotes.h"
#include "services/hooks/HookServer.h"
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

// Members are initialized in declaration order. The records and the earlier parts already exist
// when SessionLifecycle and TaskOperations receive references to them. context() hands each part
// this object before the constructor body runs.
AppState::AppState(Services services, QObject* parent)
    : QObject(parent)
    , m_hookServerLifecycle(std::make_unique<HookServerLifecycle>(
          context(), services.hookServer ? std::move(services.hookServer) : std::make_unique<HookServer>(),
          services.hookServerRestartDelay, [this](const HookEvent& event) { record(event); }))
    , m_workspaceObservation(std::make_unique<WorkspaceObservation>(
          context(), services.gitMonitor ? std::move(services.gitMonitor) : std::make_unique<GitMonitor>(),
          services.pullRequestMonitor ? std::move(services.pullRequestMonitor)
                                      : std::make_unique<PullRequestMonitor>()))
    , m_stateStore(std::move(services.stateStore))
    , m_settingsStore(std::move(services.settingsStore))
    , m_workspaceOpener(std::move(services.workspaceOpener))
    , m_titleSaveDelay(services.titleSaveDelay)
    , m_sessionLifecycle(std::make_unique<SessionLifecycle>(
          context(), *m_hookServerLifecycle, *m_workspaceObservation,
          std::move(services.terminalSessionConfigurator),
          services.locateClaudeSession ? std::move(services.locateClaudeSession) : ClaudeSessionLocator::location))
    , m_taskOperations(std::make_unique<TaskOperations>(
          context(), *m_workspaceObservation, *m_sessionLifecycle, std::move(services.worktreeService),
          services.creationNotes ? std::move(services.creationNotes)
                                 : std::make_unique<TaskCreationNotes>(
                                       AppPaths::applicationSupport() + u'/' +
                                       QLatin1StringView(TaskCreationNotes::folderName)),
          std::move(services.chooseFolder)))
{
    // Single-shot, so one persistState runs per start of the timer.
    m_titleSave.setSingleShot(true);
    connect(&m_titleSave, &QTimer::timeout, this, &AppState::persistState);
    // Repeating: persistState runs every interval for as long as this timer is active.
    m_stateSaveRetry.setInterval(services.stateSaveRetryInterval);
    connect(&m_stateSaveRetry, &QTimer::timeout, this, &AppState::persistState);
}

AppState::~AppState()
{
    // A title change still waiting for its save is not lost.
    if (m_titleSave.isActive()) {
        // A destructor must not throw, so a failed save is dropped here.
        try {
            m_stateStore->save(stateDocument());
        } catch (const StoreError&) {
        }
    }
}

void AppState::selectWorkspace(const QUuid& workspaceId)
{
    WorkspaceRuntime* selected = workspace(workspaceId);
    if (!selected)
        return;
    const SessionRuntime* pick = nullptr;
    // Chooses the workspace's session with the latest lastActivityAt. Because the comparison is
    // strict, a tie keeps the first one found. With no sessions, the workspace is selected with no
    // session.
    for (const auto& session : m_records.sessions()) {
        if (session->workspace()->id() != workspaceId)
            continue;
        if (!pick || pick->lastActivityAt() < session->lastActivityAt())
            pick = session.get();
    }
    setSelection(workspaceId, pick ? std::optional<QUuid>(pick->id()) : std::nullopt);
    // Monitoring starts only after the workspace exists. An unknown id returns early and changes
    // nothing.
    m_workspaceObservation->startMonitoringIfNeeded(*selected);
}

void AppState::selectSession(const QUuid& sessionId)
{
    const SessionRuntime* selected = session(sessionId);
    if (!selected)
        return;
    // Selecting a session also selects its workspace.
    setSelection(selected->workspace()->id(), sessionId);
}

void AppState::setSelection(std::optional<QUuid> workspaceId, std::optional<QUuid> sessionId)
{
    // Both ids are stored before one notify, so views never see half a selection.
    m_records.setSelectedWorkspaceId(workspaceId);
    m_records.setSelectedSessionId(sessionId);
    notify();
}

void AppState::reportStatus(StatusMessage::Kind kind, const QString& text)
{
    m_statusMessage.report(kind, text);
    notify();
}

void AppState::clearStatus(StatusMessage::Kind kind)
{
    // changed() is emitted only when a message of that kind was actually removed.
    if (m_statusMessage.clear(kind))
        notify();
}

} // namespace kestrum
