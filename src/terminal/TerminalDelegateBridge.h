#pragma once

#include "terminal/TerminalViewDelegate.h"

#include <functional>
#include <optional>

namespace kestrum {

// Turns a terminal view's title, directory and exit events into closures; a size change only
// marks the view for a full repaint. The session keeps it alive, the view holds it weakly.
class TerminalDelegateBridge final : public TerminalViewDelegate {
public:
    using Terminated = std::function<void(std::optional<int> rawWaitStatus)>;
    using TitleChanged = std::function<void(const QString& title)>;
    using DirectoryChanged = std::function<void(const std::optional<QString>& directory)>;

    TerminalDelegateBridge(Terminated terminated, TitleChanged titleChanged, DirectoryChanged directoryChanged);

    void terminalSizeChanged(TerminalView& source, int columns, int rows) override;
    void terminalTitleChanged(TerminalView& source, const QString& title) override;
    void terminalDirectoryChanged(TerminalView& source, const std::optional<QString>& directory) override;
    void terminalProcessTerminated(TerminalView& source, std::optional<int> status) override;

private:
    const Terminated m_terminated;
    const TitleChanged m_titleChanged;
    const DirectoryChanged m_directoryChanged;
};

} // namespace kestrum
