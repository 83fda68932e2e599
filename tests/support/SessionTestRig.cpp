/*
 * Provides the helpers behind session tests. A fake login shell is a script that writes each run's
 * environment and arguments to files named by its process id. A log capture swaps in a Qt message
 * handler that reaches it through one file-level pointer. A rig builds an application state over a
 * registered repository. Tests create sessions through the rig and read back what the shell
 * recorded through shellCommand or waitForShellRecord. endSessionChildren, which the rig calls on
 * relaunch and on destruction, terminates each running child and waits until its /proc entry is
 * gone.
 */
#include "support/SessionTestRig.h"

#include "services/agents/ClaudeSettingsWriter.h"
#include "terminal/KestrumTerminalView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace kestrum {

namespace {

// Writes the script, then makes it readable, writable and runnable by its owner only. A failed
// open or a short write records a non-fatal test failure and returns before the permissions are
// set.
void writeScript(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        ADD_FAILURE() << "could not write " << path.toStdString();
        return;
    }
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A missing or unreadable file gives an empty list, so a shell that has not recorded yet looks the
// same as one that recorded nothing. Empty lines are dropped.
QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A zombie still has its /proc entry, so this stays true until the child is reaped. Ids of zero or
// below count as gone.
bool processExists(pid_t pid) {
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// The single capture that handle appends to, set by a CapturedLogLines constructor and cleared by
// its destructor, so only one capture can be live at a time.
CapturedLogLines* activeCapture = nullptr;

} // namespace

FakeAgentShell::FakeAgentShell(TempGitSandbox& sandbox) : m_folder(sandbox.path(QStringLiteral("agents"))) {
    QDir().mkpath(binPath());
    const QByteArray folder = QFile::encodeName(m_folder);
    // The record folder is embedded between single quotes, so its path must not contain one.
    // env-<pid> is overwritten on each run, while args-<pid> is appended to, one argument per
    // line, across every run under the same process id.
    writeScript(shellPath(), "#!/bin/sh\n"
                             "record='" +
                                 folder +
                                 "'\n"
                                 "env > \"$record/env-$$\"\n"
                                 "printf '%s\\n' \"$@\" >> \"$record/args-$$\"\n"
                                 "PATH=\"$record/bin:/usr/bin:/bin\"\n"
                                 "export PATH\n"
                                 "while [ $# -gt 0 ]; do\n"
                                 "  if [ \"$1\" = -c ]; then exec /bin/sh -c \"$2\"; fi\n"
                                 "  shift\n"
                                 "done\n"
                                 "PS1='fake$ '\n"
                                 "export PS1\n"
                                 "exec /bin/sh -i\n");
    // Set through the sandbox, so the previous SHELL comes back when the sandbox ends.
    sandbox.setEnvironment("SHELL", QFile::encodeName(shellPath()));
    // Agents that just wait until their session ends them.
    writeTool(QStringLiteral("claude"), "exec sleep 30");
    // Both fake agents exec sleep, so each stays alive for up to 30 seconds unless its session
    // ends it first.
    writeTool(QStringLiteral("codex"), "exec sleep 30");
}

void FakeAgentShell::writeTool(const QString& name, const QByteArray& body) const {
    // The body gets a sh shebang line and a final newline; writeScript makes the file executable.
    writeScript(binPath() + u'/' + name, "#!/bin/sh\n" + body + '\n');
}

QStringList FakeAgentShell::environmentOf(pid_t pid) const {
    return fileLines(path(QStringLiteral("env-%1").arg(pid)));
}

// Matching on "NAME=" means that PATH cannot match a line for PATHX. A value that contains a
// newline comes back cut at it, because fileLines splits the file on newlines.
std::optional<QString> FakeAgentShell::variableOf(pid_t pid, const QString& name) const {
    const QString prefix = name + u'=';
    for (const QString& line : environmentOf(pid)) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return std::nullopt;
}

QStringList FakeAgentShell::argumentsOf(pid_t pid) const {
    return fileLines(path(QStringLiteral("args-%1").arg(pid)));
}

// activeCapture is set before the handler is installed, so handle never runs while it is still
// unset. The handler that was in place before is kept for the destructor.
CapturedLogLines::CapturedLogLines() {
    activeCapture = this;
    m_previous = qInstallMessageHandler(&CapturedLogLines::handle);
}

// Puts the earlier handler back first and only then clears the pointer, so later messages go to
// that handler.
CapturedLogLines::~CapturedLogLines() {
    qInstallMessageHandler(m_previous);
    activeCapture = nullptr;
}

// A message with no category is tagged "default". The mutex guards m_lines because messages may
// come from other threads. Captured messages are not passed on to the earlier handler.
void CapturedLogLines::handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (CapturedLogLines* capture = activeCapture) {
        std::lock_guard lock(capture->m_mutex);
        capture->m_lines.append(QString::fromUtf8(context.category ? context.category : "default") + u": " +
                                message);
    }
}

