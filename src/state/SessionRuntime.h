#pragma once

#include "models/DomainModels.h"
#include "platform/ScopedConnection.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace kestrum {

class KestrumTerminalView;
class TerminalDelegateBridge;
class WorkspaceRuntime;
struct ClaudeSessionLocation;

// The live object of one session: its record with the live state, the hook events received for it,
// its temporary settings file and its terminal view, which it owns for its whole life.
// Releasing a session does not end its child: callers end it first with terminate().
class SessionRuntime final : public QObject {
    Q_OBJECT
public:
    // Bounds the event list: each event may hold up to 1 MiB of JSON.
    static constexpr qsizetype maximumEventCount = 1000;

    SessionRuntime(SessionRecord record, std::shared_ptr<WorkspaceRuntime> workspace,
                   std::optional<QUrl> configurationUrl, bool isHistorical, QObject* parent = nullptr);
    ~SessionRuntime() override;

    QUuid id() const { return m_id; }
    const SessionRecord& record() const { return m_record; }
    const std::optional<QString>& currentDirectory() const { return m_currentDirectory; }
    // Newest first.
    const QList<HookEvent>& events() const { return m_events; }
    const QDateTime& lastActivityAt() const { return m_lastActivityAt; }
    // When the state was last set, even to the state it had: a new pre-tool-use restarts the wait for
    // its command. Steady time, unlike lastActivityAt, which titles and events also move.
    std::chrono::steady_clock::time_point stateSetAt() const { return m_stateSetAt; }
    WorkspaceRuntime* workspace() const { return m_workspace.get(); }
    const std::shared_ptr<WorkspaceRuntime>& sharedWorkspace() const { return m_workspace; }
    const std::optional<QUrl>& configurationUrl() const { return m_configurationUrl; }
    bool isHistorical() const { return m_isHistorical; }
    KestrumTerminalView* terminalView() const { return m_terminalView.get(); }
    const std::shared_ptr<TerminalDelegateBridge>& terminalDelegate() const { return m_terminalDelegate; }

    void setState(SessionState state);
    void setLastActivityAt(const QDateTime& time);
    void setCurrentDirectory(std::optional<QString> directory);
    // Installs the bridge as the view's delegate, replacing (and so releasing) the previous one,
    // so a re-wired view reports each event once.
    void setTerminalDelegate(std::shared_ptr<TerminalDelegateBridge> bridge);

    QString displayTitle() const;
    bool hasActiveProcess() const;
    bool isRunningCommand() const;
    bool isWaitingForInput() const;

    // Each answers whether the persisted record changed, so the caller knows when to save.
    bool setTerminalTitle(const QString& title, const QDateTime& at);
    bool setClaudeMouseReportingEnabled(bool enabled);
    bool recordEvent(const HookEvent& event);
    bool updateClaudeResumeContext(const ClaudeSessionLocation& location);

    void reactivate(std::optional<QUrl> configurationUrl);
    void removeConfigurationFile();
    // Ends the process group of the view's shell. Answers the groups told to end: the shell's, and
    // the group of the command it runs in the foreground, which the terminal's hang-up reaches.
    QList<pid_t> terminate();

Q_SIGNALS:
    // Emitted after any published value was stored, and for every change of the session's workspace.
    void changed();

private:
    const QUuid m_id;
    SessionRecord m_record;
    std::optional<QString> m_currentDirectory;
    QList<HookEvent> m_events;
    QDateTime m_lastActivityAt;
    std::chrono::steady_clock::time_point m_stateSetAt = std::chrono::steady_clock::now();
    const std::shared_ptr<WorkspaceRuntime> m_workspace;
    std::optional<QUrl> m_configurationUrl;
    bool m_isHistorical = false;
    std::unique_ptr<KestrumTerminalView> m_terminalView;
    std::shared_ptr<TerminalDelegateBridge> m_terminalDelegate;
    ScopedConnection m_workspaceObservation;
};

} // namespace kestrum
