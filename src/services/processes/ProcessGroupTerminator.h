#pragma once

#include <QList>

#include <chrono>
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

    // Answers the group it told to end, 0 when it signalled none.
    static pid_t terminate(pid_t processId, const std::function<void()>& closePty,
                           const ProcessGroupId& processGroupId = defaultProcessGroupId,
                           SendSignal sendSignal = defaultSendSignal,
                           GroupExists processGroupExists = defaultProcessGroupExists,
                           const Schedule& schedule = systemSchedule);

    // A group told to end, and when.
    struct EndingGroup {
        pid_t group = 0;
        std::chrono::steady_clock::time_point since;
    };
    // The delayed signals of terminate() are timers of the event loop, which no longer runs once the
    // application exits: on that road this waits for the groups itself, without an event loop,
    // sending SIGTERM to those still present 0.25 s after they were told to end and SIGKILL at 2 s. It
    // returns as soon as every group is gone, and shortly after the SIGKILL at the latest. Group
    // leaders that are children of this process are reaped, as their zombies keep the group alive.
    static void awaitGroupsEnded(const QList<EndingGroup>& groups, SendSignal sendSignal = defaultSendSignal,
                                 GroupExists processGroupExists = defaultProcessGroupExists);

    static pid_t defaultProcessGroupId(pid_t processId);
    static void defaultSendSignal(pid_t group, int signal);
    // EPERM counts as existing: the group is there even if we may not signal it.
    static bool defaultProcessGroupExists(pid_t group);
    // Runs the action on the GUI thread after the delay.
    static void systemSchedule(double delaySeconds, std::function<void()> action);

    ProcessGroupTerminator() = delete;
};

} // namespace kestrum
