// Resuming a historical agent session: its conversation where it can be found (a Claude Code
// transcript is read off the GUI thread), its old tab, and nothing started once it was let go.

#include "support/SessionTestRig.h"

#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/agents/ClaudeSettingsWriter.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalDelegateBridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace kestrum;

namespace {

// Compared as text so that a failure prints the state's name.
QString stateName(SessionState state) {
    return sessionStateText(state);
}

// The real transcript lookup, held where a test wants it held; notes whether it ever ran on the GUI
// thread. Open unless held.
class LookupGate {
public:
    // Releases any held lookup first, then waits for the pool. Otherwise a lookup blocked on a
    // pool thread could still use this gate after it is gone.
    ~LookupGate() {
        release();
        utilityPool().waitForDone();
    }

    // The returned callable captures this, so the gate must outlive every call; the destructor's
    // wait ensures that.
    ClaudeSessionLookup lookup() {
        return [this](const QString& sessionId, const QUrl& projects) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                m_onGuiThread = true;
            // Counted before blocking, so tests can see a lookup has begun while it is still held.
            ++m_started;
            {
                std::unique_lock lock(m_mutex);
                // The predicate covers both spurious wakeups and a release that happens before the
                // wait starts.
                m_opened.wait(lock, [this] { return !m_held; });
            }
            return ClaudeSessionLocator::location(sessionId, projects);
        };
    }
    void hold() {
        const std::lock_guard lock(m_mutex);
        m_held = true;
    }
    // The flag is cleared under the lock and waiters are notified after it is dropped.
    void release() {
        {
            const std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_opened.notify_all();
    }
    int started() const { return m_started; }
    // False when no lookup ran at all, so the check also proves that one happened.
    bool ranOffTheGuiThread() const { return m_started > 0 && !m_onGuiThread; }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_held = false;
    // Atomic because pool threads write these while the test thread reads them; m_held is guarded
    // by m_mutex instead.
    std::atomic<int> m_started = 0;
    std::atomic<bool> m_onGuiThread = false;
};

// The session itself, kept for the test beyond its closing.
std::shared_ptr<SessionRuntime> kept(const AppState& state, const QUuid& id) {
    for (const std::shared_ptr<SessionRuntime>& session : state.sessions()) {
        if (session->id() == id)
            return session;
    }
    return nullptr;
}

AppStateHarnessOptions withLookup(LookupGate& gate) {
    AppStateHarnessOptions options;
    options.locateClaudeSession = gate.lookup();
    return options;
}

} // namespace

class AppStateResume : public ::testing::Test {
protected:
    // Saves five stopped sessions in the rig's workspace, so the next relaunch restores all of
    // them as historical. It also writes a Claude Code transcript for "agent-found" only.
    void SetUp() override {
        projects = rig.harness.sandbox().home() + u"/.claude/projects";
        SessionRecord base;
        base.workspaceId = rig.workspace().id();
        base.state = SessionState::stopped;
        base.createdAt = QDateTime::currentDateTimeUtc();
        base.agentWorkingDirectory = fileUrl(rig.repositoryPath(), true);
        // Each record copies base and gets a fresh id, its kind, a title from the kind's text and
        // the given agent id.
        auto add = [&](SessionKind kind, std::optional<QString> agentId) {
            SessionRecord record = base;
            record.id = QUuid::createUuid();
            record.kind = kind;
            record.title = sessionKindText(kind);
            record.agentSessionId = std::move(agentId);
            records.append(record);
            return record.id;
        };
        claudeFound = add(SessionKind::claudeCode, QStringLiteral("agent-found"));
        claudeMissing = add(SessionKind::claudeCode, QStringLiteral("agent-missing"));
        claudeWithoutId = add(SessionKind::claudeCode, std::nullopt);
        codexWithId = add(SessionKind::codexCLI, QStringLiteral("codex-9"));
        codexWithoutId = add(SessionKind::codexCLI, std::nullopt);
        // Starts from the current document, so the rig's repository and workspace are kept
        // alongside the new sessions.
        AppStateDocument document = rig.state().stateDocument();
        document.sessions = records;
        rig.harness.stateStore->save(document);

        laterFolder = rig.harness.sandbox().path(QStringLiteral("elsewhere"));
        // The transcript sits in the second of two project folders.
        QDir().mkpath(projects + u"/-project-a");
        QDir().mkpath(projects + u"/-project-b");
        transcript = projects + u"/-project-b/agent-found.jsonl";
        QFile file(transcript);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The last line has no cwd. The test expects the session's working directory to become
        // laterFolder, the cwd of the line before it.
        file.write("{\"type\":\"user\",\"cwd\":\"" + QFile::encodeName(rig.repositoryPath()) + "\"}\n");
        file.write("{\"type\":\"assistant\",\"cwd\":\"" + QFile::encodeName(laterFolder) + "\"}\n");
        file.write("{\"type\":\"summary\"}\n");
    }

