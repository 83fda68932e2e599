/*
 * Exercises AppState's hook server through the test harness: plain starts, restarts that rebind
 * the port they had, retries while another program holds that port, and how each outcome shows in
 * the status message and log. Starting and restarting both finish later, so each test polls with
 * waitFor instead of reading the state right after the call. CapturedLogLines counts log lines,
 * which is how the tests tell one listener from several and count the retry attempts. The hook
 * token is read once and posted back to show that the listener answers.
 */
#include "support/AppStateTestSupport.h"
#include "support/HookPostClient.h"
#include "support/SessionTestRig.h"

#include "platform/Uuid.h"
#include "services/stores/AppSettingsStore.h"

#include <QDir>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

using namespace kestrum;
using hookpost::PortHolder;

namespace {

// The tests never read the port straight after startHookServer; they poll until the state reports
// one.
bool waitForPort(AppState& state) {
    return waitFor([&] { return state.hookServerPort().has_value(); });
}

// A restart is over once the flag drops, whether it bound a port or gave up after its attempts.
bool waitForRestartEnd(AppState& state) {
    return waitFor([&] { return !state.isRestartingHookServer(); });
}

// The log prefix of one failed attempt, ending at the colon so the reason after it need not match;
// attempt 3 on port 50000 gives "Hook server restart attempt 3 failed on port 50000: ".
QString restartFailure(int attempt, quint16 port) {
    return QStringLiteral("Hook server restart attempt %1 failed on port %2: ").arg(attempt).arg(port);
}

} // namespace

TEST(AppStateHookServer, PlainStartsShareOneListener) {
    AppStateHarness harness;
    AppState& state = harness.state();
    CapturedLogLines log;

    // Two windows' start-up tasks at once, then a third once listening.
    state.startHookServer();
    state.startHookServer();
    ASSERT_TRUE(waitForPort(state));
    const quint16 port = *state.hookServerPort();
    state.startHookServer();
    // Gives a stray second listener time to log its start before the lines are counted.
    QTest::qWait(50);

    // One start line for three calls: the calls after the first bind no new listener.
    EXPECT_EQ(log.count(QStringLiteral("Hook server started on port")), 1);
    EXPECT_EQ(state.hookServerPort(), port);
    EXPECT_EQ(state.hookServerRestartPort(), std::nullopt);
    EXPECT_FALSE(state.statusMessage());
    // A 200 for session "x" shows the listener accepts the state's token even for a session it
    // does not know.
    EXPECT_EQ(hookpost::post(port, QStringLiteral("/sessions/x/hooks/stop"), "{}", state.hookToken()), 200);
}

// The server coming up clears what was said of it; a message of another kind stays until replaced.
TEST(AppStateHookServer, StartAndRestartClearOnlyTheServersOwnMessage) {
    AppStateHarness harness;
    AppState& state = harness.state();
    harness.registerFolder(harness.makeRepository(QStringLiteral("repos/alpha")).path());
    state.createSession(SessionKind::codexCLI);
    // A session asked for before the server runs leaves this message, which belongs to the server
    // and so is cleared when it starts.
    ASSERT_EQ(state.statusMessage(), u"Hook server is not ready yet.");

    state.startHookServer();
    ASSERT_TRUE(waitForPort(state));
    EXPECT_FALSE(state.statusMessage());

    const quint16 port = *state.hookServerPort();
    state.restartHookServer();
    EXPECT_TRUE(state.isRestartingHookServer());
    EXPECT_FALSE(state.statusMessage());
    // While the restart runs there is no live port; the old one is kept as the port the restart
    // will bind again.
    EXPECT_EQ(state.hookServerPort(), std::nullopt);
    EXPECT_EQ(state.hookServerRestartPort(), port);
    ASSERT_TRUE(waitForRestartEnd(state));
    EXPECT_EQ(state.hookServerPort(), port);
    EXPECT_EQ(state.hookServerRestartPort(), std::nullopt);
    EXPECT_FALSE(state.statusMessage());

    const QString outside = harness.sandbox().path(QStringLiteral("plain"));
    QDir().mkpath(outside);
    harness.registerFolder(outside);
    ASSERT_TRUE(state.statusMessage());
    state.restartHookServer();
    ASSERT_TRUE(waitForRestartEnd(state));
    // The restart clears only its own message, so the folder's message is still there afterwards.
    EXPECT_EQ(state.statusMessage(), outside + u" is not inside a Git repository.");
}

