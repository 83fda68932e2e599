#pragma once

#include "AppStateTestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

#include <sys/types.h>

namespace kestrum {

// SHELL pointing at a small script that records its environment and arguments (files named after
// its process id, which stays the session's child id through every exec), puts its own bin folder
// first on PATH and runs the command with /bin/sh -c; without -c it becomes an interactive /bin/sh.
// Fake agents (claude, codex) are scripts written into that bin folder.
class FakeAgentShell {
public:
    explicit FakeAgentShell(TempGitSandbox& sandbox);

    QString shellPath() const { return m_folder + QStringLiteral("/shell"); }
    QString binPath() const { return m_folder + QStringLiteral("/bin"); }
    QString path(const QString& name) const { return m_folder + u'/' + name; }
    // A /bin/sh script named `name` in the bin folder.
    void writeTool(const QString& name, const QByteArray& body) const;

    // "NAME=value" lines of the shell's environment as it started (the last exec for a terminal).
    QStringList environmentOf(pid_t pid) const;
    std::optional<QString> variableOf(pid_t pid, const QString& name) const;
    // Every argument the shell was given, one run after another.
    QStringList argumentsOf(pid_t pid) const;

private:
    QString m_folder;
};

// Collects every logged line ("category: text") while it lives; safe for lines from any thread.
class CapturedLogLines {
public:
    CapturedLogLines();
    ~CapturedLogLines();
    CapturedLogLines(const CapturedLogLines&) = delete;
    CapturedLogLines& operator=(const CapturedLogLines&) = delete;

    QStringList lines() const;
    qsizetype count(const QString& part) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
    mutable std::mutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Ends every session child still running and waits until each is gone (reaped by its view).
void endSessionChildren(AppState& state);
// The distinct states a session passes through, in order, from its state when made or restarted.
class StateTrail {
public:
    explicit StateTrail(SessionRuntime& session) : m_session(&session) {
        restart();
        m_connection = QObject::connect(&session, &SessionRuntime::changed, [this] {
            const QString state = sessionStateText(m_session->record().state);
            if (m_trail.last() != state)
                m_trail.append(state);
        });
    }
    ~StateTrail() { QObject::disconnect(m_connection); }
    StateTrail(const StateTrail&) = delete;
    StateTrail& operator=(const StateTrail&) = delete;

    const QStringList& trail() const { return m_trail; }
    void restart() { m_trail = QStringList{sessionStateText(m_session->record().state)}; }

private:
    SessionRuntime* m_session;
    QStringList m_trail;
    QMetaObject::Connection m_connection;
};

// An application state with a registered repository, a listening hook server and the fake shell and
// agents, so that sessions of every kind start real children on real pseudo-terminals.
// Every child still running is ended when the rig goes.
class SessionTestRig {
public:
    // Registers the repository (selected afterwards) and, unless told not to, starts the hook server.
    explicit SessionTestRig(bool startHookServer = true, AppStateHarnessOptions options = {});
    ~SessionTestRig();

    AppStateHarness harness;
    FakeAgentShell agents{harness.sandbox()};

    AppState& state() { return harness.state(); }
    WorkspaceRuntime& workspace() { return *m_workspace; }
    const QString& repositoryPath() const { return m_repositoryPath; }

    // createSession and the session it added; nothing when none was added.
    SessionRuntime* createSession(SessionKind kind);
    // Ends every child still running and waits until each is gone.
    void endChildren();
    // A new application state over the same files, restored, its hook server started when asked;
    // the sessions saved before come back as historical ones.
    void relaunch(bool startHookServer);

private:
    WorkspaceRuntime* m_workspace = nullptr;
    QString m_repositoryPath;
};

// The names of the Claude settings files present now.
QStringList claudeSettingsFiles();
bool waitForState(const SessionRuntime& session, SessionState state, int timeoutMs = 5000);
// The command line the session's shell was given with -c, once it has recorded it.
QString shellCommand(const FakeAgentShell& agents, const SessionRuntime& session);
bool waitForShellRecord(const FakeAgentShell& agents, const SessionRuntime& session);

} // namespace kestrum
