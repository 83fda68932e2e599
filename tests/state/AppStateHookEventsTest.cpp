/*
 * Tests how AppState routes recorded hook events to sessions, moves session state, saves agent
 * fields, and uses HookEventRules to decide git and pull-request refreshes and to discover
 * repositories that an agent touches outside the workspace. Helpers build events with a fresh id
 * and the current time, and received() checks the first event a session lists. Each fixture owns a
 * SessionTestRig whose counting state store lets a test compare save counts before and after
 * record(). Discovery tests add a second repository and a symbolic link to it, then check the
 * observed-repository list, its stored record and its git readings.
 */
#include "support/SessionTestRig.h"

#include "platform/FileUrl.h"
#include "state/HookEventRules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace kestrum;

namespace {

// Each event gets a fresh id, so received() can tell one event from any other sent to the same
// session.
HookEvent hookEvent(const QString& name) {
    HookEvent event;
    event.id = QUuid::createUuid();
    event.name = name;
    event.timestamp = QDateTime::currentDateTimeUtc();
    return event;
}

// The cwd, when given, is stored as a file URL; without it the event carries no folder, which some
// discovery cases use.
HookEvent bashEvent(const QString& name, const QString& command,
                    const std::optional<QString>& cwd = std::nullopt) {
    HookEvent event = hookEvent(name);
    event.toolName = QStringLiteral("Bash");
    event.command = command;
    if (cwd)
        event.cwd = fileUrl(*cwd, true);
    return event;
}

// Only the first listed event counts, so a session that got this event earlier but has since
// received another no longer matches.
bool received(const SessionRuntime& session, const HookEvent& event) {
    return !session.events().isEmpty() && session.events().first().id == event.id;
}

// States are compared as text so a failing expectation prints a readable name instead of an enum
// value.
QString stateName(SessionState state) {
    return sessionStateText(state);
}

} // namespace

class AppStateHookEvents : public ::testing::Test {
protected:
    SessionTestRig rig;
    AppState& state = rig.state();
};

// The table shows the routing order: a known app id wins even over a matching agent id; an unknown
// app id falls back to the agent id; with no known id the event goes to the selected session.
TEST_F(AppStateHookEvents, EventsFindTheirSessionByAppIdThenAgentIdThenSelection) {
    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    SessionRuntime* codex = rig.createSession(SessionKind::codexCLI);
    SessionRuntime* terminal = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(claude && codex && terminal);
    HookEvent naming = hookEvent(QStringLiteral("session-start"));
    naming.appSessionId = claude->id();
    naming.sessionId = QStringLiteral("agent-a");
    state.record(naming);
    ASSERT_EQ(claude->record().agentSessionId, u"agent-a");
    // The selected session, the terminal here, is the fallback target for events matching no id.
    ASSERT_EQ(state.selectedSessionId(), terminal->id());

    struct Case {
        const char* label;
        std::optional<QUuid> appSessionId;
        std::optional<QString> agentSessionId;
        SessionRuntime* expected;
    };
    // A fresh id matches no session, so these cases test the fallback past the app id.
    const QUuid unknown = QUuid::createUuid();
    const Case cases[] = {
        {"app id", codex->id(), std::nullopt, codex},
        {"app id wins over agent id", codex->id(), QStringLiteral("agent-a"), codex},
        {"unknown app id, agent id", unknown, QStringLiteral("agent-a"), claude},
        {"agent id alone", std::nullopt, QStringLiteral("agent-a"), claude},
        {"agent id of nobody", std::nullopt, QStringLiteral("agent-z"), terminal},
        {"no ids", std::nullopt, std::nullopt, terminal},
        {"unknown app id", unknown, std::nullopt, terminal},
    };
    for (const Case& c : cases) {
        HookEvent event = hookEvent(QStringLiteral("codex"));
        event.appSessionId = c.appSessionId;
        event.sessionId = c.agentSessionId;
        state.record(event);
        // Each event must land in exactly one session: the expected one, checked here, and none of
        // the others, checked below.
        EXPECT_TRUE(received(*c.expected, event)) << c.label;
        for (SessionRuntime* other : {claude, codex, terminal}) {
            if (other != c.expected) {
                EXPECT_FALSE(received(*other, event)) << c.label;
            }
        }
    }
    // The agent id "agent-z" sent to the selected terminal session is now that session's own.
    EXPECT_EQ(terminal->record().agentSessionId, u"agent-z");
}

