#pragma once

#include <QString>

#include <optional>

namespace kestrum {

class TerminalView;

// Receives a terminal view's process events, on the GUI thread. The view holds its delegate weakly.
class TerminalViewDelegate {
public:
    virtual ~TerminalViewDelegate() = default;

    // After the new window size reached the pseudo-terminal, and only while the child runs.
    virtual void terminalSizeChanged(TerminalView& source, int columns, int rows) = 0;
    // OSC 0 or 2.
    virtual void terminalTitleChanged(TerminalView& source, const QString& title) = 0;
    // OSC 7: the path of a file address, the text as sent otherwise, nothing for an empty report.
    virtual void terminalDirectoryChanged(TerminalView& source, const std::optional<QString>& directory) = 0;
    // The child ended by itself: its raw wait status (an exit with code 1 is 256), or nothing.
    virtual void terminalProcessTerminated(TerminalView& source, std::optional<int> status) = 0;
};

} // namespace kestrum
