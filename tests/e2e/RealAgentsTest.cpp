// The real agents (installed by the e2e setup test from the npm registry) run with the command lines,
// settings file, overrides and runner that Kestrum builds, in its pseudo-terminals, through a real login
// zsh, against FakeModelServer. Each step types what a user would and checks the states the user sees.

#include "FakeModelServer.h"
#include "ProcessTreeRecorder.h"

#include "support/SessionTestRig.h"

#include "platform/FileUrl.h"
#include "services/agents/CodexHookRunnerInstaller.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

using namespace kestrum;

namespace {

const QString agentBin = QStringLiteral(KESTRUM_E2E_AGENT_BIN);

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        ADD_FAILURE() << "could not write " << path.toStdString();
}

QString screenOf(SessionRuntime& session) {
    const TerminalView::LockedTerminal locked = session.terminalView()->lockedTerminal();
    const TerminalEmulator& terminal = *locked;
    QStringList rows;
    for (int row = 0; row < terminal.rows(); ++row)
        rows.append(terminal.rowText(row));
    return rows.join(u'\n');
}

QStringList eventNames(const SessionRuntime& session, qsizetype since) {
    QStringList names;
    const QList<HookEvent>& events = session.events();
    for (qsizetype i = events.size() - since - 1; i >= 0; --i)
        names.append(events[i].name);
    return names;
}

const HookEvent* newestEvent(const SessionRuntime& session, const QString& name) {
    for (const HookEvent& event : session.events()) {
        if (event.name == name)
            return &event;
    }
    return nullptr;
}

const QByteArray enter = "\r";
const QByteArray escape = "\x1b";
const QByteArray down = "\x1b[B";
const QByteArray shiftTab = "\x1b[Z";

} // namespace