// With no selected session and an agent id that no session owns, record() keeps nothing, saves
// nothing, and logs a drop line between the usual start and finish lines.
TEST_F(AppStateHookEvents, AnEventWithoutTargetIsDroppedWithTwoLogLinesAround) {
    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(claude);
    // Another workspace without sessions takes the selection.
    rig.harness.registerFolder(rig.harness.makeRepository(QStringLiteral("repos/empty")).path());
    // Registering the empty workspace must have cleared the selection; otherwise the event would
    // go to the selected session instead of being dropped.
    ASSERT_FALSE(state.selectedSessionId());
    // Counter taken before the event, so any save the drop caused would show as a difference.
    const int saves = rig.harness.stateStore->saves;

    CapturedLogLines log;
    HookEvent event = hookEvent(QStringLiteral("stop"));
    event.sessionId = QStringLiteral("agent-unknown");
    state.record(event);

    EXPECT_TRUE(claude->events().isEmpty());
    EXPECT_EQ(claude->record().agentSessionId, std::nullopt);
    EXPECT_EQ(rig.harness.stateStore->saves, saves);
    // Only lines of the hooks logging category are compared, so log lines from other parts do not
    // disturb the exact list.
    const QStringList lines = log.lines().filter(QStringLiteral("app.kestrum.hooks"));
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("app.kestrum.hooks: Started processing hook event: stop"),
                         QStringLiteral("app.kestrum.hooks: Dropped hook event without target session: stop"),
                         QStringLiteral("app.kestrum.hooks: Finished processing hook event: stop")}));
}

// Each case forces a start state, records one event by app id and checks the new state. The table
// shows that a notification moves to waitingForUser only with the permission message and not for
// idle_prompt; a terminal session ignores pre-tool-use yet goes to running on stop; and a running
// background task keeps post-tool-use in runningCommand and even moves a running session to
// runningCommand on stop.
TEST_F(AppStateHookEvents, EventNamesMoveTheSessionStateByKindAttentionAndBackgroundTask) {
    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    SessionRuntime* codex = rig.createSession(SessionKind::codexCLI);
    SessionRuntime* terminal = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(claude && codex && terminal);
    const QString permission = QStringLiteral("Claude needs your permission to use Bash");

    struct Case {
        const char* name;
        SessionRuntime* session;
        std::optional<QString> message;
        std::optional<QString> notificationType;
        bool background;
        SessionState before;
        SessionState after;
    };
    using S = SessionState;
    const Case cases[] = {
        {"notification", claude, permission, std::nullopt, false, S::running, S::waitingForUser},
        {"notification", claude, permission, QStringLiteral("idle_prompt"), false, S::running, S::running},
        {"notification", codex, QStringLiteral("Task finished"), std::nullopt, false, S::runningCommand,
         S::runningCommand},
        {"notification", claude, std::nullopt, std::nullopt, false, S::running, S::running},
        {"session-start", codex, std::nullopt, std::nullopt, false, S::stopped, S::running},
        {"user-prompt-submit", claude, std::nullopt, std::nullopt, false, S::stopped, S::running},
        {"user-prompt-submit", claude, std::nullopt, std::nullopt, false, S::running, S::running},
        {"permission-request", codex, std::nullopt, std::nullopt, false, S::running, S::waitingForUser},
        {"pre-tool-use", claude, std::nullopt, std::nullopt, false, S::running, S::runningCommand},
        {"pre-tool-use", codex, std::nullopt, std::nullopt, false, S::error, S::runningCommand},
        {"pre-tool-use", terminal, std::nullopt, std::nullopt, false, S::waitingForUser, S::waitingForUser},
        {"post-tool-use", claude, std::nullopt, std::nullopt, true, S::runningCommand, S::runningCommand},
        {"post-tool-use", claude, std::nullopt, std::nullopt, false, S::runningCommand, S::running},
        {"post-tool-use-failure", claude, std::nullopt, std::nullopt, false, S::runningCommand, S::running},
        {"stop", codex, std::nullopt, std::nullopt, true, S::running, S::runningCommand},
        {"stop", codex, std::nullopt, std::nullopt, false, S::runningCommand, S::running},
        {"stop", terminal, std::nullopt, std::nullopt, false, S::waitingForUser, S::running},
        {"codex", codex, std::nullopt, std::nullopt, true, S::waitingForUser, S::waitingForUser},
        {"subagent-stop", claude, std::nullopt, std::nullopt, false, S::runningCommand, S::runningCommand},
    };
    // An hour in the past, so lastActivityAt equal to it proves the event's own timestamp is used,
    // not the time of recording.
    const QDateTime earlier = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const Case& c : cases) {
        // The state is set again for each case, so no case depends on where the one before left
        // the session.
        c.session->setState(c.before);
        HookEvent event = hookEvent(QString::fromLatin1(c.name));
        event.appSessionId = c.session->id();
        event.notificationMessage = c.message;
        event.notificationType = c.notificationType;
        event.hasRunningBackgroundTask = c.background;
        event.timestamp = earlier;
        state.record(event);
        EXPECT_EQ(stateName(c.session->record().state), stateName(c.after))
            << c.name << " for " << sessionKindText(c.session->record().kind).toStdString() << " from "
            << stateName(c.before).toStdString();
        // Every case, including ones that leave the state unchanged, must move lastActivityAt to
        // the event time.
        EXPECT_EQ(c.session->lastActivityAt(), earlier) << c.name;
    }
}

