/*
 * Holds one session's live state around its persisted record. Each setter stores a value and emits
 * changed(), and the setters that touch the record answer whether it changed, so the caller saves
 * only then. The workspace's changed() is forwarded as the session's own. The view and its
 * delegate bridge live here, and the bridge is released first. terminate() reads the terminal's
 * foreground group before ending the shell's group, so it can report both groups.
 */
#include "state/SessionRuntime.h"

#include "services/agents/ClaudeSessionLocator.h"
#include "services/processes/ProcessGroupTerminator.h"
#include "services/processes/TerminalCommandDetector.h"
#include "state/WorkspaceRuntime.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalDelegateBridge.h"

#include <QFile>

#include <unistd.h>

namespace kestrum {

SessionRuntime::SessionRuntime(SessionRecord record, std::shared_ptr<WorkspaceRuntime> workspace,
                               std::optional<QUrl> configurationUrl, bool isHistorical, QObject* parent)
    : QObject(parent)
    , m_id(record.id)
    , m_record(std::move(record))
    , m_lastActivityAt(m_record.createdAt)
    , m_workspace(std::move(workspace))
    , m_configurationUrl(std::move(configurationUrl))
    , m_isHistorical(isHistorical)
    , m_terminalView(std::make_unique<KestrumTerminalView>())
{
    // Held in a ScopedConnection, so the destructor can cut the forwarding before the other
    // members are destroyed.
    m_workspaceObservation = connect(m_workspace.get(), &WorkspaceRuntime::changed, this, &SessionRuntime::changed);
}

SessionRuntime::~SessionRuntime()
{
    m_workspaceObservation.reset();
    // The bridge goes before the view it listens to.
    m_terminalDelegate.reset();
}

void SessionRuntime::setState(SessionState state)
{
    m_record.state = state;
    m_stateSetAt = std::chrono::steady_clock::now();
    Q_EMIT changed();
}

void SessionRuntime::setLastActivityAt(const QDateTime& time)
{
    m_lastActivityAt = time;
    Q_EMIT changed();
}

void SessionRuntime::setCurrentDirectory(std::optional<QString> directory)
{
    m_currentDirectory = std::move(directory);
    Q_EMIT changed();
}

void SessionRuntime::setTerminalDelegate(std::shared_ptr<TerminalDelegateBridge> bridge)
{
    m_terminalDelegate = std::move(bridge);
    m_terminalView->setProcessDelegate(m_terminalDelegate);
}

QString SessionRuntime::displayTitle() const
{
    const QString trimmed = m_record.title.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    // With an empty or blank title, a stopped, failed or historical session reads "No process
    // running", and a live one shows its kind's title.
    if (!hasActiveProcess())
        return QStringLiteral("No process running");
    return sessionKindDisplayTitle(m_record.kind);
}

bool SessionRuntime::hasActiveProcess() const
{
    // A historical session is never active, whatever state its stored record still carries.
    return !m_isHistorical && m_record.state != SessionState::stopped && m_record.state != SessionState::error;
}

bool SessionRuntime::isRunningCommand() const
{
    return hasActiveProcess() && m_record.state == SessionState::runningCommand;
}

bool SessionRuntime::isWaitingForInput() const
{
    return hasActiveProcess() && m_record.state == SessionState::waitingForUser;
}

bool SessionRuntime::setTerminalTitle(const QString& title, const QDateTime& at)
{
    // The activity time and the signal change even when the title is the same; only a new title
    // counts as a change to save.
    const bool changedTitle = m_record.title != title;
    if (changedTitle)
        m_record.title = title;
    m_lastActivityAt = at;
    Q_EMIT changed();
    return changedTitle;
}

bool SessionRuntime::setClaudeMouseReportingEnabled(bool enabled)
{
    // Only Claude Code sessions keep this flag. Setting the value it already has emits nothing and
    // answers false.
    if (m_record.kind != SessionKind::claudeCode || m_record.claudeMouseReportingEnabled == enabled)
        return false;
    m_record.claudeMouseReportingEnabled = enabled;
    Q_EMIT changed();
    return true;
}

bool SessionRuntime::recordEvent(const HookEvent& event)
{
    // The newest event goes in front, so trimming drops the oldest: the 1001st event pushes out
    // the first one received.
    m_events.prepend(event);
    if (m_events.size() > maximumEventCount)
        m_events.resize(maximumEventCount);
    m_lastActivityAt = event.timestamp;
    bool recordChanged = false;
    // An event without a session id, or with an empty one, keeps the id already known.
    if (event.sessionId && !event.sessionId->isEmpty() && m_record.agentSessionId != event.sessionId) {
        m_record.agentSessionId = event.sessionId;
        recordChanged = true;
    }
    if (event.cwd && m_record.agentWorkingDirectory != event.cwd) {
        m_record.agentWorkingDirectory = event.cwd;
        recordChanged = true;
    }
    if (event.transcriptPath && m_record.agentTranscriptPath != event.transcriptPath) {
        m_record.agentTranscriptPath = event.transcriptPath;
        recordChanged = true;
    }
    // Emitted for every event, because the list and the activity time always move; the answer
    // covers only the record's fields.
    Q_EMIT changed();
    return recordChanged;
}

bool SessionRuntime::updateClaudeResumeContext(const ClaudeSessionLocation& location)
{
    bool recordChanged = false;
    if (location.workingDirectory && m_record.agentWorkingDirectory != location.workingDirectory) {
        m_record.agentWorkingDirectory = location.workingDirectory;
        recordChanged = true;
    }
    // The transcript path is always taken from the location, but the working directory only when
    // the location has one.
    if (m_record.agentTranscriptPath != location.transcriptPath) {
        m_record.agentTranscriptPath = location.transcriptPath;
        recordChanged = true;
    }
    if (recordChanged)
        Q_EMIT changed();
    return recordChanged;
}

void SessionRuntime::reactivate(std::optional<QUrl> configurationUrl)
{
    m_configurationUrl = std::move(configurationUrl);
    m_isHistorical = false;
    // Set directly rather than through setState(), which would emit a second changed().
    m_record.state = SessionState::starting;
    m_stateSetAt = std::chrono::steady_clock::now();
    m_lastActivityAt = QDateTime::currentDateTimeUtc();
    Q_EMIT changed();
}

void SessionRuntime::removeConfigurationFile()
{
    if (!m_configurationUrl)
        return;
    QFile::remove(m_configurationUrl->toLocalFile());
    // Clearing the URL makes a second call do nothing. It is cleared even when the file could not
    // be removed.
    m_configurationUrl.reset();
    Q_EMIT changed();
}

QList<pid_t> SessionRuntime::terminate()
{
    KestrumTerminalView* view = m_terminalView.get();
    // A reaped child's id may already belong to an unrelated process: signal no group then.
    const pid_t processId = view->isProcessRunning() ? view->processId() : 0;
    // Read before the terminal closes: afterwards it has no foreground group to tell.
    const pid_t foreground = processId > 1 && view->ptyDescriptor() >= 0
                                 ? TerminalCommandDetector::defaultForegroundProcessGroup(view->ptyDescriptor())
                                 : -1;
    QList<pid_t> groups;
    // A zero answer means no group was signalled, and then none is listed.
    if (const pid_t group = ProcessGroupTerminator::terminate(processId, [view] { view->terminate(); }))
        groups.append(group);
    // A shell in group 500 running a command in group 512 answers {500, 512}. A foreground group
    // equal to the shell's own, or to this application's group, is not listed again.
    if (foreground > 1 && foreground != getpgrp() && !groups.contains(foreground))
        groups.append(foreground);
    return groups;
}

} // namespace kestrum
