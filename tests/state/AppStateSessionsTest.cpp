/*
 * Tests AppState's session lifecycle from end to end: creation guards, the command line and
 * environment for each kind, failures while preparing or running, how exit statuses map to states,
 * title and directory reports, closing and selection, and the quit prompt. Each test builds a
 * SessionTestRig, which supplies the state, a harness with a counting state store and a sandbox,
 * and an agents helper. The helper writes the claude and codex tools and reports the arguments and
 * environment each child process saw. Process ends and view reports arrive later through the event
 * loop, so checks wait with waitFor or waitForState, and save counts show which actions persist.
 */
#include "support/SessionTestRig.h"

#include "platform/FileUrl.h"
#include "platform/Uuid.h"
#include "services/agents/ClaudeSettingsWriter.h"
#include "services/stores/AppSettingsStore.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalDelegateBridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <signal.h>

using namespace kestrum;

namespace {

// A pid counts as alive while its /proc entry exists, so this works only on Linux. Zero or
// negative pids always count as gone.
bool processExists(pid_t pid) {
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Compares states through their text so that a failed expectation prints readable names such as
// "running" or "running_command".
QString stateName(SessionState state) {
    return sessionStateText(state);
}

} // namespace

// Every refused creation must leave no session, no settings file and no save, and must not move
// the workspace selection.
TEST(AppStateSessions, CreationGuardsLeaveNothingBehind) {
    // The agent cases below expect "Hook server is not ready yet." under this rig, so the hook
    // server has no port here.
    SessionTestRig rig(false);
    AppState& state = rig.state();
    // Registers a real repository, remembers the workspace it selects, then deletes the folder so
    // that this workspace points at a missing path.
    const TempGitRepository gone = rig.harness.makeRepository(QStringLiteral("repos/gone"));
    rig.harness.registerFolder(gone.path());
    const QUuid goneWorkspace = *state.selectedWorkspaceId();
    ASSERT_TRUE(QDir(gone.path()).removeRecursively());
    const int saves = rig.harness.stateStore->saves;

    struct Case {
        const char* label;
        SessionKind kind;
        std::optional<QUuid> workspaceId;
        std::optional<QString> error;
    };
    // An unknown workspace id is refused with no status message. A missing folder names its path.
    // The agent kinds are refused for lack of a port even though their workspace exists.
    const Case cases[] = {
        {"unknown workspace", SessionKind::terminal, QUuid::createUuid(), std::nullopt},
        {"missing folder", SessionKind::terminal, goneWorkspace,
         u"Workspace path no longer exists: " + gone.path()},
        {"Claude Code without port", SessionKind::claudeCode, rig.workspace().id(),
         QStringLiteral("Hook server is not ready yet.")},
        {"Codex CLI without port", SessionKind::codexCLI, rig.workspace().id(),
         QStringLiteral("Hook server is not ready yet.")},
    };
    for (const Case& c : cases) {
        state.selectWorkspace(rig.workspace().id());
        state.createSession(c.kind, c.workspaceId);
        EXPECT_TRUE(state.sessions().isEmpty()) << c.label;
        EXPECT_EQ(state.statusMessage(), c.error) << c.label;
        EXPECT_EQ(state.selectedWorkspaceId(), rig.workspace().id()) << c.label;
    }
    // No Claude settings file exists, so the Claude Code refusal happens before any settings are
    // written.
    EXPECT_TRUE(claudeSettingsFiles().isEmpty());
    EXPECT_EQ(rig.harness.stateStore->saves, saves);

    // No workspace given and none selected: nothing, silently.
    rig.harness.relaunch();
    rig.harness.state().createSession(SessionKind::terminal);
    EXPECT_TRUE(rig.harness.state().sessions().isEmpty());
    EXPECT_FALSE(rig.harness.state().statusMessage());
}

// Under a rig with no hook port, a terminal still starts, runs its process and sets no status
// message.
TEST(AppStateSessions, ATerminalNeedsNoHookServer) {
    SessionTestRig rig(false);
    SessionRuntime* terminal = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(stateName(terminal->record().state), u"running");
    EXPECT_TRUE(terminal->terminalView()->isProcessRunning());
    EXPECT_FALSE(rig.state().statusMessage());
}

// A plain file placed where the Claude settings folder should be makes that folder unusable. The
// Claude Code creation must then record nothing and explain itself.
TEST(AppStateSessions, AnUnwritableClaudeSettingsFolderStopsCreation) {
    SessionTestRig rig;
    // The parent folder has to exist before the blocking file can be created in it.
    QDir().mkpath(QFileInfo(ClaudeSettingsWriter::settingsFolderPath()).absolutePath());
    QFile blocker(ClaudeSettingsWriter::settingsFolderPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    rig.state().createSession(SessionKind::claudeCode);
    EXPECT_TRUE(rig.state().sessions().isEmpty());
    ASSERT_TRUE(rig.state().statusMessage());
    EXPECT_TRUE(rig.state().statusMessage()->startsWith(u"Refusing to use the Claude settings folder "))
        << rig.state().statusMessage()->toStdString();
}

// For each kind, the test checks the stored record, the selection, the save and the running
// process, in creation order.
TEST(AppStateSessions, ANewSessionIsRecordedSelectedSavedAndStarted) {
    SessionTestRig rig;
    AppState& state = rig.state();
    struct Case {
        SessionKind kind;
        const char* title;
        bool mouseReporting;
        bool settingsFile;
    };
    const Case cases[] = {
        {SessionKind::claudeCode, "Claude Code", true, true},
        {SessionKind::codexCLI, "Codex CLI", false, false},
        {SessionKind::terminal, "Terminal", false, false},
    };
    for (const Case& c : cases) {
        // Taken before creation, so createdAt must be equal to or later than this time.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        SessionRuntime* session = rig.createSession(c.kind);
        ASSERT_TRUE(session) << c.title;
        const SessionRecord& record = session->record();
        EXPECT_EQ(record.title, QString::fromLatin1(c.title));
        EXPECT_EQ(record.workspaceId, rig.workspace().id());
        EXPECT_GE(record.createdAt, before);
        EXPECT_EQ(record.claudeMouseReportingEnabled, c.mouseReporting) << c.title;
        EXPECT_FALSE(record.agentSessionId);
        EXPECT_FALSE(session->isHistorical());
        EXPECT_EQ(stateName(record.state), u"running") << c.title;
        EXPECT_EQ(state.selectedSessionId(), session->id());
        // Only Claude Code gets a configuration file. It is named after the session id inside the
        // settings folder, for example <folder>/<uuid>.json.
        EXPECT_EQ(session->configurationUrl().has_value(), c.settingsFile) << c.title;
        if (c.settingsFile) {
            EXPECT_EQ(urlPath(*session->configurationUrl()),
                      ClaudeSettingsWriter::settingsFolderPath() + u'/' + uuidText(session->id()) + u".json");
        }
        EXPECT_TRUE(session->terminalView()->isProcessRunning()) << c.title;
        EXPECT_EQ(session->terminalView()->diagnosticSessionId(), session->id());
        EXPECT_EQ(session->terminalView()->diagnosticSessionKind(), sessionKindText(c.kind));

        // Reads back what the store holds. The new session is the last entry, so each creation
        // saves with sessions appended in creation order.
        const std::optional<AppStateDocument> saved = rig.harness.stateStore->load();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->sessions.last().id, session->id()) << c.title;
    }
    EXPECT_EQ(state.sessions().size(), 3);

    // A session that runs already is not started again.
    SessionRuntime* running = state.sessions().first().get();
    const pid_t child = running->terminalView()->processId();
    // The log capture begins just before this start() call, so a zero count of start lines,
    // together with the unchanged pid, proves that a running session is left alone.
    CapturedLogLines log;
    state.start(*running);
    EXPECT_EQ(running->terminalView()->processId(), child);
    EXPECT_EQ(log.count(QStringLiteral("Starting terminal process")), 0);

    // The default for new Claude Code sessions comes from the settings.
    AppSettingsDocument settings = AppSettingsDocument::defaultValue();
    settings.claudeMouseReportingEnabledByDefault = false;
    rig.harness.settingsStore->save(settings);
    // Relaunching picks up the saved settings, so the next Claude Code session starts with mouse
    // reporting off.
    rig.relaunch(true);
    SessionRuntime* quiet = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->record().claudeMouseReportingEnabled);
}

