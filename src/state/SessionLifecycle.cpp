/*
 * Creates, starts, resumes, closes and ends the terminal sessions of agents and shells, and keeps
 * their states current. createSession() and resume() prepare the hook settings and a runtime.
 * configureTerminalCallbacks() then routes the view's callbacks back through queued calls guarded
 * by isLive(), and start() builds the login-shell command for the session kind. A one-second timer
 * moves terminal sessions between running and runningCommand, and reads the process table on a
 * pool thread for agent sessions. Quitting goes through terminateActiveSessionsForAppExit()
 * followed by awaitSessionsEndedForAppExit().
 */
#include "state/SessionLifecycle.h"

#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "platform/Logging.h"
#include "platform/MainThread.h"
#include "platform/Uuid.h"
#include "services/processes/AgentMachinery.h"
#include "services/processes/ChildEnvironment.h"
#include "services/agents/ClaudeLaunchCommand.h"
#include "services/agents/ClaudeSessionLocator.h"
#include "services/agents/ClaudeSettingsWriter.h"
#include "services/agents/CodexHookRunnerInstaller.h"
#include "services/agents/CodexLaunchCommand.h"
#include "services/processes/ProcessGroupTerminator.h"
#include "services/processes/SessionPreparationError.h"
#include "services/processes/TerminalSessionConfigurator.h"
#include "state/AgentCommandRule.h"
#include "state/HookServerLifecycle.h"
#include "state/RuntimePointer.h"
#include "state/StateContext.h"
#include "state/WorkspaceObservation.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalDelegateBridge.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