QStringList CapturedLogLines::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

// Counts the lines that contain the text anywhere, including the category prefix. For example,
// lines "a: x" and "b: xx" with part "x" give 2.
qsizetype CapturedLogLines::count(const QString& part) const {
    std::lock_guard lock(m_mutex);
    qsizetype result = 0;
    for (const QString& line : m_lines)
        result += line.contains(part) ? 1 : 0;
    return result;
}

// Ids are collected before each terminate call so that the wait can check all of them afterwards.
// Sessions whose child has already stopped are skipped.
void endSessionChildren(AppState& state) {
    QList<pid_t> children;
    for (const auto& session : state.sessions()) {
        KestrumTerminalView* view = session->terminalView();
        if (view->isProcessRunning()) {
            children.append(view->processId());
            session->terminate();
        }
    }
    // Also waits for the terminal views to reap them, so no zombie outlives the test.
    if (!waitFor([&] { return std::none_of(children.cbegin(), children.cend(), processExists); }, 5000))
        ADD_FAILURE() << "a session's child outlived its termination";
}

// If registerFolder selected no workspace, m_workspace stays null, and workspace() must not be
// called. The hook server wait uses waitFor's default timeout.
SessionTestRig::SessionTestRig(bool startHookServer, AppStateHarnessOptions options) : harness(options) {
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    m_repositoryPath = repository.path();
    harness.registerFolder(m_repositoryPath);
    m_workspace = state().selectedWorkspace();
    if (!m_workspace)
        ADD_FAILURE() << "the repository was not registered";
    if (startHookServer) {
        state().startHookServer();
        if (!waitFor([&] { return state().hookServerPort().has_value(); }))
            ADD_FAILURE() << "the hook server did not start";
    }
}

// Children are ended before the harness relaunches, so none outlives the old state. After the
// restore, the first restored workspace becomes the rig's, whichever one is selected.
void SessionTestRig::relaunch(bool startHookServer) {
    endChildren();
    harness.relaunch();
    state().restoreState();
    m_workspace = state().workspaces().isEmpty() ? nullptr : state().workspaces().first().get();
    if (startHookServer) {
        state().startHookServer();
        if (!waitFor([&] { return state().hookServerPort().has_value(); }))
            ADD_FAILURE() << "the hook server did not start";
    }
}

SessionTestRig::~SessionTestRig() {
    endChildren();
}

// The new session is found by the count growing and is taken to be the last one. Without a
// workspace, no workspace id is passed.
SessionRuntime* SessionTestRig::createSession(SessionKind kind) {
    const qsizetype before = state().sessions().size();
    state().createSession(kind, m_workspace ? std::optional(m_workspace->id()) : std::nullopt);
    if (state().sessions().size() == before)
        return nullptr;
    return state().sessions().last().get();
}

void SessionTestRig::endChildren() {
    endSessionChildren(state());
}

QStringList claudeSettingsFiles() {
    return QDir(ClaudeSettingsWriter::settingsFolderPath()).entryList(QDir::Files);
}

bool waitForState(const SessionRuntime& session, SessionState state, int timeoutMs) {
    return waitFor([&] { return session.record().state == state; }, timeoutMs);
}

// Uses the first -c recorded. Because arguments accumulate per process id, a process that ran the
// shell twice gives its first command. The result is empty when there is no -c or nothing follows
// it.
QString shellCommand(const FakeAgentShell& agents, const SessionRuntime& session) {
    const QStringList arguments = agents.argumentsOf(session.terminalView()->processId());
    const qsizetype c = arguments.indexOf(QStringLiteral("-c"));
    return c >= 0 && c + 1 < arguments.size() ? arguments[c + 1] : QString();
}

// Waits, with waitFor's default timeout, until the shell has recorded a non-empty -c command.
bool waitForShellRecord(const FakeAgentShell& agents, const SessionRuntime& session) {
    return waitFor([&] { return !shellCommand(agents, session).isEmpty(); });
}

} // namespace kestrum