// Each kind builds its child differently. Claude Code runs in a login shell with the view's
// default environment. Codex runs with the application's environment plus hook variables. The
// terminal runs a plain login shell with inherited variables.
TEST(AppStateSessions, EachKindGetsItsCommandLineAndEnvironment) {
    SessionTestRig rig;
    // TERM=dumb and a marker variable in the inherited environment reveal which kinds inherit the
    // application's environment and which replace TERM.
    rig.harness.sandbox().setEnvironment("TERM", QByteArray("dumb"));
    rig.harness.sandbox().setEnvironment("KESTRUM_TEST_MARK", QByteArray("inherited"));
    AppState& state = rig.state();
    const QString ws = rig.repositoryPath();
    const QString appPath = qEnvironmentVariable("PATH");

    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    SessionRuntime* codex = rig.createSession(SessionKind::codexCLI);
    SessionRuntime* terminal = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(claude && codex && terminal);
    // Each agent's shell record is written by its child after start, so the test waits for it
    // before reading arguments.
    for (SessionRuntime* session : {claude, codex})
        ASSERT_TRUE(waitForShellRecord(rig.agents, *session));

    const pid_t claudePid = claude->terminalView()->processId();
    // The first four arguments are a login, interactive shell that changes into the single-quoted
    // workspace path and then execs claude with its single-quoted settings file.
    EXPECT_EQ(rig.agents.argumentsOf(claudePid).mid(0, 4),
              (QStringList{"-l", "-i", "-c",
                           u"cd '" + ws + u"' && exec claude --settings '" +
                               urlPath(*claude->configurationUrl()) + u"'"}));
    // Claude Code gets the view's default environment: none of the application's own variables.
    EXPECT_EQ(rig.agents.variableOf(claudePid, QStringLiteral("TERM")), u"xterm-256color");
    // HOME is the sandbox home while PATH and the marker are absent, so this environment is not
    // the application's.
    EXPECT_EQ(rig.agents.variableOf(claudePid, QStringLiteral("HOME")), rig.harness.sandbox().home());
    EXPECT_FALSE(rig.agents.variableOf(claudePid, QStringLiteral("PATH")));
    EXPECT_FALSE(rig.agents.variableOf(claudePid, QStringLiteral("KESTRUM_TEST_MARK")));
    EXPECT_FALSE(rig.agents.variableOf(claudePid, QStringLiteral("KESTRUM_SESSION_ID")));

    // Codex CLI: the application's environment with the hook variables set over it.
    const pid_t codexPid = codex->terminalView()->processId();
    EXPECT_TRUE(shellCommand(rig.agents, *codex).startsWith(u"cd '" + ws + u"' && exec codex -c "));
    // Exactly one TERM entry exists and it is xterm-256color, so the inherited TERM=dumb was
    // replaced rather than duplicated.
    EXPECT_EQ(rig.agents.environmentOf(codexPid).filter(QRegularExpression(QStringLiteral("^TERM="))),
              QStringList{QStringLiteral("TERM=xterm-256color")});
    EXPECT_EQ(rig.agents.variableOf(codexPid, QStringLiteral("KESTRUM_PORT")),
              QString::number(*state.hookServerPort()));
    EXPECT_EQ(rig.agents.variableOf(codexPid, QStringLiteral("KESTRUM_SESSION_ID")), uuidText(codex->id()));
    EXPECT_EQ(rig.agents.variableOf(codexPid, QStringLiteral("KESTRUM_HOOK_TOKEN")), state.hookToken());
    EXPECT_EQ(rig.agents.variableOf(codexPid, QStringLiteral("KESTRUM_AGENT_KIND")), u"codex");
    EXPECT_EQ(rig.agents.variableOf(codexPid, QStringLiteral("COLORTERM")), u"truecolor");
    EXPECT_EQ(rig.agents.variableOf(codexPid, QStringLiteral("PATH")), appPath);
    EXPECT_EQ(rig.agents.variableOf(codexPid, QStringLiteral("KESTRUM_TEST_MARK")), u"inherited");

    // Terminal: the repository's variables over the application's environment, and the shell run
    // once, as a login shell in the workspace's folder.
    const pid_t terminalPid = terminal->terminalView()->processId();
    // The terminal's arguments are recorded asynchronously, so the test waits until the list is
    // non-empty.
    ASSERT_TRUE(waitFor([&] { return !rig.agents.argumentsOf(terminalPid).isEmpty(); }));
    EXPECT_EQ(rig.agents.argumentsOf(terminalPid), (QStringList{"-l", "-i"}));
    // Reads the child's working directory through /proc and resolves it, so that symbolic links do
    // not affect the comparison with the workspace path.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(terminalPid)).canonicalFilePath(), ws);
    EXPECT_EQ(rig.agents.variableOf(terminalPid, QStringLiteral("KESTRUM_WORKSPACE_PATH")), ws);
    EXPECT_EQ(rig.agents.variableOf(terminalPid, QStringLiteral("TERM")), u"xterm-256color");
    EXPECT_EQ(rig.agents.variableOf(terminalPid, QStringLiteral("KESTRUM_TEST_MARK")), u"inherited");
    // The terminal's environment carries no hook token.
    EXPECT_FALSE(rig.agents.variableOf(terminalPid, QStringLiteral("KESTRUM_HOOK_TOKEN")));
}