    SessionRuntime& session(const QUuid& id) { return *rig.state().session(id); }

    // Declared before rig, so it is built before rig needs its lookup and destroyed after rig.
    LookupGate gate;
    SessionTestRig rig{true, withLookup(gate)};
    QList<SessionRecord> records;
    QString projects;
    QString transcript;
    QString laterFolder;
    QUuid claudeFound, claudeMissing, claudeWithoutId, codexWithId, codexWithoutId;
};

TEST_F(AppStateResume, AgentsResumeTheirConversationOnlyWhenItCanBeFound) {
    // With false, as in a later test, a resume reports that the hook server is not ready.
    rig.relaunch(true);
    AppState& state = rig.state();
    ASSERT_EQ(state.sessions().size(), 5);
    struct Case {
        const char* label;
        QUuid id;
        QString resumeArgument; // empty: none
        int saves;
        bool looksUp; // the transcript is read first, while the session shows "starting"
    };
    // Only the found transcript changes the record (its folder and transcript path), so only that
    // row expects a save.
    const Case cases[] = {
        {"Claude Code with transcript", claudeFound, QStringLiteral(" --resume 'agent-found'"), 1, true},
        {"Claude Code without transcript", claudeMissing, QString(), 0, true},
        {"Claude Code without agent id", claudeWithoutId, QString(), 0, false},
        {"Codex CLI with id", codexWithId, QStringLiteral(" resume 'codex-9'"), 0, false},
        {"Codex CLI without id", codexWithoutId, QString(), 0, false},
    };
    for (const Case& c : cases) {
        SessionRuntime& s = session(c.id);
        ASSERT_TRUE(s.isHistorical()) << c.label;
        const int saves = rig.harness.stateStore->saves;
        const int lookups = gate.started();
        // Held before the resume, so a lookup blocks and the "starting" state can be observed
        // before the agent starts.
        gate.hold();
        state.resume(s);
        EXPECT_FALSE(s.isHistorical()) << c.label;
        EXPECT_EQ(state.selectedSessionId(), c.id) << c.label;
        EXPECT_EQ(state.selectedWorkspaceId(), rig.workspace().id()) << c.label;
        if (c.looksUp) {
            ASSERT_TRUE(waitFor([&] { return gate.started() == lookups + 1; })) << c.label;
            // Lets queued updates land before the state is read.
            QCoreApplication::processEvents();
            EXPECT_EQ(stateName(s.record().state), u"starting") << c.label;
            EXPECT_FALSE(s.terminalView()->isProcessRunning()) << c.label;
        } else {
            EXPECT_EQ(gate.started(), lookups) << c.label;
        }
        // Released even when no lookup was made, so the next row starts with the gate open.
        gate.release();
        ASSERT_TRUE(waitForState(s, SessionState::running)) << c.label;
        EXPECT_EQ(rig.harness.stateStore->saves - saves, c.saves) << c.label;
        ASSERT_TRUE(waitForShellRecord(rig.agents, s)) << c.label;
        const QString command = shellCommand(rig.agents, s);
        // Without a resume argument, neither the Claude Code nor the Codex CLI resume form may
        // appear anywhere in the command.
        if (c.resumeArgument.isEmpty()) {
            EXPECT_FALSE(command.contains(u"--resume ") || command.contains(u" resume "))
                << c.label << ": " << command.toStdString();
        } else {
            EXPECT_TRUE(command.endsWith(c.resumeArgument)) << c.label << ": " << command.toStdString();
        }
        const bool claude = s.record().kind == SessionKind::claudeCode;
        // Only Claude Code sessions get a settings file, and it must exist on disk.
        EXPECT_EQ(s.configurationUrl().has_value(), claude) << c.label;
        if (claude) {
            EXPECT_TRUE(QFile::exists(urlPath(*s.configurationUrl()))) << c.label;
        }
        EXPECT_FALSE(state.statusMessage()) << c.label;
    }
    EXPECT_TRUE(gate.ranOffTheGuiThread());
    // The transcript's last folder and its path are now the session's, and were saved.
    const SessionRecord& found = session(claudeFound).record();
    EXPECT_EQ(found.agentWorkingDirectory, fileUrl(laterFolder, true));
    EXPECT_EQ(found.agentTranscriptPath, fileUrl(transcript));
    const std::optional<AppStateDocument> saved = rig.harness.stateStore->load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sessions.first().agentTranscriptPath, fileUrl(transcript));
    EXPECT_EQ(saved->sessions.size(), 5);

    // Restored views were never wired; the resumed ones report to the state now.
    SessionRuntime& resumed = session(claudeFound);
    // A title change from the resumed view's delegate must reach the record.
    resumed.terminalDelegate()->terminalTitleChanged(*resumed.terminalView(), QStringLiteral("Again"));
    EXPECT_TRUE(waitFor([&] { return resumed.record().title == u"Again"; }));
}

