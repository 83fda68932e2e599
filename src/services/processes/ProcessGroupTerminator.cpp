/*
 * Ends a shell's process group in escalating steps: SIGHUP at once, then SIGTERM and SIGKILL only
 * while the group still exists. terminate spreads the steps over a schedule callback and returns,
 * while awaitGroupsEnded blocks and polls until each group is gone or given up. Signalling, lookup
 * and timing come in as functions; the default members and systemSchedule supply the system ones.
 */
#include "services/processes/ProcessGroupTerminator.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <optional>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrum {

namespace {

using namespace std::chrono_literals;

constexpr auto termDelay = 250ms;
constexpr auto killDelay = 2000ms;
// After the SIGKILL: time for the kernel to take the processes down before giving up.
constexpr auto killGrace = 500ms;
constexpr auto pollInterval = 5ms;

// Only our own children: waitpid for any pid would take the exit of a QProcess child.
void reapIfChild(pid_t pid)
{
    int status = 0;
    // Reaping our own exited leader stops the existence check from still seeing it as a zombie;
    // WNOHANG keeps this from blocking.
    while (::waitpid(pid, &status, WNOHANG) < 0 && errno == EINTR) {
    }
}

} // namespace

pid_t ProcessGroupTerminator::terminate(pid_t processId, const std::function<void()>& closePty,
                                        const ProcessGroupId& processGroupId, SendSignal sendSignal,
                                        GroupExists processGroupExists, const Schedule& schedule)
{
    // Only a shell that leads its own group is signalled as a group: for 0, 1 or a non-leader,
    // kill(-group) would reach every process or our own group.
    if (processId <= 1 || processGroupId(processId) != processId) {
        closePty();
        return 0;
    }
    const pid_t group = processId;
    sendSignal(group, SIGHUP);
    closePty();
    // Each later step re-checks the group, so nothing is signalled once it has gone.
    schedule(0.25, [group, sendSignal, processGroupExists] {
        if (processGroupExists(group))
            sendSignal(group, SIGTERM);
    });
    schedule(2.0, [group, sendSignal, processGroupExists] {
        if (processGroupExists(group))
            sendSignal(group, SIGKILL);
    });
    return group;
}

void ProcessGroupTerminator::awaitGroupsEnded(const QList<EndingGroup>& groups, SendSignal sendSignal,
                                              GroupExists processGroupExists)
{
    struct Pending {
        EndingGroup ending;
        bool termSent = false;
        std::optional<std::chrono::steady_clock::time_point> killedAt;
    };
    QList<Pending> pending;
    for (const EndingGroup& ending : groups) {
        // Groups 0 and 1 are dropped, as in terminate.
        if (ending.group > 1)
            pending.append(Pending{ending, false, std::nullopt});
    }
    while (!pending.isEmpty()) {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            reapIfChild(it->ending.group);
            const auto elapsed = now - it->ending.since;
            // With since at 0 ms: SIGTERM near 250 ms, SIGKILL near 2000 ms, and the group is
            // given up near 2500 ms if it still exists.
            if (!processGroupExists(it->ending.group) || (it->killedAt && now - *it->killedAt >= killGrace)) {
                it = pending.erase(it);
                continue;
            }
            // A group first checked after 2000 ms gets SIGKILL without a SIGTERM first.
            if (!it->killedAt && elapsed >= killDelay) {
                sendSignal(it->ending.group, SIGKILL);
                it->killedAt = now;
            } else if (!it->termSent && elapsed >= termDelay) {
                sendSignal(it->ending.group, SIGTERM);
                it->termSent = true;
            }
            ++it;
        }
        if (!pending.isEmpty())
            std::this_thread::sleep_for(pollInterval);
    }
}

pid_t ProcessGroupTerminator::defaultProcessGroupId(pid_t processId)
{
    return getpgid(processId);
}

void ProcessGroupTerminator::defaultSendSignal(pid_t group, int signal)
{
    ::kill(-group, signal);
}

bool ProcessGroupTerminator::defaultProcessGroupExists(pid_t group)
{
    // EPERM means some process of the group exists but may not be signalled, so it still counts as
    // existing.
    return ::kill(-group, 0) == 0 || errno == EPERM;
}

void ProcessGroupTerminator::systemSchedule(double delaySeconds, std::function<void()> action)
{
    // With no application object there is no timer owner, so the action is dropped and never runs.
    const int milliseconds = int(std::lround(delaySeconds * 1000));
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(milliseconds, app, std::move(action));
}

} // namespace kestrum
