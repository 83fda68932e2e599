#pragma once

#include "models/DomainModels.h"
#include "platform/ScopedConnection.h"
#include "services/agents/ClaudeSessionLocator.h"
#include "services/processes/ProcessGroupTerminator.h"
#include "services/processes/TerminalCommandDetector.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace kestrum {

class HookServerLifecycle;
class SessionRuntime;
class StateContext;
class TerminalSessionConfigurator;
class WorkspaceObservation;

// The sessions from their start to their end: starting and resuming them in a terminal, closing
// them, following what their processes run, and ending them all on the way out of the application.
class SessionLifecycle final : public QObject {
    Q_OBJECT
public:
    SessionLifecycle(StateContext& context, const HookServerLifecycle& hookServer,
                     WorkspaceObservation& observation,
                     std::unique_ptr<TerminalSessionConfigurator> terminalSessionConfigurator,
                     ClaudeSessionLookup locateClaudeSession);
    ~SessionLifecycle() override;

    TerminalCommandDetector& terminalCommandDetector() { return m_terminalCommandDetector; }
    TerminalSessionConfigurator& terminalSessionConfigurator() const { return *m_terminalSessionConfigurator; }
    bool promptOnQuitOnlyForRunningCommands() const { return m_promptOnQuitOnlyForRunningCommands; }

    void createSession(SessionKind kind, const std::optional<QUuid>& workspaceId);
    void start(SessionRuntime& session, const std::optional<QString>& agentResumeId,
               const std::optional<QUrl>& launchUrl);
    void resume(SessionRuntime& session);
    void closeSession(SessionRuntime& session, bool terminateActiveProcess);
    // A session's changes are announced from now on, until it is closed or removed.
    void observe(SessionRuntime& session);
    // Drops the sessions of these workspaces, already ended by the caller, as one change of this part,
    // announced at once; the caller announces the state's change when the rest of its step is done.
    void removeSessions(const QSet<QUuid>& workspaceIds);

    QList<SessionRuntime*> runningCommandSessions() const;
    QList<SessionRuntime*> waitingForInputSessions() const;
    bool shouldConfirmAppQuit() const;
    QString quitWarningMessage() const;
    void terminateActiveSessionsForAppExit();
    void awaitSessionsEndedForAppExit();
    void setClaudeMouseReportingEnabled(bool enabled, SessionRuntime& session);

Q_SIGNALS:
    // A session was added or closed, or one of them changed (AppState::changed() follows).
    void changed();

private:
    // A closed session may outlive its removal for a moment (deferred deletion, a queued event); its
    // late events must change and save nothing.
    static bool isLive(const QPointer<SessionLifecycle>& lifecycle, const QPointer<SessionRuntime>& session);
    void notify();
    void configureTerminalCallbacks(SessionRuntime& session);
    void recordTerminalOutput(qint64 byteCount, SessionRuntime* session);
    void handleProcessExit(SessionRuntime& session, std::optional<int> status);
    // A resumed Claude Code session's transcript is read on the utility pool; the agent starts when
    // the answer is back, unless the session was closed, removed or ended for the exit meanwhile.
    void resumeWhenTranscriptIsFound(SessionRuntime& session, const QString& agentSessionId);
    void finishClaudeResume(const QUuid& sessionId, quint64 ticket,
                            const std::optional<ClaudeSessionLocation>& location);
    void startTerminalCommandMonitoringIfNeeded();
    void refreshTerminalCommandStates();
    void refreshAgentCommandStates(const ProcessTable& processes, std::chrono::steady_clock::time_point readAt);

    StateContext& m_context;
    const HookServerLifecycle& m_hookServer;
    WorkspaceObservation& m_observation;
    std::unique_ptr<TerminalSessionConfigurator> m_terminalSessionConfigurator;
    const ClaudeSessionLookup m_locateClaudeSession;
    // The resumes waiting for their transcript's lookup, by session: the ticket their answer carries.
    QHash<QUuid, quint64> m_pendingResumes;
    quint64 m_lastResumeTicket = 0;
    TerminalCommandDetector m_terminalCommandDetector;
    const bool m_promptOnQuitOnlyForRunningCommands = true;
    QHash<QUuid, qint64> m_terminalOutputByteCounts;
    QHash<QUuid, QDateTime> m_terminalOutputLastLoggedAt;
    // The command sessions each agent session's poll saw last time.
    QHash<QUuid, QSet<pid_t>> m_agentCommandSessions;
    bool m_isReadingProcessTable = false;
    // A session's change is told after the current handler, once for all the changes made until then:
    // a workspace's git reading changes each of its sessions, which may be thousands.
    bool m_sessionChangeQueued = false;
    // Sessions ended for the application's exit and the process groups told to end then.
    QSet<QUuid> m_sessionsEndedForExit;
    QList<ProcessGroupTerminator::EndingGroup> m_exitingProcessGroups;
    // Last, so that they end first: the timer and the subscriptions point at the runtimes.
    std::unique_ptr<QTimer> m_terminalCommandObservation;
    std::map<QUuid, ScopedConnection> m_sessionObservations;
};

} // namespace kestrum
