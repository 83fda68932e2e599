#pragma once

#include "services/processes/ProcessTable.h"

#include <functional>

#include <sys/types.h>

namespace kestrum {

// Whether a shell runs a foreground command: the terminal's foreground group differs from the shell's own.
// Agents run their commands away from the terminal's foreground, so for them the process table tells.
struct TerminalCommandDetector {
    std::function<pid_t(int terminalDescriptor)> foregroundProcessGroup = defaultForegroundProcessGroup;
    std::function<pid_t(pid_t processId)> processGroup = defaultProcessGroup;
    std::function<ProcessTable()> processTable = ProcessTable::current;

    bool hasForegroundCommand(pid_t shellProcessId, int terminalDescriptor) const;

    static pid_t defaultForegroundProcessGroup(int terminalDescriptor);
    static pid_t defaultProcessGroup(pid_t processId);
};

} // namespace kestrum
