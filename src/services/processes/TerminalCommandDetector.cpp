/*
 * Compares the terminal's foreground process group with the shell's own group through the
 * injectable lookups, answering true only when both are known and differ.
 */
#include "services/processes/TerminalCommandDetector.h"

#include <unistd.h>

namespace kestrum {

bool TerminalCommandDetector::hasForegroundCommand(pid_t shellProcessId, int terminalDescriptor) const
{
    // Ids 0 and 1 are refused, since getpgid(0) would report this process's own group.
    if (shellProcessId < 2 || terminalDescriptor < 0)
        return false;
    const pid_t shellGroup = processGroup(shellProcessId);
    const pid_t foreground = foregroundProcessGroup(terminalDescriptor);
    return foreground > 0 && shellGroup > 0 && foreground != shellGroup;
}

pid_t TerminalCommandDetector::defaultForegroundProcessGroup(int terminalDescriptor)
{
    return tcgetpgrp(terminalDescriptor);
}

pid_t TerminalCommandDetector::defaultProcessGroup(pid_t processId)
{
    return getpgid(processId);
}

} // namespace kestrum