class RealAgents : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo(agentBin + u"/claude").isExecutable() ||
            !QFileInfo(agentBin + u"/codex").isExecutable())
            GTEST_SKIP() << "the agents are not installed in " << agentBin.toStdString() << " (run make e2e)";
        prepareHome();
    }

    // What a user of both agents has in their home folder: a login zsh that puts the agents on PATH and
    // points them at the model service, Claude Code past its first-run questions and set to ask before
    // commands, Codex with a model provider of its own.
    void prepareHome() {
        const QString home = rig.harness.sandbox().home();
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(models.port());
        const QByteArrayList profile{
            "export PATH='" + QFile::encodeName(agentBin) + "':\"$PATH\"",
            "export ANTHROPIC_BASE_URL='" + url + "'",
            "export ANTHROPIC_API_KEY='" + claudeKey + "'",
            "export KESTRUM_E2E_MODEL_KEY=dummy",
            "export DISABLE_AUTOUPDATER=1 DISABLE_TELEMETRY=1 DISABLE_ERROR_REPORTING=1",
            "export CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
            "export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost",
        };
        // Claude's shell starts with a plain environment and reads the home folder; Codex's inherits this
        // process's ZDOTDIR, which the harness points away from the home folder.
        for (const QString& folder : {home, qEnvironmentVariable("ZDOTDIR", home)}) {
            writeFile(folder + u"/.zshenv", profile.join('\n') + '\n');
            writeFile(folder + u"/.zshrc", "");
        }
        const QJsonObject claudeState{
            {"hasCompletedOnboarding", true},
            {"hasSeenAutoDefaultNudge", true},
            {"customApiKeyResponses",
             QJsonObject{{"approved", QJsonArray{QString::fromLatin1(claudeKey.right(20))}},
                         {"rejected", QJsonArray()}}},
            {"projects", QJsonObject{{rig.repositoryPath(), QJsonObject{{"hasTrustDialogAccepted", true}}}}},
        };
        writeFile(home + u"/.claude.json", QJsonDocument(claudeState).toJson());
        writeFile(home + u"/.claude/settings.json", R"({"permissions":{"defaultMode":"default"}})");
        writeFile(home + u"/.codex/config.toml", "model_provider = \"e2e\"\n"
                                                 "model = \"gpt-e2e\"\n"
                                                 "check_for_update_on_startup = false\n"
                                                 "\n"
                                                 "[model_providers.e2e]\n"
                                                 "name = \"Kestrum e2e\"\n"
                                                 "base_url = \"" +
                                                     url +
                                                     "/v1\"\n"
                                                     "env_key = \"KESTRUM_E2E_MODEL_KEY\"\n"
                                                     "wire_api = \"responses\"\n");
        rig.harness.sandbox().setEnvironment("SHELL", QByteArray("/bin/zsh"));
    }

    // Each wait answers, when it fails, with what the screen showed and which events came.
    static ::testing::AssertionResult failure(SessionRuntime& session, const QString& what) {
        return ::testing::AssertionFailure()
               << what.toStdString() << "\nstate: " << sessionStateText(session.record().state).toStdString()
               << "\nevents: " << eventNames(session, 0).join(u", ").toStdString() << "\nscreen:\n"
               << screenOf(session).toStdString();
    }
    static ::testing::AssertionResult shows(SessionRuntime& session, const QString& text,
                                            int timeoutMs = 20000) {
        if (waitFor([&] { return screenOf(session).contains(text); }, timeoutMs))
            return ::testing::AssertionSuccess();
        return failure(session, u"no \"" + text + u"\" on the screen");
    }
    static ::testing::AssertionResult reaches(SessionRuntime& session, SessionState state,
                                              int timeoutMs = 20000) {
        if (waitFor([&] { return session.record().state == state; }, timeoutMs))
            return ::testing::AssertionSuccess();
        return failure(session, u"never " + sessionStateText(state));
    }
    static ::testing::AssertionResult holds(SessionRuntime& session, SessionState state, int milliseconds) {
        if (!waitFor([&] { return session.record().state != state; }, milliseconds))
            return ::testing::AssertionSuccess();
        return failure(session, u"left " + sessionStateText(state));
    }
    static ::testing::AssertionResult receives(SessionRuntime& session, qsizetype since, const QString& name,
                                               int timeoutMs = 20000) {
        if (waitFor([&] { return eventNames(session, since).contains(name); }, timeoutMs))
            return ::testing::AssertionSuccess();
        return failure(session, u"no " + name + u" event");
    }
    // Claude Code waits for a prompt: its footer names the mode ("? for shortcuts" in the manual one).
    static ::testing::AssertionResult claudeReady(SessionRuntime& session) {
        if (waitFor(
                [&] {
                    const QString screen = screenOf(session);
                    return screen.contains(u"for shortcuts") || screen.contains(u"shift+tab to cycle");
                },
                60000))
            return ::testing::AssertionSuccess();
        return failure(session, QStringLiteral("Claude Code never became ready"));
    }
    static void press(SessionRuntime& session, QByteArrayView keys) { session.terminalView()->send(keys); }
    // Answers a dialog that has just appeared, after a moment, as a person would: keys sent while it is
    // still being drawn may be lost.
    static void answer(SessionRuntime& session, QByteArrayView keys) {
        QTest::qWait(700);
        press(session, keys);
    }
    // Types a prompt and sends it, with a pause between, so the agent does not take it for a paste.
    static void prompt(SessionRuntime& session, const QString& text) {
        press(session, text.toUtf8());
        QTest::qWait(400);
        press(session, enter);
    }
    // The markers of the prompts in the newest request of the agent's main conversation, the one that
    // offers tools (titles and language checks offer none).
    QStringList lastConversation() const {
        const QList<QJsonObject> requests = models.requests();
        for (auto request = requests.crbegin(); request != requests.crend(); ++request) {
            if (!request->value(u"tools").toArray().isEmpty())
                return FakeModelServer::promptMarkers(*request);
        }
        return {};
    }

    // A prompt whose turn runs one command that ends by itself: the command state comes and goes.
    void runsOneCommand(SessionRuntime& session, const QString& marker, const QString& endEvent) {
        SCOPED_TRACE(marker.toStdString());
        StateTrail trail(session);
        const qsizetype mark = session.events().size();
        prompt(session, u"please " + marker);
        ASSERT_TRUE(receives(session, mark, QStringLiteral("stop")));
        QStringList names = eventNames(session, mark);
        // Codex announces its session with the first prompt.
        names.removeAll(QStringLiteral("session-start"));
        EXPECT_EQ(names, (QStringList{"user-prompt-submit", "pre-tool-use", endEvent, "stop"}));
        EXPECT_EQ(session.record().state, SessionState::running);
        EXPECT_TRUE(trail.trail().contains(u"running_command"));
        EXPECT_EQ(trail.trail().last(), u"running");
    }

    // A prompt whose command the agent asks about first: the session waits at once, not with the
    // notification seconds later, and runs the command once the user allows it.
    void asksBeforeItsCommand(SessionRuntime& session, const QString& question, QByteArrayView allow) {
        SCOPED_TRACE("permission prompt");
        const qsizetype mark = session.events().size();
        prompt(session, QStringLiteral("please E2E-PROMPT"));
        ASSERT_TRUE(receives(session, mark, QStringLiteral("permission-request")));
        ASSERT_TRUE(reaches(session, SessionState::waitingForUser, 2000));
        EXPECT_FALSE(eventNames(session, mark).contains(u"notification"));
        ASSERT_TRUE(shows(session, question));
        answer(session, allow);
        ASSERT_TRUE(receives(session, mark, QStringLiteral("stop")));
        EXPECT_TRUE(eventNames(session, mark).contains(u"post-tool-use"));
        EXPECT_EQ(session.record().state, SessionState::running);
        EXPECT_TRUE(QFile::exists(rig.repositoryPath() + u"/e2e-file.txt"));
    }

    // Records the processes below the session's terminal child while it lives (see ProcessTreeRecorder).
    static std::unique_ptr<ProcessTreeRecorder> recorder(SessionRuntime& session, const QString& name) {
        return std::make_unique<ProcessTreeRecorder>(
            name, [view = QPointer(session.terminalView())] { return view ? view->processId() : pid_t(0); },
            CodexHookRunnerInstaller::scriptPath());
    }

    // A prompt whose command runs until it is stopped: the state stays while it runs, beyond the grace.
    void startsALongCommand(SessionRuntime& session, const QString& recordName) {
        const auto recording = recorder(session, recordName);
        const qsizetype mark = session.events().size();
        prompt(session, QStringLiteral("please E2E-LONG"));
        ASSERT_TRUE(receives(session, mark, QStringLiteral("pre-tool-use")));
        ASSERT_TRUE(reaches(session, SessionState::runningCommand));
        EXPECT_TRUE(holds(session, SessionState::runningCommand, 3000));
        EXPECT_TRUE(rig.state().shouldConfirmAppQuit());
    }

    const QByteArray claudeKey = "sk-ant-e2e-0000000000000000000000000000";
    FakeModelServer models;
    SessionTestRig rig;
};