// An empty SHELL variable falls back to zsh. The test checks the executable through
// /proc/<pid>/exe and polls, because that link only names zsh once the child has exec'd.
TEST(AppStateSessions, AnEmptyShellVariableMeansZsh) {
    SessionTestRig rig(false);
    rig.harness.sandbox().setEnvironment("SHELL", QByteArray());
    SessionRuntime* terminal = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(terminal);
    const QString exe = QStringLiteral("/proc/%1/exe").arg(terminal->terminalView()->processId());
    EXPECT_TRUE(waitFor([&] { return QFileInfo(exe).canonicalFilePath().endsWith(u"/zsh"); }))
        << QFileInfo(exe).canonicalFilePath().toStdString();
}

// A preparation failure still records and selects the session, but leaves it in error with no
// process and a status message made of a fixed prefix followed by the reason.
TEST(AppStateSessions, PreparationFailuresLeaveTheSessionInErrorWithTheirText) {
    SessionTestRig rig;
    AppState& state = rig.state();
    // Whatever sits at applicationSupport/bin, file or folder, is removed first so that a plain
    // file can take its place.
    QFile::remove(rig.harness.applicationSupport() + u"/bin");
    QDir(rig.harness.applicationSupport() + u"/bin").removeRecursively();
    QFile runnerBlocker(rig.harness.applicationSupport() + u"/bin");
    ASSERT_TRUE(runnerBlocker.open(QIODevice::WriteOnly));
    runnerBlocker.close();
    // A second blocker is a plain file at ~/.kestrum. The cases expect Codex to fail while
    // preparing its hook runner and the terminal to fail while preparing its session.
    QFile homeBlocker(rig.harness.sandbox().home() + u"/.kestrum");
    ASSERT_TRUE(homeBlocker.open(QIODevice::WriteOnly));
    homeBlocker.close();

    struct Case {
        SessionKind kind;
        QString prefix;
    };
    const Case cases[] = {
        {SessionKind::codexCLI, QStringLiteral("Could not prepare Codex hook runner: ")},
        {SessionKind::terminal, QStringLiteral("Could not prepare terminal session: ")},
    };
    for (const Case& c : cases) {
        SessionRuntime* session = rig.createSession(c.kind);
        ASSERT_TRUE(session);
        EXPECT_EQ(stateName(session->record().state), u"error");
        EXPECT_EQ(state.selectedSessionId(), session->id());
        EXPECT_FALSE(session->terminalView()->isProcessRunning());
        ASSERT_TRUE(state.statusMessage());
        EXPECT_TRUE(state.statusMessage()->startsWith(c.prefix)) << state.statusMessage()->toStdString();
        // Checks that the message is longer than its prefix, so the reason after the prefix is not
        // empty.
        EXPECT_GT(state.statusMessage()->size(), c.prefix.size());
    }

    // A shell that cannot be executed ends as an exit, so the session does not stay "running".
    rig.harness.sandbox().setEnvironment("SHELL", QByteArray("/nonexistent/shell"));
    QFile::remove(rig.harness.sandbox().home() + u"/.kestrum");
    SessionRuntime* terminal = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(terminal);
    EXPECT_TRUE(waitForState(*terminal, SessionState::error));
}

