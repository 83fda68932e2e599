// Session states from what today's agents really send: their recorded hook payloads go through the real
// hook server, and fake agents start and end commands the way the agents do, each in a session of its own.

#include "support/HookPostClient.h"
#include "support/SessionTestRig.h"

#include "platform/Uuid.h"
#include "state/AgentCommandRule.h"
#include "terminal/KestrumTerminalView.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace kestrum;

namespace {

const QString fixtures = QStringLiteral(KESTRUM_TEST_FIXTURES "/agent-hooks");

QByteArray fixture(const QString& name) {
    QFile file(fixtures + u'/' + name + u".json");
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "no fixture " << name.toStdString();
    return file.readAll();
}

// Reads lines typed into its terminal, as an agent reads its user: "hook <segment> <fixture>" posts a
// recorded payload the agent's way, "run <name>" starts a long command in a session of its own (as both
// agents start their shell commands) and "end <name>" kills it, as an interrupt does.
QByteArray fakeAgent(const QByteArray& post, const QString& commandFolder) {
    return "fixtures='" + QFile::encodeName(fixtures) + "'\n" + "commands='" +
           QFile::encodeName(commandFolder) + "'\n" + post + R"sh(
while read -r action first second; do
  case $action in
    hook) post "$first" "$second" ;;
    run) setsid -w sh -c 'echo $$ > "$1"; exec sleep 60' sh "$commands/$first" & ;;
    end) kill "$(cat "$commands/$first")" ;;
  esac
done)sh";
}

// Posts to the URL of the segment that its --settings file names, with the file's bearer header.
const QByteArray claudePost = R"(settings=''
while [ $# -gt 0 ]; do
  if [ "$1" = --settings ]; then settings="$2"; fi
  shift
done
auth=$(grep -o 'Bearer [0-9a-f]*' "$settings" | head -n 1)
post() {
  url=$(grep -o "http://[^\"]*/hooks/$1\"" "$settings" | head -n 1 | tr -d '"')
  curl -s -o /dev/null --noproxy '*' -H "Authorization: $auth" -H 'Content-Type: application/json' \
    --data-binary @"$fixtures/$2.json" "$url"
})";

// Pipes the payload into the runner that its hook overrides name.
const QByteArray codexPost =
    R"(runner=$(printf '%s\n' "$@" | grep -o "/[^'\"]*kestrum-codex-hook" | head -n 1)
post() {
  "$runner" < "$fixtures/$2.json"
})";

} // namespace

class AppStateAgentStates : public ::testing::Test {
protected:
    SessionTestRig rig;
    AppState& state = rig.state();

    // Types one line into the session's terminal, as its user would.
    static void type(SessionRuntime& session, const QByteArray& line) {
        session.terminalView()->send(QByteArray(line + '\n'));
    }
    static bool reaches(SessionRuntime& session, SessionState expected, int timeoutMs = 5000) {
        return waitFor([&] { return session.record().state == expected; }, timeoutMs);
    }
    // Holds the state for the given time, across polls.
    static bool holds(SessionRuntime& session, SessionState expected, int milliseconds) {
        return !waitFor([&] { return session.record().state != expected; }, milliseconds);
    }
};