TEST_F(RealAgents, ClaudeCode) {
    SessionRuntime* session = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(session);
    {
        // What the agent starts for itself is no command: the session runs, and only runs, until a prompt.
        SCOPED_TRACE("start");
        StateTrail trail(*session);
        const auto recording = recorder(*session, QStringLiteral("claude-start"));
        ASSERT_TRUE(claudeReady(*session));
        QTest::qWait(4000);
        EXPECT_FALSE(trail.trail().contains(u"running_command")) << trail.trail().join(u", ").toStdString();
    }
    EXPECT_EQ(session->record().state, SessionState::running);

    ASSERT_NO_FATAL_FAILURE(
        runsOneCommand(*session, QStringLiteral("E2E-ECHO"), QStringLiteral("post-tool-use")));
    const std::optional<QString> agentId = session->record().agentSessionId;
    ASSERT_TRUE(agentId);
    // A failing command ends through its own event.
    ASSERT_NO_FATAL_FAILURE(
        runsOneCommand(*session, QStringLiteral("E2E-FAIL"), QStringLiteral("post-tool-use-failure")));

    ASSERT_NO_FATAL_FAILURE(asksBeforeItsCommand(*session, QStringLiteral("Do you want to proceed?"), enter));

    {
        SCOPED_TRACE("interrupt");
        ASSERT_NO_FATAL_FAILURE(startsALongCommand(*session, QStringLiteral("claude-command")));
        const qsizetype before = session->events().size();
        press(*session, escape);
        EXPECT_TRUE(reaches(*session, SessionState::running, 10000));
        EXPECT_EQ(session->events().size(), before) << "Claude reported the interrupt after all";
        EXPECT_FALSE(rig.state().shouldConfirmAppQuit());
    }

    {
        SCOPED_TRACE("auto mode asks for a choice");
        press(*session, shiftTab);
        QTest::qWait(300);
        press(*session, shiftTab);
        QTest::qWait(300);
        press(*session, shiftTab);
        ASSERT_TRUE(shows(*session, QStringLiteral("auto mode on")));
        const qsizetype mark = session->events().size();
        prompt(*session, QStringLiteral("please E2E-RISK"));
        ASSERT_TRUE(receives(*session, mark, QStringLiteral("notification"), 30000));
        const HookEvent* notification = newestEvent(*session, QStringLiteral("notification"));
        ASSERT_TRUE(notification);
        EXPECT_EQ(notification->notificationType, u"agent_needs_input");
        EXPECT_TRUE(reaches(*session, SessionState::waitingForUser, 2000));
        answer(*session, escape);
        // Back to the manual mode.
        answer(*session, shiftTab);
        EXPECT_TRUE(shows(*session, QStringLiteral("manual mode on")));
    }

    {
        SCOPED_TRACE("resume after relaunch");
        rig.relaunch(true);
        ASSERT_EQ(rig.state().sessions().size(), 1);
        SessionRuntime& historical = *rig.state().sessions().first();
        ASSERT_TRUE(historical.isHistorical());
        EXPECT_EQ(historical.record().agentSessionId, agentId);
        rig.state().resume(historical);
        ASSERT_FALSE(historical.isHistorical());
        ASSERT_TRUE(claudeReady(historical));
        ASSERT_NO_FATAL_FAILURE(
            runsOneCommand(historical, QStringLiteral("E2E-ECHO"), QStringLiteral("post-tool-use")));
        // The agent went on with the conversation from before the relaunch.
        EXPECT_EQ(lastConversation().mid(0, 2), (QStringList{"E2E-ECHO", "E2E-FAIL"}));
        EXPECT_EQ(lastConversation().last(), u"E2E-ECHO");
    }
}