TEST(AppStateSessions, RestoredSessionsStartOnlyWithWhatTheirKindNeeds) {
    SessionTestRig rig;
    // Starts from the current document so that the workspace survives, then replaces the sessions
    // with two restored records.
    AppStateDocument document = rig.state().stateDocument();
    SessionRecord claude;
    claude.id = QUuid::createUuid();
    claude.workspaceId = rig.workspace().id();
    claude.kind = SessionKind::claudeCode;
    claude.title = QStringLiteral("Claude Code");
    claude.createdAt = QDateTime::currentDateTimeUtc();
    // The Codex record is a copy of the Claude record with a new id and kind.
    SessionRecord codex = claude;
    codex.id = QUuid::createUuid();
    codex.kind = SessionKind::codexCLI;
    document.sessions = {claude, codex};
    rig.harness.stateStore->save(document);
    // After this relaunch the Codex case expects "Hook server is not ready yet.", so no hook port
    // is available.
    rig.relaunch(false);
    AppState& state = rig.state();
    ASSERT_EQ(state.sessions().size(), 2);

    // start() straight away, as a resume would without its preparation.
    SessionRuntime& historicalClaude = *state.sessions()[0];
    // A restored Claude Code session is refused whatever the port. The restored Codex session is
    // refused because no port is ready, and neither starts a process.
    state.start(historicalClaude);
    EXPECT_EQ(stateName(historicalClaude.record().state), u"error");
    EXPECT_EQ(state.statusMessage(),
              u"Historical Claude sessions cannot be restarted yet. Start a new session instead.");
    SessionRuntime& historicalCodex = *state.sessions()[1];
    state.start(historicalCodex);
    EXPECT_EQ(stateName(historicalCodex.record().state), u"error");
    EXPECT_EQ(state.statusMessage(), u"Hook server is not ready yet.");
    EXPECT_FALSE(historicalCodex.terminalView()->isProcessRunning());
}

