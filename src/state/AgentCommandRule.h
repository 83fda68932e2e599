#pragma once

#include "models/DomainModels.h"

#include <QSet>

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace kestrum {

// How the one-second poll moves an agent session by the commands that run below its terminal. Hooks say
// when a command starts, but nothing arrives when an interrupted command dies, when a command outlives its
// turn in the background, or when a command starts because the user answered a prompt. Both agents start
// each shell command in a session of its own, so a command is seen as a session below the terminal's child.
struct AgentCommandRule {
    // Running-command needs no process during this long after the state was set: the command that
    // pre-tool-use announced may still be starting.
    static constexpr std::chrono::milliseconds startGrace{2000};

    // The state the poll sets, or nothing to leave the state alone: running becomes running-command
    // while a command runs; waiting-for-user does when a command session appears that the previous poll
    // did not see; running-command becomes running once no command runs and the grace is over.
    static std::optional<SessionState> stateAfterPoll(SessionState state, const QSet<pid_t>& commandSessions,
                                                      const QSet<pid_t>& previousCommandSessions,
                                                      std::chrono::milliseconds sinceStateSet);
};

} // namespace kestrum