TEST(AppStateHookServer, RestartOnAHeldPortRetriesTenTimesAndBindsTheSamePortOnceFree) {
    AppStateHarness harness;
    AppState& state = harness.state();
    state.startHookServer();
    ASSERT_TRUE(waitForPort(state));
    const quint16 port = *state.hookServerPort();
    const QString token = state.hookToken();

    CapturedLogLines log;
    state.restartHookServer();
    // restartHookServer has closed the listener; another program takes the port before the rebind.
    PortHolder holder(port);
    ASSERT_TRUE(holder.isHolding());
    // Had this second call run, each attempt's line would appear twice and the per-attempt counts
    // of 1 would fail.
    state.restartHookServer(); // ignored while the first one runs
    ASSERT_TRUE(waitFor([&] { return log.count(restartFailure(1, port)) == 1; }));
    EXPECT_TRUE(state.isRestartingHookServer()); // the retries run on timers; the event loop keeps going
    ASSERT_TRUE(waitForRestartEnd(state));

    for (int attempt = 1; attempt <= 10; ++attempt)
        EXPECT_EQ(log.count(restartFailure(attempt, port)), 1) << attempt;
    EXPECT_EQ(log.count(QStringLiteral("Hook server restart attempt")), 10);
    // After the last attempt the message names the port and the system's bind error, and the state
    // keeps the port for a later restart.
    EXPECT_EQ(state.statusMessage(),
              u"Could not restart hook server on :" + QString::number(port) + u": Address already in use");
    EXPECT_EQ(state.hookServerPort(), std::nullopt);
    EXPECT_EQ(state.hookServerRestartPort(), port);
    // A restart error is enough to show server status without the troubleshooting setting.
    EXPECT_TRUE(state.shouldShowServerStatus());

    holder.release();
    // With the port free again, a new restart binds the same port that was held.
    state.restartHookServer();
    ASSERT_TRUE(waitForRestartEnd(state));
    EXPECT_EQ(state.hookServerPort(), port);
    EXPECT_EQ(state.hookServerRestartPort(), std::nullopt);
    EXPECT_FALSE(state.statusMessage());
    // The token outlives restarts, so files and environments written earlier keep working.
    EXPECT_EQ(state.hookToken(), token);
    EXPECT_EQ(hookpost::post(port, QStringLiteral("/sessions/x/hooks/stop"), "{}", token), 200);
}

TEST(AppStateHookServer, RestartWithoutAnyKnownPortStartsOnASystemPort) {
    AppStateHarness harness;
    AppState& state = harness.state();
    state.restartHookServer();
    EXPECT_TRUE(state.isRestartingHookServer());
    ASSERT_TRUE(waitForRestartEnd(state));
    ASSERT_TRUE(state.hookServerPort());
    // With no earlier port, a nonzero port shows the system picked one.
    EXPECT_NE(*state.hookServerPort(), 0);
    EXPECT_FALSE(state.statusMessage());
    EXPECT_EQ(hookpost::post(*state.hookServerPort(), QStringLiteral("/sessions/x/hooks/stop"), "{}",
                             state.hookToken()),
              200);
}

TEST(AppStateHookServer, RestartDuringTheFirstStartLeavesAListenerThatAnswers) {
    AppStateHarness harness;
    AppState& state = harness.state();
    CapturedLogLines log;
    state.startHookServer();
    state.restartHookServer();
    state.startHookServer(); // a late start-up task while restarting
    // Both conditions are needed: the restart flag can drop while the port is still unset.
    ASSERT_TRUE(waitFor([&] { return !state.isRestartingHookServer() && state.hookServerPort(); }));
    QTest::qWait(50);

    const quint16 port = *state.hookServerPort();
    EXPECT_FALSE(state.statusMessage());
    EXPECT_EQ(hookpost::post(port, QStringLiteral("/sessions/x/hooks/stop"), "{}", state.hookToken()), 200);
    // The first listener, then the same port bound again by the restart: no stray third one.
    EXPECT_EQ(log.count(QStringLiteral("Hook server started on port")), 2);
}

TEST(AppStateHookServer, ServerStatusShowsWithTroubleshootingOrAnyError) {
    AppStateHarness harness;
    EXPECT_FALSE(harness.state().shouldShowServerStatus());

    // A failed save sets the state store's error.
    harness.registerFolder(harness.makeRepository(QStringLiteral("repos/alpha")).path());
    // Makes the next save fail, and setRepositoryCollapsed below triggers one.
    harness.stateStore->failSaves = true;
    harness.state().setRepositoryCollapsed(harness.state().repositories().first(), true);
    ASSERT_TRUE(harness.state().stateStoreError());
    EXPECT_TRUE(harness.state().shouldShowServerStatus());

    AppSettingsDocument settings = AppSettingsDocument::defaultValue();
    settings.enableTroubleshootingControls = true;
    harness.settingsStore->save(settings);
    // The relaunch reads the saved setting, and the new state has no store error, so only the
    // setting keeps the status shown.
    harness.relaunch();
    harness.state().restoreState();
    ASSERT_FALSE(harness.state().stateStoreError());
    EXPECT_TRUE(harness.state().shouldShowServerStatus());
}

TEST(AppStateHookServer, EventsStillQueuedWhenTheStateGoesAreDropped) {
    AppStateHarness harness;
    harness.state().startHookServer();
    ASSERT_TRUE(waitForPort(harness.state()));
    CapturedLogLines log;
    // curl returns once the server replied, so the event waits in the queue for the GUI thread.
    ASSERT_EQ(hookpost::post(*harness.state().hookServerPort(), QStringLiteral("/sessions/x/hooks/stop"),
                             "{}", harness.state().hookToken()),
              200);
    // Relaunching throws away the state whose queue still holds the event.
    harness.relaunch();
    QTest::qWait(50);
    // No line means the queued event was dropped with the old state and the new one did not
    // process it.
    EXPECT_EQ(log.count(QStringLiteral("Started processing hook event")), 0);
}