// Only a zero wait status gives stopped; every other status gives error. The status is logged raw,
// and no status message is set.
TEST(AppStateSessions, ExitStatusDecidesBetweenStoppedAndError) {
    SessionTestRig rig;
    AppState& state = rig.state();
    struct Case {
        const char* label;
        SessionKind kind;
        QByteArray agent;
        SessionState after;
        QString status;
    };
    // The logged numbers are raw wait statuses. exit 1 gives 1 × 256 = 256. Death by SIGTERM gives
    // the signal number 15. The failed exec gives 32512, which is 127 × 256, the shell's exit code
    // 127.
    const Case cases[] = {
        {"clean exit", SessionKind::claudeCode, "exit 0", SessionState::stopped, QStringLiteral("0")},
        {"exit code 1", SessionKind::claudeCode, "exit 1", SessionState::error, QStringLiteral("256")},
        {"killed by SIGTERM", SessionKind::codexCLI, "kill -TERM $$", SessionState::error,
         QStringLiteral("15")},
        {"command not found", SessionKind::codexCLI, "exec /nonexistent/agent", SessionState::error,
         QStringLiteral("32512")},
    };
    for (const Case& c : cases) {
        // Both tools get the same script, so whichever kind the case runs behaves the same.
        rig.agents.writeTool(QStringLiteral("claude"), c.agent);
        rig.agents.writeTool(QStringLiteral("codex"), c.agent);
        CapturedLogLines log;
        SessionRuntime* session = rig.createSession(c.kind);
        ASSERT_TRUE(session);
        const std::optional<QUrl> settings = session->configurationUrl();
        const int saves = rig.harness.stateStore->saves;
        const QDateTime started = session->lastActivityAt();
        ASSERT_TRUE(waitFor([&] { return !session->hasActiveProcess(); })) << c.label;
        EXPECT_EQ(stateName(session->record().state), stateName(c.after)) << c.label;
        EXPECT_EQ(log.count(u"Terminal process terminated: session " + uuidText(session->id()) + u", kind " +
                            sessionKindText(c.kind) + u", exitCode " + c.status),
                  1)
            << c.label;
        // Even an error exit sets no status message; only the log line records the status.
        EXPECT_FALSE(state.statusMessage()) << c.label;
        // On exit the configuration URL is cleared and the Claude settings file is deleted.
        EXPECT_FALSE(session->configurationUrl());
        if (settings) {
            EXPECT_FALSE(QFile::exists(urlPath(*settings))) << c.label;
        }
        EXPECT_GE(session->lastActivityAt(), started);
        EXPECT_EQ(rig.harness.stateStore->saves, saves) << c.label;
        // The ended session stays in the list, so its tab remains open.
        EXPECT_EQ(state.sessions().last().get(), session); // the tab stays
    }
}

// A process end reported with no wait status always means error, with a status message naming the
// kind.
TEST(AppStateSessions, AnExitWithoutStatusIsAnIoError) {
    SessionTestRig rig;
    const struct {
        SessionKind kind;
        const char* text;
    } cases[] = {
        {SessionKind::codexCLI, "Codex CLI ended after an IO error."},
        {SessionKind::claudeCode, "Claude Code ended after an IO error."},
        {SessionKind::terminal, "Terminal ended after an IO error."},
    };
    for (const auto& c : cases) {
        SessionRuntime* session = rig.createSession(c.kind);
        ASSERT_TRUE(session);
        const std::optional<QUrl> settings = session->configurationUrl();
        // What the view reports when the child's end came without a wait status.
        session->terminalDelegate()->terminalProcessTerminated(*session->terminalView(), std::nullopt);
        ASSERT_TRUE(waitForState(*session, SessionState::error));
        EXPECT_EQ(rig.state().statusMessage(), QString::fromLatin1(c.text));
        if (settings) {
            EXPECT_FALSE(QFile::exists(urlPath(*settings)));
        }
    }
}

// The tool prints an OSC 0 title and an OSC 7 directory, then sleeps so the process stays alive
// while the reports are handled.
TEST(AppStateSessions, TitleAndDirectoryReportsReachTheSession) {
    SessionTestRig rig;
    rig.agents.writeTool(QStringLiteral("claude"),
                         "printf '\\033]0;Fix the parser\\007\\033]7;file://localhost/tmp/work\\007'\n"
                         "exec sleep 30");
    SessionRuntime* session = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(session);
    const int saves = rig.harness.stateStore->saves;
    ASSERT_TRUE(waitFor([&] { return session->record().title == u"Fix the parser"; }));
    EXPECT_TRUE(waitFor([&] { return session->currentDirectory() == u"/tmp/work"; }));
    // Both reports together cost exactly one save, the title's, so a directory change is not
    // persisted.
    EXPECT_EQ(rig.harness.stateStore->saves, saves + 1);
    EXPECT_EQ(rig.harness.stateStore->load()->sessions.last().title, u"Fix the parser");

    // The same title again moves the activity time and saves nothing.
    const QDateTime before = session->lastActivityAt();
    QTest::qWait(5);
    session->terminalDelegate()->terminalTitleChanged(*session->terminalView(),
                                                      QStringLiteral("Fix the parser"));
    ASSERT_TRUE(waitFor([&] { return session->lastActivityAt() > before; }));
    EXPECT_EQ(rig.harness.stateStore->saves, saves + 1);

    // A report with no directory clears the session's current directory.
    session->terminalDelegate()->terminalDirectoryChanged(*session->terminalView(), std::nullopt);
    EXPECT_TRUE(waitFor([&] { return !session->currentDirectory(); }));
}

