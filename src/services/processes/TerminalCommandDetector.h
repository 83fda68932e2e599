#pragma once

#include <functional>

#include <sys/types.h>

namespace kestrum {

// Whether a shell runs a foreground command: the terminal's foreground group differs from the shell's own.
struct TerminalCommandDetector {
    std::function<pid_t(int terminalDescriptor)> foregroundProcessGroup = defaultForegroundProcessGroup;
    std::function<pid_t(pid_t processId)> processGroup = defaultProcessGroup;

    bool hasForegroundCommand(pid_t shellProcessId, int terminalDescriptor) const;

    static pid_t defaultForegroundProcessGroup(int terminalDescriptor);
    static pid_t defaultProcessGroup(pid_t processId);
};

} // namespace kestrum