// The steps show that a new agent id saves once, the same id or an empty one saves nothing, a new
// folder and transcript together save once, and repeating known values saves nothing.
TEST_F(AppStateHookEvents, OnlyChangedAgentFieldsAreSaved) {
    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(claude);
    CountingStateStore& store = *rig.harness.stateStore;
    const QUrl transcript = fileUrl(rig.harness.sandbox().home() + u"/t.jsonl");

    struct Step {
        const char* label;
        std::optional<QString> agentId;
        std::optional<QString> cwd;
        std::optional<QUrl> transcript;
        int saves;
    };
    const Step steps[] = {
        {"new agent id", QStringLiteral("agent-1"), std::nullopt, std::nullopt, 1},
        {"same agent id", QStringLiteral("agent-1"), std::nullopt, std::nullopt, 0},
        {"empty agent id", QString(), std::nullopt, std::nullopt, 0},
        {"new folder and transcript", std::nullopt, rig.repositoryPath(), transcript, 1},
        {"same folder and transcript", QStringLiteral("agent-1"), rig.repositoryPath(), transcript, 0},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const Step& step : steps) {
        const int before = store.saves;
        HookEvent event = hookEvent(QStringLiteral("user-prompt-submit"));
        event.appSessionId = claude->id();
        event.sessionId = step.agentId;
        if (step.cwd)
            event.cwd = fileUrl(*step.cwd, true);
        event.transcriptPath = step.transcript;
        claude->setState(SessionState::waitingForUser); // a state change alone saves nothing
        state.record(event);
        // The difference counts only saves caused by this one step's event.
        EXPECT_EQ(store.saves - before, step.saves) << step.label;
    }
    // The stored document still has agent-1, so the empty agent id step neither saved nor replaced
    // it.
    const std::optional<AppStateDocument> saved = store.load();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->sessions.size(), 1);
    EXPECT_EQ(saved->sessions.first().agentSessionId, u"agent-1");
    EXPECT_EQ(saved->sessions.first().agentTranscriptPath, transcript);
    EXPECT_EQ(saved->sessions.first().agentWorkingDirectory, fileUrl(rig.repositoryPath(), true));
}