// Reports queued just before a forced close must not save, set a status message or keep the
// session alive once they run.
TEST(AppStateSessions, EventsQueuedForAClosedSessionChangeNothing) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionRuntime* session = rig.createSession(SessionKind::codexCLI);
    ASSERT_TRUE(session);
    // Holding the bridge keeps it alive past the close, so the reports it queued still have a
    // sender.
    const std::shared_ptr<TerminalDelegateBridge> bridge = session->terminalDelegate();
    KestrumTerminalView& view = *session->terminalView();
    QPointer<SessionRuntime> watched(session);

    // The view reported these just before the user closed the tab; their tasks run afterwards.
    bridge->terminalTitleChanged(view, QStringLiteral("A late title"));
    bridge->terminalProcessTerminated(view, std::nullopt);
    // Closing with termination while the two reports are still queued. Without the guard, the IO
    // error report would set a status message.
    state.closeSession(*session, true);
    const int saves = rig.harness.stateStore->saves;
    // Gives the queued reports time to run after the close.
    QTest::qWait(50);

    EXPECT_TRUE(state.sessions().isEmpty());
    EXPECT_EQ(rig.harness.stateStore->saves, saves);
    EXPECT_FALSE(state.statusMessage());
    EXPECT_FALSE(watched); // released once closed
}

namespace {

// Counts the queued calls an object receives.
class QueuedCallCount : public QObject {
public:
    // Reset by the caller before each pass, so that each pass can tell whether anything was
    // delivered.
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }
};

} // namespace

// A session's state change reaches AppState::changed only through a queued call on the session
// lifecycle, and only while the session is still open.
TEST(AppStateSessions, SessionChangesReachTheStateAfterTheirOwnAnnouncement) {
    SessionTestRig rig;
    AppState& state = rig.state();
    // A session's change reaches the state through the queue of the state's session part. Running
    // only that queue, until a pass finds it empty (one queued reaction may queue the next), keeps what
    // a loaded machine delivers late elsewhere (git and gh readings, terminal output) out of the count.
    auto runStateQueue = [&] {
        QueuedCallCount calls;
        SessionLifecycle& sessions = state.sessionLifecycle();
        sessions.installEventFilter(&calls);
        // Delivers only the lifecycle's posted MetaCall events and repeats until a pass delivers
        // none. A handled call may queue another, so one pass could leave work behind.
        do {
            calls.count = 0;
            QCoreApplication::sendPostedEvents(&sessions, QEvent::MetaCall);
        } while (calls.count > 0);
        sessions.removeEventFilter(&calls);
    };
    SessionRuntime* session = rig.createSession(SessionKind::codexCLI);
    ASSERT_TRUE(session);
    runStateQueue();
    QSignalSpy stateChanges(&state, &AppState::changed);
    session->setState(SessionState::waitingForUser);
    // No signal fires synchronously. The change waits in the lifecycle's queue until it is run.
    EXPECT_EQ(stateChanges.count(), 0);
    runStateQueue();
    EXPECT_GE(stateChanges.count(), 1);

    // Once closed, its changes are no longer the state's. Another agent ends at once, so that the
    // first session, perhaps still starting, keeps its own.
    rig.agents.writeTool(QStringLiteral("claude"), "exit 0");
    SessionRuntime* ended = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(waitFor([&] { return !ended->hasActiveProcess(); }));
    // Keeps a shared owner so the runtime outlives the close and setState can still be called on
    // it.
    const std::shared_ptr<SessionRuntime> kept = state.sessions().last();
    ASSERT_EQ(kept.get(), ended);
    state.closeSession(*ended, false);
    runStateQueue();
    // Clears the spy after draining the close's own queued work, so only the later setState could
    // add signals.
    stateChanges.clear();
    kept->setState(SessionState::running);
    runStateQueue();
    EXPECT_EQ(stateChanges.count(), 0);
}

// Fixture for close tests. Each run of makeThree creates three Claude Code sessions whose tool
// exits at once, and waits for each to stop so it can be closed without termination.
class AppStateClosing : public ::testing::Test {
protected:
    void makeThree() {
        // Agents that end at once: their sessions stop and can be closed without termination.
        rig.agents.writeTool(QStringLiteral("claude"), "exit 0");
        for (int i = 0; i < 3; ++i) {
            SessionRuntime* session = rig.createSession(SessionKind::claudeCode);
            ASSERT_TRUE(session);
            ASSERT_TRUE(waitForState(*session, SessionState::stopped));
            ids.append(session->id());
            QTest::qWait(2); // distinct creation times
        }
    }

