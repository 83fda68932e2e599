// The whole road with real parts: the hook server, pseudo-terminals, the installed runner script and
// curl; only the agents are small scripts that act like them.

#include "support/HookPostClient.h"
#include "support/SessionTestRig.h"

#include "platform/FileUrl.h"
#include "platform/Uuid.h"
#include "terminal/KestrumTerminalView.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace kestrum;

namespace {

// Reads the hook URLs and the bearer header from its --settings file, as the agent does, and posts
// two hooks with curl; then names its window and fails with exit code 3.
const QByteArray fakeClaude = R"(settings=''
while [ $# -gt 0 ]; do
  if [ "$1" = --settings ]; then settings="$2"; fi
  shift
done
auth=$(grep -o 'Bearer [0-9a-f]*' "$settings" | head -n 1)
prompt=$(grep -o 'http://[^"]*/user-prompt-submit' "$settings" | head -n 1)
notify=$(grep -o 'http://[^"]*/notification' "$settings" | head -n 1)
post() {
  curl -s -o /dev/null --noproxy '*' -H "Authorization: $auth" -H 'Content-Type: application/json' \
    --data-binary "$2" "$1"
}
post "$prompt" "{\"session_id\":\"agent-e2e\",\"hook_event_name\":\"UserPromptSubmit\",\"cwd\":\"$PWD\",\"prompt\":\"fix it\"}"
post "$notify" '{"session_id":"agent-e2e","hook_event_name":"Notification","message":"Claude needs your permission to use Bash","notification_type":"permission_prompt"}'
printf '\033]0;Fake Claude at work\007'
exit 3)";

// Finds the runner in its hook overrides and pipes a permission request into it, as the agent does.
const QByteArray fakeCodex =
    R"(runner=$(printf '%s\n' "$@" | grep -o "/[^'\"]*kestrum-codex-hook" | head -n 1)
printf '%s' "{\"hook_event_name\":\"PermissionRequest\",\"session_id\":\"codex-e2e\",\"cwd\":\"$PWD\",\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"rm -rf build\"}}" | "$runner"
exec sleep 30)";

} // namespace

// A fake claude posts a user-prompt-submit hook, then a notification, sets its window title and
// exits with code 3; the session must run through running, waiting_for_user and error, keep both
// events, and drop its settings file once the process ends.
TEST(AppStateEndToEnd, AClaudeSessionReportsThroughItsSettingsFileAndEndsInError) {
    SessionTestRig rig;
    AppState& state = rig.state();
    rig.agents.writeTool(QStringLiteral("claude"), fakeClaude);
    CapturedLogLines log;

    SessionRuntime* session = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(session);
    StateTrail trail(*session);
    // The settings file must exist while the agent runs, because the script reads the hook URLs
    // and bearer header from it.
    const QString settings = urlPath(*session->configurationUrl());
    ASSERT_TRUE(QFile::exists(settings));

    ASSERT_TRUE(waitFor([&] { return session->record().state == SessionState::error; }));
    // running comes from the prompt, waiting_for_user from the permission notification, error from
    // the non-zero exit.
    EXPECT_EQ(trail.trail(), (QStringList{"running", "waiting_for_user", "error"}));

    // The notification, posted second, is at index 0, so events are listed newest first.
    ASSERT_EQ(session->events().size(), 2);
    EXPECT_EQ(session->events()[0].name, u"notification");
    EXPECT_EQ(session->events()[1].name, u"user-prompt-submit");
    EXPECT_EQ(session->events()[1].appSessionId, session->id());
    EXPECT_EQ(session->record().agentSessionId, u"agent-e2e");
    // The script posts $PWD as cwd, which must be the repository the session was started in.
    EXPECT_EQ(session->record().agentWorkingDirectory, fileUrl(rig.repositoryPath(), true));
    EXPECT_TRUE(waitFor([&] { return session->record().title == u"Fake Claude at work"; }));

    // The title set through the terminal escape is saved with the agent id in the stored document.
    const std::optional<AppStateDocument> saved = rig.harness.stateStore->load();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->sessions.size(), 1);
    EXPECT_EQ(saved->sessions.first().agentSessionId, u"agent-e2e");
    EXPECT_EQ(saved->sessions.first().title, u"Fake Claude at work");

    // 768 is 3 × 256: the script's exit code 3 in the high byte of a wait status.
    EXPECT_EQ(log.count(u"Terminal process terminated: session " + uuidText(session->id()) +
                        u", kind claude_code, exitCode 768"),
              1);
    EXPECT_GE(
        log.count(u"Terminal output received: session " + uuidText(session->id()) + u", kind claude_code"),
        1);
    EXPECT_EQ(log.count(QStringLiteral("Started processing hook event")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Finished processing hook event")), 2);
    // Once the process ends, the settings file and the configuration URL are both gone.
    EXPECT_FALSE(QFile::exists(settings));
    EXPECT_FALSE(session->configurationUrl());
    EXPECT_FALSE(state.statusMessage());

    // A request without the launch's token, or with another, is refused and changes nothing.
    const int saves = rig.harness.stateStore->saves;
    const QString path = u"/sessions/" + uuidText(session->id()) + u"/hooks/user-prompt-submit";
    const QByteArray forged = R"({"session_id":"forged","hook_event_name":"UserPromptSubmit"})";
    // Without an Authorization header the hook server answers 403.
    EXPECT_EQ(hookpost::post(*state.hookServerPort(), path, forged, std::nullopt), 403);
    // A well-formed token that is not this launch's token is refused the same way.
    EXPECT_EQ(hookpost::post(*state.hookServerPort(), path, forged, QString(64, u'0')), 403);
    // Gives the server time to act on the requests before checking that nothing changed.
    QTest::qWait(100);
    EXPECT_EQ(session->events().size(), 2);
    EXPECT_EQ(session->record().agentSessionId, u"agent-e2e");
    EXPECT_EQ(session->record().state, SessionState::error);
    EXPECT_EQ(rig.harness.stateStore->saves, saves);
}

// A fake codex takes the runner's path from its hook arguments, pipes a permission request into
// it, and then sleeps so the session stays alive for the quit and close checks.
TEST(AppStateEndToEnd, ACodexSessionReportsThroughTheInstalledRunner) {
    SessionTestRig rig;
    AppState& state = rig.state();
    rig.agents.writeTool(QStringLiteral("codex"), fakeCodex);

    SessionRuntime* session = rig.createSession(SessionKind::codexCLI);
    ASSERT_TRUE(session);
    // waitingForUser comes from the permission-request event sent through the runner.
    ASSERT_TRUE(waitFor([&] { return session->record().state == SessionState::waitingForUser; }));

    ASSERT_EQ(session->events().size(), 1);
    const HookEvent& event = session->events().first();
    EXPECT_EQ(event.name, u"permission-request");
    EXPECT_EQ(event.toolName, u"Bash");
    EXPECT_EQ(event.command, u"rm -rf build");
    EXPECT_EQ(session->record().agentSessionId, u"codex-e2e");
    const std::optional<AppStateDocument> saved = rig.harness.stateStore->load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sessions.first().agentSessionId, u"codex-e2e");

    // The question at quit: one session waits for its user, none runs a command.
    EXPECT_FALSE(state.shouldConfirmAppQuit());
    EXPECT_EQ(state.waitingForInputSessions(), QList<SessionRuntime*>{session});

    // The pid is read before closing, because closing removes the session and its view.
    const pid_t child = session->terminalView()->processId();
    state.closeSession(*session, true);
    EXPECT_TRUE(state.sessions().isEmpty());
    // The /proc entry vanishing shows that closing the session ended the agent's process.
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(child)); }));
}
