#include "services/processes/ProcessGroupTerminator.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <unistd.h>

namespace kestrum {

void ProcessGroupTerminator::terminate(pid_t processId, const std::function<void()>& closePty,
                                       const ProcessGroupId& processGroupId, SendSignal sendSignal,
                                       GroupExists processGroupExists, const Schedule& schedule)
{
    // Only a shell that leads its own group is signalled as a group: for 0, 1 or a non-leader,
    // kill(-group) would reach every process or our own group.
    if (processId <= 1 || processGroupId(processId) != processId) {
        closePty();
        return;
    }
    const pid_t group = processId;
    sendSignal(group, SIGHUP);
    closePty();
    schedule(0.25, [group, sendSignal, processGroupExists] {
        if (processGroupExists(group))
            sendSignal(group, SIGTERM);
    });
    schedule(2.0, [group, sendSignal, processGroupExists] {
        if (processGroupExists(group))
            sendSignal(group, SIGKILL);
    });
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
    return ::kill(-group, 0) == 0 || errno == EPERM;
}

void ProcessGroupTerminator::systemSchedule(double delaySeconds, std::function<void()> action)
{
    const int milliseconds = int(std::lround(delaySeconds * 1000));
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(milliseconds, app, std::move(action));
}

} // namespace kestrum
