/*
 * Table-driven test of AgentCommandRule::stateAfterPoll, which takes a session state, the process
 * ids of the commands now running below the agent, those seen at the previous poll, and the time
 * since the state was set. It returns a new state, or nullopt to leave the state as it is.
 */
#include "state/AgentCommandRule.h"

#include <gtest/gtest.h>

using namespace kestrum;
using namespace std::chrono_literals;

TEST(AgentCommandRule, TheStateFollowsTheCommandsBelowTheAgent) {
    using S = SessionState;
    struct Case {
        const char* label;
        S state;
        QSet<pid_t> commands;
        QSet<pid_t> previous;
        std::chrono::milliseconds sinceStateSet;
        std::optional<S> expected;
    };
    // The rules the table pins down are these. A command appearing while running switches to
    // runningCommand. runningCommand falls back to running once its commands are gone, or once
    // startGrace has elapsed without any (1500ms is too early, exactly startGrace is enough).
    // waitingForUser moves only when a process id absent from the previous set appears. starting,
    // stopped and error never change.
    const Case cases[] = {
        {"a command outlives the turn", S::running, {40}, {}, 10s, S::runningCommand},
        {"running without a command", S::running, {}, {40}, 10s, std::nullopt},
        {"an interrupted command is gone", S::runningCommand, {}, {40}, 10s, S::running},
        {"pre-tool-use just came, the command may be starting",
         S::runningCommand,
         {},
         {},
         1500ms,
         std::nullopt},
        {"the grace is over", S::runningCommand, {}, {}, AgentCommandRule::startGrace, S::running},
        {"the command runs", S::runningCommand, {40}, {40}, 10s, std::nullopt},
        {"the user answered and the command started", S::waitingForUser, {40}, {}, 10s, S::runningCommand},
        {"a background command from before the question", S::waitingForUser, {40}, {40}, 10s, std::nullopt},
        {"one more command next to the old one", S::waitingForUser, {40, 41}, {40}, 10s, S::runningCommand},
        {"waiting without a command", S::waitingForUser, {}, {40}, 10s, std::nullopt},
        {"starting", S::starting, {40}, {}, 10s, std::nullopt},
        {"stopped", S::stopped, {40}, {}, 10s, std::nullopt},
        {"error", S::error, {}, {40}, 10s, std::nullopt},
    };
    // The label streams into the failure message so a broken row is named.
    for (const Case& c : cases)
        EXPECT_EQ(AgentCommandRule::stateAfterPoll(c.state, c.commands, c.previous, c.sinceStateSet),
                  c.expected)
            << c.label;
}
