/*
 * Decides a session's next state from the command sessions seen in this poll and in the previous
 * one. It keeps no state: the caller supplies both sets and the time since the state was set.
 */
#include "state/AgentCommandRule.h"

namespace kestrum {

std::optional<SessionState> AgentCommandRule::stateAfterPoll(SessionState state,
                                                             const QSet<pid_t>& commandSessions,
                                                             const QSet<pid_t>& previousCommandSessions,
                                                             std::chrono::milliseconds sinceStateSet) {
    switch (state) {
    case SessionState::running:
        if (!commandSessions.isEmpty())
            return SessionState::runningCommand;
        break;
    case SessionState::waitingForUser:
        // A command that ran before the question (a background one) says nothing about the answer.
        for (const pid_t session : commandSessions) {
            // For example, previous {10} and now {10, 12}: session 12 is new, so the result is
            // runningCommand. Now {10} alone leaves waitingForUser unchanged.
            if (!previousCommandSessions.contains(session))
                return SessionState::runningCommand;
        }
        break;
    case SessionState::runningCommand:
        // For example, an empty set at 1500 ms stays runningCommand, and at 2000 ms it becomes
        // running.
        if (commandSessions.isEmpty() && sinceStateSet >= startGrace)
            return SessionState::running;
        break;
    case SessionState::starting:
    case SessionState::stopped:
    case SessionState::error:
        break;
    }
    return std::nullopt;
}

} // namespace kestrum