TEST_F(AppStateAgentStates, RecordedPayloadsMoveTheStateAsTheAgentsMeanThem) {
    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    SessionRuntime* codex = rig.createSession(SessionKind::codexCLI);
    ASSERT_TRUE(claude && codex);
    using S = SessionState;
    struct Case {
        SessionRuntime* session;
        const char* segment;
        const char* fixture;
        S before;
        S after;
        const char* eventName;
    };
    const Case cases[] = {
        {claude, "user-prompt-submit", "claude-user-prompt-submit", S::waitingForUser, S::running,
         "user-prompt-submit"},
        {claude, "pre-tool-use", "claude-pre-tool-use", S::running, S::runningCommand, "pre-tool-use"},
        // The prompt shows at once, seconds before the notification about it.
        {claude, "permission-request", "claude-permission-request", S::runningCommand, S::waitingForUser,
         "permission-request"},
        {claude, "permission-request", "claude-permission-request-question", S::running, S::waitingForUser,
         "permission-request"},
        {claude, "post-tool-use", "claude-post-tool-use", S::runningCommand, S::running, "post-tool-use"},
        // A failed command ends the command like any other.
        {claude, "post-tool-use-failure", "claude-post-tool-use-failure", S::runningCommand, S::running,
         "post-tool-use-failure"},
        {claude, "notification", "claude-notification-permission-prompt", S::running, S::waitingForUser,
         "notification"},
        // "… needs your choice" names no attention phrase; its type asks for the user.
        {claude, "notification", "claude-notification-agent-needs-input", S::running, S::waitingForUser,
         "notification"},
        {claude, "stop", "claude-stop", S::runningCommand, S::running, "stop"},
        {codex, "codex", "codex-session-start", S::starting, S::running, "session-start"},
        {codex, "codex", "codex-user-prompt-submit", S::waitingForUser, S::running, "user-prompt-submit"},
        {codex, "codex", "codex-pre-tool-use", S::running, S::runningCommand, "pre-tool-use"},
        {codex, "codex", "codex-permission-request", S::runningCommand, S::waitingForUser,
         "permission-request"},
        {codex, "codex", "codex-post-tool-use", S::runningCommand, S::running, "post-tool-use"},
        {codex, "codex", "codex-stop", S::runningCommand, S::running, "stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        c.session->setState(c.before);
        const qsizetype events = c.session->events().size();
        const QString path =
            u"/sessions/" + uuidText(c.session->id()) + u"/hooks/" + QLatin1String(c.segment);
        ASSERT_EQ(hookpost::post(*state.hookServerPort(), path, fixture(QLatin1String(c.fixture)),
                                 state.hookToken()),
                  200);
        ASSERT_TRUE(waitFor([&] { return c.session->events().size() == events + 1; }));
        EXPECT_EQ(c.session->events().first().name, QLatin1String(c.eventName));
        EXPECT_EQ(sessionStateText(c.session->record().state), sessionStateText(c.after));
    }
}

TEST_F(AppStateAgentStates, AFailedClaudeCommandRefreshesGitLikeASuccessfulOne) {
    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(claude);
    WorkspaceRuntime& workspace = rig.workspace();
    ASSERT_TRUE(waitFor([&] { return workspace.git().lastUpdated.has_value(); }));
    const std::optional<QDateTime> before = workspace.git().lastUpdated;
    QTest::qWait(20);
    const QString path = u"/sessions/" + uuidText(claude->id()) + u"/hooks/post-tool-use-failure";
    ASSERT_EQ(hookpost::post(*state.hookServerPort(), path,
                             fixture(QStringLiteral("claude-post-tool-use-failure")), state.hookToken()),
              200);
    EXPECT_TRUE(waitFor([&] { return workspace.git().lastUpdated != before; }));
}

TEST_F(AppStateAgentStates, AClaudeCommandApprovedThenInterruptedEndsWithoutAnyHook) {
    rig.agents.writeTool(QStringLiteral("claude"), fakeAgent(claudePost, rig.agents.path(QString())));
    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(claude);

    type(*claude, "hook user-prompt-submit claude-user-prompt-submit");
    type(*claude, "hook pre-tool-use claude-pre-tool-use");
    type(*claude, "hook permission-request claude-permission-request");
    ASSERT_TRUE(reaches(*claude, SessionState::waitingForUser));
    // The user allows it: the command starts and no hook says so.
    type(*claude, "run command");
    ASSERT_TRUE(reaches(*claude, SessionState::runningCommand));
    EXPECT_TRUE(holds(*claude, SessionState::runningCommand, 3000));
    EXPECT_TRUE(state.shouldConfirmAppQuit());

    // Esc kills the command; Claude sends nothing.
    const qsizetype events = claude->events().size();
    type(*claude, "end command");
    EXPECT_TRUE(reaches(*claude, SessionState::running));
    EXPECT_EQ(claude->events().size(), events);
    EXPECT_FALSE(state.shouldConfirmAppQuit());
}

TEST_F(AppStateAgentStates, AnAnnouncedCommandThatNeverStartsEndsAfterTheGrace) {
    rig.agents.writeTool(QStringLiteral("claude"), fakeAgent(claudePost, rig.agents.path(QString())));
    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(claude);
    type(*claude, "hook pre-tool-use claude-pre-tool-use");
    ASSERT_TRUE(reaches(*claude, SessionState::runningCommand));
    const auto since = claude->stateSetAt();
    ASSERT_TRUE(reaches(*claude, SessionState::running));
    EXPECT_GE(std::chrono::steady_clock::now() - since, AgentCommandRule::startGrace);
}

TEST_F(AppStateAgentStates, ACodexCommandThatOutlivesItsTurnKeepsTheSessionRunningACommand) {
    rig.agents.writeTool(QStringLiteral("codex"), fakeAgent(codexPost, rig.agents.path(QString())));
    SessionRuntime* codex = rig.createSession(SessionKind::codexCLI);
    ASSERT_TRUE(codex);

    type(*codex, "hook codex codex-pre-tool-use");
    type(*codex, "run background");
    ASSERT_TRUE(reaches(*codex, SessionState::runningCommand));
    // The turn ends while the command goes on in a background terminal.
    type(*codex, "hook codex codex-stop");
    ASSERT_TRUE(waitFor([&] { return codex->events().size() == 2; }));
    EXPECT_TRUE(reaches(*codex, SessionState::runningCommand));
    EXPECT_TRUE(holds(*codex, SessionState::runningCommand, 2500));

    // A question while it runs is a question: the old command does not hide it.
    type(*codex, "hook codex codex-permission-request");
    ASSERT_TRUE(reaches(*codex, SessionState::waitingForUser));
    EXPECT_TRUE(holds(*codex, SessionState::waitingForUser, 2500));
    // Answered: the asked-for command starts.
    type(*codex, "run asked");
    EXPECT_TRUE(reaches(*codex, SessionState::runningCommand));

    type(*codex, "end asked");
    type(*codex, "end background");
    EXPECT_TRUE(reaches(*codex, SessionState::running, 6000));
}
