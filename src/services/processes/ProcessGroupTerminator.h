#pragma once

#include <functional>

#include <sys/types.h>

namespace kestrum {

// Ends a session's shell together with everything in its process group:
// SIGHUP to the group, the terminal's own close, then SIGTERM at 0.25 s and SIGKILL at 2 s
// while the group still has members.
class ProcessGroupTerminator {
public:
    using ProcessGroupId = std::function<pid_t(pid_t)>;
    using SendSignal = std::function<void(pid_t group, int signal)>;
    using GroupExists = std::function<bool(pid_t group)>;
    using Schedule = std::function<void(double delaySeconds, std::function<void()> action)>;

    static void terminate(pid_t processId, const std::function<void()>& closePty,
                          const ProcessGroupId& processGroupId = defaultProcessGroupId,
                          SendSignal sendSignal = defaultSendSignal,
                          GroupExists processGroupExists = defaultProcessGroupExists,
                          const Schedule& schedule = systemSchedule);

    static pid_t defaultProcessGroupId(pid_t processId);
    static void defaultSendSignal(pid_t group, int signal);
    // EPERM counts as existing: the group is there even if we may not signal it.
    static bool defaultProcessGroupExists(pid_t group);
    // Runs the action on the GUI thread after the delay.
    static void systemSchedule(double delaySeconds, std::function<void()> action);

    ProcessGroupTerminator() = delete;
};

} // namespace kestrum