    // Looks up a session by its creation index and dereferences the result, so the index must name
    // a session that is still open.
    SessionRuntime& session(int index) { return *rig.state().session(ids[index]); }

    SessionTestRig rig;
    // Session ids in creation order. They are cleared between cases by the test that reuses the
    // fixture.
    QList<QUuid> ids;
};

// Closing the selected tab selects its right neighbour when it is first and its left neighbour
// otherwise, for example closing the middle of three selects the first. Closing an unselected tab
// keeps the selection.
TEST_F(AppStateClosing, TheNeighbourTabTakesTheSelection) {
    AppState& state = rig.state();
    struct Case {
        const char* label;
        int close;
        std::optional<int> selectedBefore;
        std::optional<int> selectedAfter;
    };
    // Indexes into the three sessions; each case starts from all three.
    const Case cases[] = {
        {"first, selected", 0, 0, 1},
        {"middle, selected", 1, 1, 0},
        {"last, selected", 2, 2, 1},
        {"not selected", 2, 0, 0},
    };
    for (const Case& c : cases) {
        makeThree();
        ASSERT_EQ(state.sessions().size(), 3);
        const QList<QUuid> all = ids;
        // Every case sets selectedBefore, so each starts from a known selection.
        if (c.selectedBefore)
            state.selectSession(all[*c.selectedBefore]);
        const int saves = rig.harness.stateStore->saves;
        // Closing without termination succeeds here because every session has already stopped.
        state.closeSession(*state.session(all[c.close]), false);
        EXPECT_EQ(state.sessions().size(), 2) << c.label;
        EXPECT_FALSE(state.session(all[c.close])) << c.label;
        EXPECT_EQ(state.selectedSessionId(), all[*c.selectedAfter]) << c.label;
        EXPECT_EQ(state.selectedWorkspaceId(), rig.workspace().id()) << c.label;
        // Each close saves exactly once, and the stored document then holds the two sessions left.
        EXPECT_EQ(rig.harness.stateStore->saves, saves + 1) << c.label;
        EXPECT_EQ(rig.harness.stateStore->load()->sessions.size(), 2) << c.label;
        // Clear the board for the next case.
        for (const QUuid& id : all) {
            if (SessionRuntime* left = state.session(id))
                state.closeSession(*left, false);
        }
        ids.clear();
    }
}

// Closing the last remaining tab leaves no session selected but keeps the workspace selected.
TEST_F(AppStateClosing, TheOnlyTabLeavesNothingSelected) {
    makeThree();
    AppState& state = rig.state();
    state.closeSession(session(2), false);
    state.closeSession(session(1), false);
    state.selectSession(ids[0]);
    state.closeSession(session(0), false);
    EXPECT_TRUE(state.sessions().isEmpty());
    EXPECT_FALSE(state.selectedSessionId());
    EXPECT_EQ(state.selectedWorkspaceId(), rig.workspace().id());
}

// A running session ignores a close without termination: it stays listed, nothing is saved and its
// settings file remains. Termination removes the session, saves an empty list, deletes the file
// and ends the child.
TEST(AppStateSessionsClose, ARunningSessionClosesOnlyWithTermination) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionRuntime* session = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(session);
    const QUuid id = session->id();
    const pid_t child = session->terminalView()->processId();
    const QString settings = urlPath(*session->configurationUrl());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(QStringLiteral("/proc/%1").arg(child)); }));

    const int saves = rig.harness.stateStore->saves;
    state.closeSession(*session, false);
    EXPECT_EQ(state.sessions().size(), 1);
    EXPECT_EQ(rig.harness.stateStore->saves, saves);
    EXPECT_TRUE(QFile::exists(settings));

    state.closeSession(*session, true);
    EXPECT_TRUE(state.sessions().isEmpty());
    EXPECT_FALSE(QFile::exists(settings));
    EXPECT_TRUE(rig.harness.stateStore->load()->sessions.isEmpty());
    EXPECT_TRUE(waitFor([&] { return !processExists(child); }));

    // A view that asks again for a session already gone changes nothing.
    EXPECT_FALSE(state.session(id));
}