// The session is closed, or the application quits, while its transcript is read: the answer that
// comes back later starts nothing, and the session's settings file is gone.
TEST_F(AppStateResume, ClosingOrQuittingDuringTheLookupStartsNoAgent) {
    // Both cases restore through the gated lookup; each one leaves its session while the lookup is
    // blocked.
    rig.relaunch(true);
    AppState& state = rig.state();
    struct Case {
        const char* label;
        QUuid id;
        std::function<void(SessionRuntime&)> leave;
    };
    const Case cases[] = {
        {"closed", claudeFound, [&](SessionRuntime& s) { state.closeSession(s, true); }},
        {"quit", claudeMissing, [&](SessionRuntime&) { state.terminateActiveSessionsForAppExit(); }},
    };
    for (const Case& c : cases) {
        // Kept through a shared_ptr, because closing removes the session from the state.
        const std::shared_ptr<SessionRuntime> s = kept(state, c.id);
        ASSERT_TRUE(s) << c.label;
        const int lookups = gate.started();
        gate.hold();
        state.resume(*s);
        ASSERT_TRUE(waitFor([&] { return gate.started() == lookups + 1; })) << c.label;
        ASSERT_TRUE(s->configurationUrl()) << c.label;
        const QString settings = urlPath(*s->configurationUrl());
        EXPECT_TRUE(QFile::exists(settings)) << c.label;
        // Leaves the session while the lookup is still blocked, so the answer arrives afterwards.
        c.leave(*s);
        gate.release();
        // The answer is back and handled.
        ASSERT_TRUE(utilityPool().waitForDone(10000)) << c.label;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // No process was started and the state stays "starting". The settings file written at
        // resume time is deleted.
        EXPECT_EQ(s->terminalView()->processId(), 0) << c.label;
        EXPECT_EQ(stateName(s->record().state), u"starting") << c.label;
        EXPECT_FALSE(QFile::exists(settings)) << c.label;
    }
    // The closed session is gone from the state and the file; the one left by quitting is still
    // there.
    EXPECT_FALSE(state.session(claudeFound));
    ASSERT_TRUE(state.session(claudeMissing));
    const std::optional<AppStateDocument> saved = rig.harness.stateStore->load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sessions.size(), 4) << "the closed session left the file";
}

TEST_F(AppStateResume, WithoutPortOrFolderTheSessionStaysHistorical) {
    // Without the hook server the resume is refused and the session stays historical and stopped.
    rig.relaunch(false);
    AppState& state = rig.state();
    SessionRuntime& s = session(codexWithId);
    state.resume(s);
    EXPECT_EQ(state.statusMessage(), u"Hook server is not ready yet.");
    EXPECT_TRUE(s.isHistorical());
    EXPECT_EQ(stateName(s.record().state), u"stopped");
    EXPECT_FALSE(s.terminalView()->isProcessRunning());

    state.startHookServer();
    ASSERT_TRUE(waitFor([&] { return state.hookServerPort().has_value(); }));
    const QString folder = rig.repositoryPath();
    // The checkout is deleted, so this resume fails on the missing folder and writes no Claude
    // settings file.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    state.resume(session(claudeFound));
    EXPECT_EQ(state.statusMessage(), u"Workspace path no longer exists: " + folder);
    EXPECT_TRUE(session(claudeFound).isHistorical());
    EXPECT_TRUE(claudeSettingsFiles().isEmpty());
}

TEST_F(AppStateResume, TerminalAndLiveSessionsAreNotResumed) {
    rig.relaunch(true);
    AppState& state = rig.state();
    SessionRuntime* live = rig.createSession(SessionKind::codexCLI);
    SessionRuntime* terminal = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(live && terminal);
    const pid_t liveChild = live->terminalView()->processId();
    // Stopped but still live: resume must leave it, and its process, alone.
    live->setState(SessionState::stopped); // stopped but live: closed and started anew by the user
    // A known selection, so the loop can show that resume did not move it.
    state.selectSession(claudeFound);
    const std::optional<QUuid> selected = state.selectedSessionId();
    for (SessionRuntime* s : {live, terminal}) {
        state.resume(*s);
        EXPECT_EQ(state.selectedSessionId(), selected);
    }
    EXPECT_EQ(stateName(live->record().state), u"stopped");
    EXPECT_EQ(live->terminalView()->processId(), liveChild);
    EXPECT_FALSE(state.statusMessage());
}