// The cases show splitting at ASCII white space, Unicode spaces such as em space and no-break
// space, and at ; | & ( ), with empty pieces dropped; quotes, backslashes and < > do not split, so
// 'git push' stays as the two words 'git and push' with the quotes attached.
TEST(HookEventRules, ShellWordsSplitAtWhiteSpaceAndOperatorsOnly) {
    struct Case {
        QString command;
        QStringList words;
    };
    const Case cases[] = {
        {QStringLiteral("git push origin main"), {"git", "push", "origin", "main"}},
        {QStringLiteral("  a;b|c&d(e)f  "), {"a", "b", "c", "d", "e", "f"}},
        {QStringLiteral("make\ngit\tpush\r\n"), {"make", "git", "push"}},
        {QStringLiteral("git\u2003push\u00a0x"), {"git", "push", "x"}},
        {QStringLiteral("echo 'git push'>out <in"), {"echo", "'git", "push'>out", "<in"}},
        {QStringLiteral("a\\ b \"c d\""), {"a\\", "b", "\"c", "d\""}},
        {QStringLiteral(" ;;&& "), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HookEventRules::shellCommandTokens(c.command), c.words) << c.command.toStdString();
}

// Git refresh follows only post-tool-use and post-tool-use-failure with tool Bash or no tool,
// compared case-sensitively, so bash does not count. Pull-request refresh further needs a whole
// token git or gh, bare or after a path, with git directly followed by push: git -C app push,
// legit and a quoted gh do not count.
TEST(HookEventRules, RefreshFollowsBashCommandsThatPushOrCallGh) {
    struct Case {
        const char* name;
        std::optional<QString> tool;
        std::optional<QString> command;
        bool git;
        bool pullRequests;
    };
    const std::optional<QString> bash = QStringLiteral("Bash");
    const Case cases[] = {
        {"post-tool-use", bash, QStringLiteral("git push origin main"), true, true},
        {"post-tool-use", bash, QStringLiteral("/usr/local/bin/git push"), true, true},
        {"post-tool-use", bash, QStringLiteral("gh pr create --fill"), true, true},
        {"post-tool-use", bash, QStringLiteral("make && git push"), true, true},
        {"post-tool-use", bash, QStringLiteral("(cd app;git push)"), true, true},
        {"post-tool-use", bash, QStringLiteral("git -C app push"), true, false},
        {"post-tool-use", bash, QStringLiteral("git commit -m push"), true, false},
        {"post-tool-use", bash, QStringLiteral("ls"), true, false},
        {"post-tool-use", bash, QStringLiteral("make\ngit push"), true, true},
        {"post-tool-use", bash, QStringLiteral("echo 'git push'"), true, false},
        {"post-tool-use", bash, QStringLiteral("\"gh\" pr view"), true, false},
        {"post-tool-use", bash, QStringLiteral("/opt/homebrew/bin/gh pr view"), true, true},
        {"post-tool-use", bash, QStringLiteral("legit push; ghost"), true, false},
        {"post-tool-use", bash, std::nullopt, true, false},
        {"post-tool-use", std::nullopt, QStringLiteral("git push"), true, true},
        {"post-tool-use", QStringLiteral("Edit"), QStringLiteral("git push"), false, false},
        {"post-tool-use", QStringLiteral("bash"), QStringLiteral("git push"), false, false},
        {"post-tool-use-failure", bash, QStringLiteral("git push origin main"), true, true},
        {"post-tool-use-failure", QStringLiteral("Edit"), QStringLiteral("git push"), false, false},
        {"pre-tool-use", bash, QStringLiteral("git push"), false, false},
        {"stop", std::nullopt, QStringLiteral("gh pr create"), false, false},
    };
    for (const Case& c : cases) {
        HookEvent event = hookEvent(QString::fromLatin1(c.name));
        event.toolName = c.tool;
        event.command = c.command;
        const std::string label =
            std::string(c.name) + " " + c.command.value_or(QStringLiteral("-")).toStdString();
        EXPECT_EQ(HookEventRules::shouldRefreshGitAfterEvent(event), c.git) << label;
        EXPECT_EQ(HookEventRules::shouldRefreshPullRequestsAfterEvent(event), c.pullRequests) << label;
    }
}

// A fake gh logs each run; an Edit event refreshes nothing, a Bash ls refreshes git only, and a
// Bash command with git push refreshes git and causes exactly one gh run.
TEST_F(AppStateHookEvents, BashEventsRefreshGitAndPushesRefreshPullRequests) {
    SessionRuntime* codex = rig.createSession(SessionKind::codexCLI);
    ASSERT_TRUE(codex);
    FakeGhCommand& gh = rig.harness.gh();
    // Each run appends one line to the runs file, so the run count is the number of lines, and
    // zero before the file exists.
    gh.setScript("echo run >> \"$fake/runs\"; echo '[]'; exit 1");
    auto ghRuns = [&] {
        QFile file(gh.scratchPath(QStringLiteral("runs")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    WorkspaceRuntime& workspace = rig.workspace();
    ASSERT_TRUE(waitFor([&] { return workspace.git().branch == u"main"; }));
    // Let the readings that monitoring started settle.
    qsizetype settled = -1;
    // Waits until two readings taken 150 ms apart agree, so gh runs started by monitoring are
    // counted in the baseline and not charged to the events below.
    ASSERT_TRUE(waitFor([&] {
        const qsizetype now = ghRuns();
        const bool same = now == settled;
        settled = now;
        QTest::qWait(150);
        return same;
    }));
    // Baseline time of the last git reading; a later change shows an event asked for a new
    // reading.
    std::optional<QDateTime> gitRead = workspace.git().lastUpdated;

    auto send = [&](HookEvent event) {
        event.appSessionId = codex->id();
        state.record(event);
    };
    HookEvent edit = bashEvent(QStringLiteral("post-tool-use"), QStringLiteral("git push"));
    edit.toolName = QStringLiteral("Edit");
    send(edit);
    // A fixed wait is needed here because the check is that nothing changes, which waitFor cannot
    // prove.
    QTest::qWait(200);
    EXPECT_EQ(workspace.git().lastUpdated, gitRead);

    send(bashEvent(QStringLiteral("post-tool-use"), QStringLiteral("ls")));
    EXPECT_TRUE(waitFor([&] { return workspace.git().lastUpdated != gitRead; }));
    gitRead = workspace.git().lastUpdated;

    send(bashEvent(QStringLiteral("post-tool-use"), QStringLiteral("make && git push")));
    EXPECT_TRUE(waitFor([&] { return workspace.git().lastUpdated != gitRead; }));
    // Exactly one run above the baseline: the push asked for one pull-request reading.
    EXPECT_TRUE(waitFor([&] { return ghRuns() == settled + 1; }));
    QTest::qWait(200);
    EXPECT_EQ(ghRuns(), settled + 1); // "ls" and the Edit tool asked for no pull-request reading
}

// Adds a second repository beta and a symbolic link to it, creates a claude session, and records
// its first folder so later saves come only from discoveries.
class AppStateDiscovery : public AppStateHookEvents {
protected:
    void SetUp() override {
        beta = rig.harness.makeRepository(QStringLiteral("repos/beta")).path();
        QDir().mkpath(rig.harness.sandbox().path(QStringLiteral("links")));
        betaLink = rig.harness.sandbox().path(QStringLiteral("links/beta-link"));
        // The link lets tests reach beta through another path, which must resolve to the same
        // repository.
        ASSERT_TRUE(QFile::link(beta, betaLink));
        session = rig.createSession(SessionKind::claudeCode);
        ASSERT_TRUE(session);
        // The workspace's own root comes from its git reading.
        ASSERT_TRUE(waitFor([&] { return !rig.workspace().git().repoRoot.isEmpty(); }));
        // The agent's folder is stored once here, so that later events save only for discoveries.
        HookEvent start = hookEvent(QStringLiteral("session-start"));
        start.cwd = fileUrl(rig.repositoryPath(), true);
        send(start);
    }

    // Every event is routed by the fixture session's app id.
    void send(HookEvent event) {
        event.appSessionId = session->id();
        state.record(event);
    }

    QList<ObservedRepositoryRuntime*> observed() { return rig.workspace().observedRepositories(); }

    QString beta;
    QString betaLink;
    SessionRuntime* session = nullptr;
};

// A relative -C path resolved against the event's cwd and a cd through the link both lead to beta;
// they must yield one observed repository and one save.
TEST_F(AppStateDiscovery, TwoQuickEventsThroughALinkAddOneRepositoryAndOneSave) {
    const int saves = rig.harness.stateStore->saves;
    const QString ws = rig.repositoryPath();
    send(bashEvent(QStringLiteral("pre-tool-use"), QStringLiteral("git -C ../beta status"), ws));
    send(bashEvent(QStringLiteral("post-tool-use"), u"cd " + betaLink + u" && git log", ws));
    ASSERT_TRUE(waitFor([&] { return observed().size() == 1; }));
    // Extra wait so a late second repository or a second save would be seen before the checks.
    QTest::qWait(300);

    ASSERT_EQ(observed().size(), 1);
    ObservedRepositoryRuntime* repository = observed().first();
    // The root is beta's real path, not the link's path that the second command used.
    EXPECT_EQ(repository->record().root, fileUrl(beta, true));
    EXPECT_FALSE(repository->record().isHidden);
    EXPECT_EQ(rig.harness.stateStore->saves - saves, 1);
    const std::optional<AppStateDocument> saved = rig.harness.stateStore->load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->observedRepositories.size(), 1);
    // Monitored once discovered.
    EXPECT_TRUE(waitFor([&] { return repository->git().branch == u"main"; }));
}

// Paths inside the workspace, paths of non-Bash tools, stop events and missing folders must add no
// repository and cause no save.
TEST_F(AppStateDiscovery, CommandsInsideTheWorkspaceOrOfOtherToolsAddNothing) {
    const int saves = rig.harness.stateStore->saves;
    const QString ws = rig.repositoryPath();
    send(bashEvent(QStringLiteral("post-tool-use"), QStringLiteral("cat ./README.md && ls /"), ws));
    send(bashEvent(QStringLiteral("pre-tool-use"), u"git -C " + ws + u"/. status"));
    HookEvent edit = bashEvent(QStringLiteral("post-tool-use"), u"cat " + beta + u"/README.md", ws);
    edit.toolName = QStringLiteral("Edit");
    send(edit);
    send(bashEvent(QStringLiteral("stop"), u"cd " + beta, ws));
    send(bashEvent(QStringLiteral("pre-tool-use"), QStringLiteral("ls ../missing/folder"), ws));
    // A fixed wait, because the check is that no discovery or save happens.
    QTest::qWait(400);
    EXPECT_TRUE(observed().isEmpty());
    EXPECT_EQ(rig.harness.stateStore->saves, saves);
}

// After hiding, a new touch through the link only moves lastObservedAt to the event time; the
// repository stays hidden, gets no new git reading and causes no save.
TEST_F(AppStateDiscovery, AHiddenRepositoryTouchedAgainStaysHiddenUnmonitoredAndUnsaved) {
    const QString ws = rig.repositoryPath();
    send(bashEvent(QStringLiteral("pre-tool-use"), QStringLiteral("git -C ../beta status"), ws));
    ASSERT_TRUE(waitFor([&] { return observed().size() == 1; }));
    ObservedRepositoryRuntime* repository = observed().first();
    // The first git reading must exist, so the later check can show that no further reading
    // happened.
    ASSERT_TRUE(waitFor([&] { return repository->git().lastUpdated.has_value(); }));
    state.hideObservedRepository(*repository);
    const QDateTime firstSeen = repository->record().lastObservedAt;
    const std::optional<QDateTime> gitRead = repository->git().lastUpdated;
    const int saves = rig.harness.stateStore->saves;

    HookEvent again = bashEvent(QStringLiteral("post-tool-use"), u"ls " + betaLink + u"/", ws);
    // One minute after the first sighting, so the update of lastObservedAt is visible as a
    // distinct value.
    again.timestamp = firstSeen.addSecs(60);
    send(again);
    ASSERT_TRUE(waitFor([&] { return repository->record().lastObservedAt == again.timestamp; }));
    QTest::qWait(300);

    EXPECT_EQ(observed().size(), 1);
    EXPECT_TRUE(repository->record().isHidden);
    EXPECT_EQ(repository->git().lastUpdated, gitRead);
    EXPECT_EQ(rig.harness.stateStore->saves, saves);
}