namespace kestrum {

namespace {

// Runs the action on the GUI thread after the current handler, while the context lives.
template <typename Function>
void later(QObject* context, Function&& function)
{
    // Every caller passes this lifecycle as the context, so queued work is dropped once it is
    // destroyed.
    QMetaObject::invokeMethod(context, std::forward<Function>(function), Qt::QueuedConnection);
}

} // namespace

SessionLifecycle::SessionLifecycle(StateContext& context, const HookServerLifecycle& hookServer,
                                   WorkspaceObservation& observation,
                                   std::unique_ptr<TerminalSessionConfigurator> terminalSessionConfigurator,
                                   ClaudeSessionLookup locateClaudeSession)
    : m_context(context)
    , m_hookServer(hookServer)
    , m_observation(observation)
    , m_terminalSessionConfigurator(std::move(terminalSessionConfigurator))
    , m_locateClaudeSession(std::move(locateClaudeSession))
{
}

SessionLifecycle::~SessionLifecycle() = default;

// Live only while the records still hold this very object under its id; a closed or replaced
// runtime fails the test.
bool SessionLifecycle::isLive(const QPointer<SessionLifecycle>& lifecycle, const QPointer<SessionRuntime>& session)
{
    return lifecycle && session && lifecycle->m_context.records().session(session->id()) == session.data();
}

void SessionLifecycle::notify()
{
    Q_EMIT changed();
    m_context.notify();
}

void SessionLifecycle::createSession(SessionKind kind, const std::optional<QUuid>& workspaceId)
{
    StateRecords& records = m_context.records();
    // Without an explicit id the selected workspace is used; finding no workspace ends the call
    // silently.
    const std::shared_ptr<WorkspaceRuntime> workspace =
        records.sharedWorkspace(workspaceId ? workspaceId : records.selectedWorkspaceId());
    if (!workspace)
        return;
    if (!workspace->pathExists()) {
        m_context.reportStatus(StatusMessage::Kind::session,
                     u"Workspace path no longer exists: " + urlPath(workspace->record().path));
        return;
    }
    // The id is made before the record so the settings written below can carry it.
    const QUuid id = QUuid::createUuid();
    std::optional<QUrl> configurationUrl;
    // Any kind other than terminal needs a listening hook server before anything is written.
    if (kind != SessionKind::terminal && !m_hookServer.port()) {
        m_context.reportStatus(StatusMessage::Kind::hookServer, QStringLiteral("Hook server is not ready yet."));
        return;
    }
    if (kind == SessionKind::claudeCode) {
        try {
            // The temporary settings carry the hook port, session id and token; a failure ends
            // creation before any record exists.
            configurationUrl = ClaudeSettingsWriter::writeTemporarySettings(*m_hookServer.port(), id,
                                                                            m_hookServer.token());
        } catch (const SessionPreparationError& error) {
            m_context.reportStatus(StatusMessage::Kind::session, error.description());
            return;
        }
    }

    SessionRecord record;
    record.id = id;
    record.workspaceId = workspace->id();
    record.kind = kind;
    record.state = SessionState::starting;
    record.title = sessionKindDisplayTitle(kind);
    record.createdAt = QDateTime::currentDateTimeUtc();
    // On by default only for this kind, and only when the application setting asks for it.
    record.claudeMouseReportingEnabled
        = kind == SessionKind::claudeCode && m_context.appSettings().claudeMouseReportingEnabledByDefault;
    auto runtime = makeRuntime<SessionRuntime>(std::move(record), workspace, configurationUrl, false);

    // Callbacks are set before the runtime joins the records and before start(), so the process
    // started below already reports here.
    configureTerminalCallbacks(*runtime);
    records.sessions().append(runtime);
    observe(*runtime);
    // Selection and persistence come before the process starts; a failed start leaves a saved
    // session in the error state.
    m_context.setSelection(workspace->id(), id);
    Q_EMIT changed();
    m_context.persistState();
    // No resume id and no launch URL: a fresh conversation in the workspace folder.
    start(*runtime, std::nullopt, std::nullopt);
    startTerminalCommandMonitoringIfNeeded();
}

void SessionLifecycle::start(SessionRuntime& session, const std::optional<QString>& agentResumeId,
                     const std::optional<QUrl>& launchUrl)
{
    const SessionState state = session.record().state;
    // Only a starting, stopped or errored session may start; any other state returns without
    // effect.
    if (state != SessionState::starting && state != SessionState::stopped && state != SessionState::error)
        return;
    // Set before the command is built; each failure path below turns it into error through fail().
    session.setState(SessionState::running);
    session.setLastActivityAt(QDateTime::currentDateTimeUtc());

    // Captures by reference and is used only within this call.
    auto fail = [&](const QString& text) {
        session.setState(SessionState::error);
        session.setLastActivityAt(QDateTime::currentDateTimeUtc());
        m_context.reportStatus(StatusMessage::Kind::session, text);
    };

    const QString shell = sessionShellPath();
    const WorkspaceRecord& workspaceRecord = session.workspace()->record();
    // A launch URL replaces the workspace folder handed to the launch command.
    const QUrl folder = launchUrl ? *launchUrl : workspaceRecord.path;
    QString command;
    std::optional<QStringList> environment;
    // Agents run once in an interactive login shell, so that its startup files set their PATH.
    QString program = shell;
    // The command is appended as the last argument after -c when the process starts.
    QStringList arguments{QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c")};
    switch (session.record().kind) {
    case SessionKind::claudeCode:
        // Without a settings URL this kind cannot start; the message names historical sessions.
        if (!session.configurationUrl()) {
            fail(QStringLiteral("Historical Claude sessions cannot be restarted yet. Start a new session instead."));
            return;
        }
        command = ClaudeLaunchCommand::command(folder, *session.configurationUrl(), agentResumeId);
        break;
    case SessionKind::codexCLI: {
        // The port goes into the child environment below, so an empty port stops the start here.
        if (!m_hookServer.port()) {
            fail(QStringLiteral("Hook server is not ready yet."));
            return;
        }
        QUrl runner;
        try {
            // The runner is installed on every start, and its URL is passed to the launch command.
            runner = CodexHookRunnerInstaller::install();
        } catch (const SessionPreparationError& error) {
            fail(u"Could not prepare Codex hook runner: " + error.description());
            return;
        }
        command = CodexLaunchCommand::command(folder, runner, agentResumeId);
        // For this kind the hook port, session id and token reach the child through its
        // environment.
        environment = childEnvironment(
            CodexLaunchCommand::environmentAdditions(*m_hookServer.port(), session.id(),
                                                     m_hookServer.token()));
        break;
    }
    case SessionKind::terminal:
        try {
            const AppSettingsDocument& settings = m_context.appSettings();
            // Both the command and its environment come from the workspace plus the shell-history
            // and init-script settings.
            const TerminalLaunchConfiguration configuration = m_terminalSessionConfigurator->makeLaunchConfiguration(
                workspaceRecord.path, workspaceRecord.repositoryId, shell, settings.sharedWorkspaceShellHistory,
                settings.terminalInitScript);
            command = configuration.command;
            environment = childEnvironment(configuration.environment);
            // The command ends in the login shell the user sees; a login shell before it would read
            // every startup file once more.
            program = QStringLiteral("/bin/sh");
            arguments = {QStringLiteral("-c")};
        } catch (const SessionPreparationError& error) {
            fail(u"Could not prepare terminal session: " + error.description());
            return;
        }
        break;
    }

    const QByteArray idText = uuidText(session.id()).toUtf8();
    const QByteArray kindText = sessionKindText(session.record().kind).toUtf8();
    qCInfo(lcTerminal, "Starting terminal process: session %s, kind %s", idText.constData(), kindText.constData());
    KestrumTerminalView* view = session.terminalView();
    // Example arguments: shell -l -i -c <command>, or /bin/sh -c <command> for terminals.
    if (!view->startProcess(program, arguments << command, environment)) {
        // No pseudo-terminal or no fork: the session must not stay "running" without a process.
        fail(u"Could not start " + sessionKindDisplayTitle(session.record().kind) + u" in a terminal.");
        return;
    }
    qCInfo(lcTerminal, "Started terminal process: session %s, kind %s, pid %d, fd %d", idText.constData(),
           kindText.constData(), int(view->processId()), view->ptyDescriptor());
    // A successful start clears any earlier session message from the status line.
    m_context.clearStatus(StatusMessage::Kind::session);
    // Watching of the workspace begins once a process is running in it.
    m_observation.startMonitoringIfNeeded(*session.workspace());
}

void SessionLifecycle::configureTerminalCallbacks(SessionRuntime& session)
{
    KestrumTerminalView* view = session.terminalView();
    view->setDiagnosticSessionId(session.id());
    view->setDiagnosticSessionKind(sessionKindText(session.record().kind));

    QPointer<SessionLifecycle> self(this);
    QPointer<SessionRuntime> weakSession(&session);
    // Each view callback only queues work through later(); the queued part checks isLive() before
    // touching the session.
    view->setOutputReceived([self, weakSession](qint64 byteCount) {
        if (!self)
            return;
        later(self, [self, weakSession, byteCount] {
            if (isLive(self, weakSession))
                self->recordTerminalOutput(byteCount, weakSession);
        });
    });

    // The three handlers cover process exit, title and current directory, each following the same
    // queue-then-isLive pattern.
    auto bridge = std::make_shared<TerminalDelegateBridge>(
        [self, weakSession](std::optional<int> status) {
            if (!self)
                return;
            later(self, [self, weakSession, status] {
                if (isLive(self, weakSession))
                    self->handleProcessExit(*weakSession, status);
            });
        },
        [self, weakSession](const QString& title) {
            if (!self)
                return;
            later(self, [self, weakSession, title] {
                // The title is persisted only when setTerminalTitle reports a change.
                if (isLive(self, weakSession)
                    && weakSession->setTerminalTitle(title, QDateTime::currentDateTimeUtc()))
                    self->m_context.persistTitleChange();
            });
        },
        [self, weakSession](const std::optional<QString>& directory) {
            if (!self)
                return;
            later(self, [self, weakSession, directory] {
                if (isLive(self, weakSession))
                    weakSession->setCurrentDirectory(directory);
            });
        });
    session.setTerminalDelegate(std::move(bridge));
}

void SessionLifecycle::handleProcessExit(SessionRuntime& session, std::optional<int> status)
{
    const QString statusText = status ? QString::number(*status) : QStringLiteral("none");
    qCInfo(lcTerminal, "Terminal process terminated: session %s, kind %s, exitCode %s",
           qUtf8Printable(uuidText(session.id())), qUtf8Printable(sessionKindText(session.record().kind)),
           qUtf8Printable(statusText));
    // Exit status 0 gives stopped; any other status, or none, gives error.
    session.setState(status && *status == 0 ? SessionState::stopped : SessionState::error);
    session.setLastActivityAt(QDateTime::currentDateTimeUtc());
    // The temporary settings file is removed on every exit, whatever the status.
    session.removeConfigurationFile();
    // No status means the process ended without an exit code, which is reported as an IO error.
    if (!status)
        m_context.reportStatus(StatusMessage::Kind::session,
                     sessionKindDisplayTitle(session.record().kind) + u" ended after an IO error.");
}

void SessionLifecycle::recordTerminalOutput(qint64 byteCount, SessionRuntime* session)
{
    if (!session)
        return;
    const QUuid id = session->id();
    // Totals per session start at 0 through value() and keep growing while this lifecycle lives.
    const qint64 total = m_terminalOutputByteCounts.value(id) + byteCount;
    m_terminalOutputByteCounts.insert(id, total);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto last = m_terminalOutputLastLoggedAt.constFind(id);
    constexpr qint64 mebibyte = 1'048'576;
    // Logs the first chunk, then at most every five seconds, unless the total crosses a mebibyte
    // boundary. Example: a 1,000-byte chunk bringing the total to 1,049,000 leaves a remainder of
    // 424, below 1,000, so it logs.
    if (last != m_terminalOutputLastLoggedAt.constEnd() && last->msecsTo(now) < 5000 && total % mebibyte >= byteCount)
        return;
    m_terminalOutputLastLoggedAt.insert(id, now);
    qCInfo(lcTerminal, "Terminal output received: session %s, kind %s, bytes %lld, totalBytes %lld",
           qUtf8Printable(uuidText(id)), qUtf8Printable(sessionKindText(session->record().kind)),
           static_cast<long long>(byteCount), static_cast<long long>(total));
}

void SessionLifecycle::observe(SessionRuntime& session)
{
    QPointer<SessionLifecycle> self(this);
    // Keyed by session id, so removal and closing can erase the entry.
    m_sessionObservations[session.id()] = connect(&session, &SessionRuntime::changed, this, [self] {
        // std::exchange sets the flag and returns the old value, so many changes in one handler
        // queue a single notify().
        if (!self || std::exchange(self->m_sessionChangeQueued, true))
            return;
        later(self, [self] {
            if (!self)
                return;
            // Cleared before notify(), so changes raised by its observers queue a new round.
            self->m_sessionChangeQueued = false;
            self->notify();
        });
    });
}

void SessionLifecycle::removeSessions(const QSet<QUuid>& workspaceIds)
{
    QList<std::shared_ptr<SessionRuntime>>& sessions = m_context.records().sessions();
    // Kept until the announcement has been delivered: an observer may still look at what went.
    QList<std::shared_ptr<SessionRuntime>> removed;
    // The index advances only when nothing was taken, since takeAt shifts the next session into
    // the same slot.
    for (qsizetype index = 0; index < sessions.size();) {
        if (!workspaceIds.contains(sessions[index]->workspace()->id())) {
            ++index;
            continue;
        }
        m_sessionObservations.erase(sessions[index]->id());
        // Dropping the pending resume makes a late finishClaudeResume() find no ticket for this
        // session.
        m_pendingResumes.remove(sessions[index]->id());
        removed.append(sessions.takeAt(index));
    }
    // This only emits changed(); it neither notifies the context nor persists.
    if (!removed.isEmpty())
        Q_EMIT changed();
}

void SessionLifecycle::resume(SessionRuntime& session)
{
    // Only historical agent sessions resume; a terminal or a live session returns at once.
    if (session.record().kind == SessionKind::terminal || !session.isHistorical())
        return;
    if (!m_hookServer.port()) {
        m_context.reportStatus(StatusMessage::Kind::hookServer, QStringLiteral("Hook server is not ready yet."));
        return;
    }
    WorkspaceRuntime& workspace = *session.workspace();
    if (!workspace.pathExists()) {
        m_context.reportStatus(StatusMessage::Kind::session,
                     u"Workspace path no longer exists: " + urlPath(workspace.record().path));
        return;
    }
    std::optional<QUrl> configurationUrl;
    if (session.record().kind == SessionKind::claudeCode) {
        try {
            configurationUrl = ClaudeSettingsWriter::writeTemporarySettings(
                *m_hookServer.port(), session.id(), m_hookServer.token());
        } catch (const SessionPreparationError& error) {
            m_context.reportStatus(StatusMessage::Kind::session, error.description());
            return;
        }
    }
    // Reactivation takes the new settings URL, and the callbacks are then set again for this
    // session.
    session.reactivate(configurationUrl);
    configureTerminalCallbacks(session);
    m_context.setSelection(workspace.id(), session.id());
    const std::optional<QString> agentId = session.record().agentSessionId;
    // This kind restarts at once with its stored id, which may be empty; any other kind with a
    // non-empty id waits for its transcript first.
    if (session.record().kind == SessionKind::codexCLI)
        start(session, agentId, std::nullopt);
    else if (agentId && !agentId->isEmpty())
        // Claude Code resumes its conversation only where its transcript is found.
        resumeWhenTranscriptIsFound(session, *agentId);
    else
        start(session, std::nullopt, std::nullopt);
    startTerminalCommandMonitoringIfNeeded();
}

void SessionLifecycle::resumeWhenTranscriptIsFound(SessionRuntime& session, const QString& agentSessionId)
{
    // A transcript may be hundreds of megabytes, its tree thousands of files: the session shows
    // "starting" meanwhile.
    const quint64 ticket = ++m_lastResumeTicket;
    m_pendingResumes.insert(session.id(), ticket);
    const QUrl projects = fileUrl(AppPaths::home() + u"/.claude/projects", true);
    QPointer<SessionLifecycle> self(this);
    // The lookup function is copied into the job, so the pool never touches this object.
    utilityPool().start([self, locate = m_locateClaudeSession, agentSessionId, projects, id = session.id(),
                         ticket] {
        std::optional<ClaudeSessionLocation> location = locate(agentSessionId, projects);
        postTo(QCoreApplication::instance(), [self, id, ticket, location = std::move(location)] {
            if (self)
                self->finishClaudeResume(id, ticket, location);
        });
    });
}

void SessionLifecycle::finishClaudeResume(const QUuid& sessionId, quint64 ticket,
                                          const std::optional<ClaudeSessionLocation>& location)
{
    // Closed, removed or ended for the exit while the transcript was read: nothing more to start.
    const auto pending = m_pendingResumes.constFind(sessionId);
    // A different ticket means a newer resume owns the session.
    if (pending == m_pendingResumes.constEnd() || *pending != ticket)
        return;
    m_pendingResumes.erase(pending);
    SessionRuntime* session = m_context.records().session(sessionId);
    // The session must still be the reactivated one waiting in starting; any other state has moved
    // on.
    if (!session || session->isHistorical() || session->record().state != SessionState::starting)
        return;
    // Without its transcript the agent starts a new conversation in the same tab.
    std::optional<QString> resumeId;
    if (location) {
        // The found location may update the stored resume context, which is persisted; the id is
        // read back after that update.
        if (session->updateClaudeResumeContext(*location))
            m_context.persistState();
        resumeId = session->record().agentSessionId;
    }
    start(*session, resumeId, std::nullopt);
}

void SessionLifecycle::closeSession(SessionRuntime& session, bool terminateActiveProcess)
{
    StateRecords& records = m_context.records();
    const QUuid id = session.id();
    // The position is taken in the full list; a session not in the records ends the call.
    const qsizetype index = std::find_if(records.sessions().cbegin(), records.sessions().cend(),
                                         [&](const auto& s) { return s->id() == id; }) -
                            records.sessions().cbegin();
    if (index >= records.sessions().size())
        return;
    // With a running process and no permission to terminate, the session stays open.
    if (session.hasActiveProcess() && !terminateActiveProcess)
        return;

    std::optional<QUuid> fallback;
    const QList<SessionRuntime*> siblings = records.sessions(*session.workspace());
    const qsizetype position = siblings.indexOf(&session);
    // Selection falls to the previous session of the same workspace, or to the next when closing
    // the first; a lone session leaves nothing selected.
    if (position >= 1)
        fallback = siblings[position - 1]->id();
    else if (position == 0 && siblings.size() > 1)
        fallback = siblings[1]->id();

    if (terminateActiveProcess && session.hasActiveProcess())
        session.terminate();
    m_pendingResumes.remove(id);
    session.removeConfigurationFile();
    // kept holds the runtime until this call returns, so it lives through notify() and
    // persistence.
    const std::shared_ptr<SessionRuntime> kept = records.sessions().takeAt(index);
    m_sessionObservations.erase(id);
    if (records.selectedSessionId() == id)
        records.setSelectedSessionId(fallback);
    notify();
    m_context.persistState();
}

QList<SessionRuntime*> SessionLifecycle::runningCommandSessions() const
{
    QList<SessionRuntime*> result = m_context.records().activeSessions();
    result.removeIf([](const SessionRuntime* s) { return s->record().state != SessionState::runningCommand; });
    return result;
}

QList<SessionRuntime*> SessionLifecycle::waitingForInputSessions() const
{
    QList<SessionRuntime*> result = m_context.records().activeSessions();
    result.removeIf([](const SessionRuntime* s) { return s->record().state != SessionState::waitingForUser; });
    return result;
}

bool SessionLifecycle::shouldConfirmAppQuit() const
{
    if (m_context.records().activeSessions().isEmpty())
        return false;
    // With the running-commands option on, only sessions running a tool command prompt; otherwise
    // any active session does.
    if (!m_promptOnQuitOnlyForRunningCommands)
        return true;
    return !runningCommandSessions().isEmpty();
}

QString SessionLifecycle::quitWarningMessage() const
{
    auto noun = [](qsizetype n) { return n == 1 ? QStringLiteral("session") : QStringLiteral("sessions"); };
    const qsizetype running = runningCommandSessions().size();
    const qsizetype waiting = waitingForInputSessions().size();
    const qsizetype active = m_context.records().activeSessions().size();
    // Running commands take precedence over waiting input. Example: 2 running and 1 waiting gives
    // "2 sessions currently running tool commands".
    if (running >= 1)
        return u"Quitting will terminate " + QString::number(running) + u' ' + noun(running)
               + u" currently running tool commands, plus any other active sessions. This can interrupt edits, "
                 u"tests, or shell commands.";
    if (waiting >= 1)
        return u"Quitting will terminate " + QString::number(waiting) + u' ' + noun(waiting)
               + u" waiting for input, plus any other active sessions. Agent sessions may be resumable later "
                 u"when a session ID was captured.";
    return u"Quitting will terminate " + QString::number(active) + u" active " + noun(active)
           + u". Agent sessions may be resumable later when a session ID was captured.";
}

void SessionLifecycle::terminateActiveSessionsForAppExit()
{
    for (SessionRuntime* session : m_context.records().activeSessions()) {
        // Their state stays as it was, so a session ended by the window's close is still listed.
        if (m_sessionsEndedForExit.contains(session->id()))
            continue;
        // The set makes repeated calls skip sessions already terminated for exit.
        m_sessionsEndedForExit.insert(session->id());
        m_pendingResumes.remove(session->id());
        // Each process group is stored with the time its termination began.
        const auto since = std::chrono::steady_clock::now();
        for (pid_t group : session->terminate())
            m_exitingProcessGroups.append({group, since});
        session->removeConfigurationFile();
    }
}

void SessionLifecycle::awaitSessionsEndedForAppExit()
{
    ProcessGroupTerminator::awaitGroupsEnded(m_exitingProcessGroups);
    // Cleared afterwards, so a second call has no groups left to wait for.
    m_exitingProcessGroups.clear();
}

void SessionLifecycle::setClaudeMouseReportingEnabled(bool enabled, SessionRuntime& session)
{
    if (session.setClaudeMouseReportingEnabled(enabled))
        m_context.persistState();
}

void SessionLifecycle::startTerminalCommandMonitoringIfNeeded()
{
    // One timer serves the whole lifecycle; it is created on first need and not stopped here.
    if (m_terminalCommandObservation)
        return;
    m_terminalCommandObservation = std::make_unique<QTimer>();
    m_terminalCommandObservation->setInterval(1000);
    connect(m_terminalCommandObservation.get(), &QTimer::timeout, this,
            &SessionLifecycle::refreshTerminalCommandStates);
    m_terminalCommandObservation->start();
}

void SessionLifecycle::refreshTerminalCommandStates()
{
    bool hasAgentSession = false;
    for (SessionRuntime* session : m_context.records().activeSessions()) {
        if (session->record().kind != SessionKind::terminal) {
            hasAgentSession = true;
            continue;
        }
        const KestrumTerminalView* view = session->terminalView();
        const bool busy
            = m_terminalCommandDetector.hasForegroundCommand(view->processId(), view->ptyDescriptor());
        const SessionState state = session->record().state;
        // Only running and runningCommand swap; any other state is left as it is and skips the
        // activity time.
        if (busy && state == SessionState::running)
            session->setState(SessionState::runningCommand);
        else if (!busy && state == SessionState::runningCommand)
            session->setState(SessionState::running);
        else
            continue;
        session->setLastActivityAt(QDateTime::currentDateTimeUtc());
    }
    // Only agent sessions need the full process table, and one reading runs at a time.
    if (!hasAgentSession || m_isReadingProcessTable)
        return;
    // Reading every process takes milliseconds, more on a busy machine: not on the GUI thread.
    m_isReadingProcessTable = true;
    QPointer<SessionLifecycle> self(this);
    // readAt is taken before the pool reads, so a state set during the reading compares later than
    // it.
    const auto readAt = std::chrono::steady_clock::now();
    utilityPool().start([self, read = m_terminalCommandDetector.processTable, readAt] {
        ProcessTable processes = read();
        postTo(QCoreApplication::instance(), [self, processes = std::move(processes), readAt] {
            if (!self)
                return;
            self->m_isReadingProcessTable = false;
            self->refreshAgentCommandStates(processes, readAt);
        });
    });
}

void SessionLifecycle::refreshAgentCommandStates(const ProcessTable& processes,
                                                 std::chrono::steady_clock::time_point readAt)
{
    QHash<QUuid, QSet<pid_t>> agentCommandSessions;
    const AgentMachinery machinery(CodexHookRunnerInstaller::scriptPath());
    for (SessionRuntime* session : m_context.records().activeSessions()) {
        if (session->record().kind == SessionKind::terminal)
            continue;
        // A hook that came while the table was read tells more than the table: the next reading decides.
        if (session->stateSetAt() > readAt) {
            // The previous command set is carried over, so the next poll still has a baseline for
            // this session.
            agentCommandSessions.insert(session->id(), m_agentCommandSessions.value(session->id()));
            continue;
        }
        const pid_t child = session->terminalView()->processId();
        // Pids 0 and 1 give an empty set; otherwise descendant sessions of the agent's process are
        // gathered with the machinery test as filter.
        const QSet<pid_t> commands
            = child > 1 ? processes.descendantSessions(
                  child, [&machinery](const ProcessEntry& process) { return machinery.contains(process); })
                        : QSet<pid_t>();
        agentCommandSessions.insert(session->id(), commands);
        const auto sinceStateSet = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - session->stateSetAt());
        // The rule weighs this reading's commands against the previous set and the time since the
        // last state change; nullopt keeps the state.
        const std::optional<SessionState> next = AgentCommandRule::stateAfterPoll(
            session->record().state, commands, m_agentCommandSessions.value(session->id()), sinceStateSet);
        if (!next)
            continue;
        session->setState(*next);
        session->setLastActivityAt(QDateTime::currentDateTimeUtc());
    }
    // The map is replaced whole, so sessions no longer active drop out of it.
    m_agentCommandSessions = std::move(agentCommandSessions);
}

} // namespace kestrum