TEST_F(RealAgents, CodexCli) {
    SessionRuntime* session = rig.createSession(SessionKind::codexCLI);
    ASSERT_TRUE(session);
    StateTrail startTrail(*session);
    auto startRecording = recorder(*session, QStringLiteral("codex-start"));

    {
        SCOPED_TRACE("first run");
        ASSERT_TRUE(shows(*session, QStringLiteral("Trust this folder?"), 60000));
        answer(*session, enter);
        // Skipping this review would drop every hook of the session.
        ASSERT_TRUE(shows(*session, QStringLiteral("Trust all and continue")));
        answer(*session, down);
        ASSERT_TRUE(shows(*session, QStringLiteral("\u203a 2. Trust all and continue")));
        answer(*session, enter);
        ASSERT_TRUE(shows(*session, QStringLiteral("Ask Codex to do anything")));
        // Its own hook runner, which every hook starts in a session of its own, is no command.
        QTest::qWait(4000);
        startRecording.reset();
        EXPECT_FALSE(startTrail.trail().contains(u"running_command"))
            << startTrail.trail().join(u", ").toStdString();
    }

    ASSERT_NO_FATAL_FAILURE(
        runsOneCommand(*session, QStringLiteral("E2E-ECHO"), QStringLiteral("post-tool-use")));
    // Codex announces the session with its first prompt; the hooks run since they were trusted.
    EXPECT_EQ(eventNames(*session, 0).first(), u"session-start");
    const std::optional<QString> agentId = session->record().agentSessionId;
    ASSERT_TRUE(agentId);
    ASSERT_NO_FATAL_FAILURE(
        runsOneCommand(*session, QStringLiteral("E2E-FAIL"), QStringLiteral("post-tool-use")));

    ASSERT_NO_FATAL_FAILURE(asksBeforeItsCommand(*session, QStringLiteral("Yes, proceed"), "y"));

    {
        SCOPED_TRACE("interrupt");
        ASSERT_NO_FATAL_FAILURE(startsALongCommand(*session, QStringLiteral("codex-command")));
        // Esc ends the turn, yet Codex keeps the command running in a background terminal: so does the state.
        press(*session, escape);
        ASSERT_TRUE(shows(*session, QStringLiteral("background terminal running")));
        EXPECT_TRUE(holds(*session, SessionState::runningCommand, 3000));
        EXPECT_TRUE(rig.state().shouldConfirmAppQuit());
        prompt(*session, QStringLiteral("/stop"));
        EXPECT_TRUE(reaches(*session, SessionState::running, 10000));
        EXPECT_FALSE(rig.state().shouldConfirmAppQuit());
    }

    {
        SCOPED_TRACE("a command that outlives its turn");
        const qsizetype mark = session->events().size();
        prompt(*session, QStringLiteral("please E2E-BACKGROUND"));
        ASSERT_TRUE(receives(*session, mark, QStringLiteral("stop")));
        EXPECT_EQ(eventNames(*session, mark), (QStringList{"user-prompt-submit", "pre-tool-use", "stop"}));
        EXPECT_TRUE(reaches(*session, SessionState::runningCommand, 3000));
        // "sleep 6" ends by itself, with no hook.
        EXPECT_TRUE(reaches(*session, SessionState::running, 15000));
        EXPECT_EQ(eventNames(*session, mark).size(), 3);
    }

    {
        SCOPED_TRACE("resume after relaunch");
        rig.relaunch(true);
        ASSERT_EQ(rig.state().sessions().size(), 1);
        SessionRuntime& historical = *rig.state().sessions().first();
        EXPECT_EQ(historical.record().agentSessionId, agentId);
        rig.state().resume(historical);
        ASSERT_FALSE(historical.isHistorical());
        // Hooks stay trusted: no review on the second start.
        ASSERT_TRUE(shows(historical, QStringLiteral("Ask Codex to do anything"), 60000));
        EXPECT_FALSE(screenOf(historical).contains(u"Trust all and continue"));
        ASSERT_NO_FATAL_FAILURE(
            runsOneCommand(historical, QStringLiteral("E2E-ECHO"), QStringLiteral("post-tool-use")));
        EXPECT_TRUE(newestEvent(historical, QStringLiteral("session-start")));
        EXPECT_EQ(historical.record().agentSessionId, agentId);
        EXPECT_EQ(lastConversation().mid(0, 2), (QStringList{"E2E-ECHO", "E2E-FAIL"}));
    }
}