// The app asks before quitting only when some session is running a command. The warning text
// lists, in order of precedence, sessions running commands, then sessions waiting for input, then
// active sessions.
TEST(AppStateQuit, TheQuestionAndItsTextFollowTheActiveSessions) {
    SessionTestRig rig;
    AppState& state = rig.state();
    QList<SessionRuntime*> sessions;
    // Four terminals whose states are then set directly, so the counts come from the states alone.
    for (int i = 0; i < 4; ++i)
        sessions.append(rig.createSession(SessionKind::terminal));
    ASSERT_EQ(state.sessions().size(), 4);
    // The ask column depends on this setting, which limits the question to running commands.
    ASSERT_TRUE(state.promptOnQuitOnlyForRunningCommands());

    using S = SessionState;
    struct Case {
        QList<S> states;
        bool ask;
        QString text;
    };
    const QString resumable =
        QStringLiteral(" Agent sessions may be resumable later when a session ID was captured.");
    // Stopped and error never count as active. Starting does count, so the last case gives running
    // + starting + running = 3 active sessions. Counts of one use the singular "session", and only
    // texts without running commands carry the resumable note.
    const Case cases[] = {
        {{S::runningCommand, S::waitingForUser, S::waitingForUser, S::stopped},
         true,
         "Quitting will terminate 1 session currently running tool commands, plus any other active sessions. "
         "This "
         "can interrupt edits, tests, or shell commands."},
        {{S::runningCommand, S::running, S::runningCommand, S::error},
         true,
         "Quitting will terminate 2 sessions currently running tool commands, plus any other active "
         "sessions. This "
         "can interrupt edits, tests, or shell commands."},
        {{S::waitingForUser, S::waitingForUser, S::running, S::starting},
         false,
         "Quitting will terminate 2 sessions waiting for input, plus any other active sessions." + resumable},
        {{S::waitingForUser, S::stopped, S::stopped, S::stopped},
         false,
         "Quitting will terminate 1 session waiting for input, plus any other active sessions." + resumable},
        {{S::running, S::stopped, S::error, S::stopped},
         false,
         "Quitting will terminate 1 active session." + resumable},
        {{S::running, S::starting, S::running, S::error},
         false,
         "Quitting will terminate 3 active sessions." + resumable},
    };
    // Each case overwrites all four states, so no state carries over from the previous case.
    for (const Case& c : cases) {
        for (qsizetype i = 0; i < sessions.size(); ++i)
            sessions[i]->setState(c.states[i]);
        EXPECT_EQ(state.shouldConfirmAppQuit(), c.ask) << c.text.toStdString();
        EXPECT_EQ(state.quitWarningMessage(), c.text);
    }

    for (SessionRuntime* session : sessions)
        session->setState(S::stopped);
    EXPECT_FALSE(state.shouldConfirmAppQuit());
    EXPECT_TRUE(state.activeSessions().isEmpty());

    // States are set out of order, yet the lists come back in creation order: sessions 1 and 3,
    // then session 2, then all three as active.
    sessions[3]->setState(S::runningCommand);
    sessions[1]->setState(S::runningCommand);
    sessions[2]->setState(S::waitingForUser);
    EXPECT_EQ(state.runningCommandSessions(), (QList<SessionRuntime*>{sessions[1], sessions[3]}));
    EXPECT_EQ(state.waitingForInputSessions(), QList<SessionRuntime*>{sessions[2]});
    EXPECT_EQ(state.activeSessions(), (QList<SessionRuntime*>{sessions[1], sessions[2], sessions[3]}));
}

// Terminating for app exit kills every active child and deletes the Claude settings file, but it
// leaves the recorded states, the session list and the saved state untouched.
TEST(AppStateQuit, ExitEndsEveryActiveSessionWithoutChangingOrSaving) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    SessionRuntime* terminal = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(claude && terminal);
    const QString settings = urlPath(*claude->configurationUrl());
    const pid_t claudeChild = claude->terminalView()->processId();
    const pid_t terminalChild = terminal->terminalView()->processId();
    claude->setState(SessionState::runningCommand);
    const int saves = rig.harness.stateStore->saves;

    state.terminateActiveSessionsForAppExit();
    EXPECT_FALSE(QFile::exists(settings));
    EXPECT_EQ(stateName(claude->record().state), u"running_command");
    EXPECT_EQ(stateName(terminal->record().state), u"running");
    EXPECT_TRUE(waitFor([&] { return !processExists(claudeChild) && !processExists(terminalChild); }));
    EXPECT_EQ(rig.harness.stateStore->saves, saves);
    EXPECT_EQ(state.sessions().size(), 2);
}

// Mouse reporting changes only for Claude Code, and only a real change saves.
TEST(AppStateSessions, MouseReportingIsAClaudeCodeSettingSavedOnChange) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    SessionRuntime* codex = rig.createSession(SessionKind::codexCLI);
    ASSERT_TRUE(claude && codex);
    CountingStateStore& store = *rig.harness.stateStore;
    struct Step {
        SessionRuntime* session;
        bool value;
        bool stored;
        int saves;
    };
    // Claude starts at true, so setting false changes it and saves once. Setting false again saves
    // nothing. Setting true saves once. Codex ignores the change and stays false without saving.
    const Step steps[] = {
        {claude, false, false, 1},
        {claude, false, false, 0},
        {claude, true, true, 1},
        {codex, true, false, 0},
    };
    for (const Step& step : steps) {
        const int before = store.saves;
        state.setClaudeMouseReportingEnabled(step.value, *step.session);
        EXPECT_EQ(step.session->record().claudeMouseReportingEnabled, step.stored);
        EXPECT_EQ(store.saves - before, step.saves);
    }
}
