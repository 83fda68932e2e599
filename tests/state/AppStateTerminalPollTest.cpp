/*
 * Tests how terminal sessions move between running and runningCommand. A real shell command turns
 * a terminal to runningCommand and then back. A stubbed foreground process group then shows that
 * only terminal sessions in the running state move, and that the move triggers no save of the
 * state.
 */
#include "support/SessionTestRig.h"

#include "terminal/KestrumTerminalView.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace kestrum;

TEST(AppStateTerminalPoll, AForegroundCommandMakesATerminalRunACommandAndBack) {
    SessionTestRig rig(false);
    SessionRuntime* terminal = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(terminal);
    // Typed ahead: the interactive shell reads it once it is at its prompt.
    terminal->terminalView()->send("sleep 2\n");
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(waitFor([&] { return terminal->record().state == SessionState::runningCommand; }, 1500));
    const QDateTime busySince = terminal->lastActivityAt();
    EXPECT_TRUE(waitFor([&] { return terminal->record().state == SessionState::running; }, 3500));
    // sleep 2 keeps the shell busy for about 2000 ms. Returning to running before 1900 ms would
    // mean the busy state ended before the command did.
    EXPECT_GE(elapsed.elapsed(), 1900);
    // Leaving runningCommand counts as activity, so the timestamp must move past the one taken
    // when the command started.
    EXPECT_GT(terminal->lastActivityAt(), busySince);
}

TEST(AppStateTerminalPoll, OnlyRunningTerminalSessionsAreMoved) {
    SessionTestRig rig;
    AppState& state = rig.state();
    // Every shell looks busy from now on.
    state.terminalCommandDetector().foregroundProcessGroup = [](int) { return pid_t(999999); };
    SessionRuntime* codex = rig.createSession(SessionKind::codexCLI);
    SessionRuntime* running = rig.createSession(SessionKind::terminal);
    SessionRuntime* waiting = rig.createSession(SessionKind::terminal);
    SessionRuntime* starting = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(codex && running && waiting && starting);
    waiting->setState(SessionState::waitingForUser);
    starting->setState(SessionState::starting);
    // Saves are counted only after setup, so the last check covers just the state changes caused
    // by polling.
    const int saves = rig.harness.stateStore->saves;

    ASSERT_TRUE(waitFor([&] { return running->record().state == SessionState::runningCommand; }, 1500));
    // The codexCLI session stays running even though its shell also looks busy. Only terminal
    // sessions are moved.
    EXPECT_EQ(codex->record().state, SessionState::running);
    EXPECT_EQ(waiting->record().state, SessionState::waitingForUser);
    // Sessions set to waitingForUser or starting keep that state although their shells look busy
    // too.
    EXPECT_EQ(starting->record().state, SessionState::starting);
    EXPECT_EQ(rig.harness.stateStore->saves, saves);
}
