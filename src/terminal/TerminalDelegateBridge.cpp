#include "terminal/TerminalDelegateBridge.h"

#include "terminal/TerminalView.h"

namespace kestrum {

TerminalDelegateBridge::TerminalDelegateBridge(Terminated terminated, TitleChanged titleChanged,
                                               DirectoryChanged directoryChanged)
    : m_terminated(std::move(terminated))
    , m_titleChanged(std::move(titleChanged))
    , m_directoryChanged(std::move(directoryChanged))
{
}

void TerminalDelegateBridge::terminalSizeChanged(TerminalView& source, int, int)
{
    source.update();
    source.viewport()->update(source.viewport()->rect());
}

void TerminalDelegateBridge::terminalTitleChanged(TerminalView&, const QString& title)
{
    if (m_titleChanged)
        m_titleChanged(title);
}

void TerminalDelegateBridge::terminalDirectoryChanged(TerminalView&, const std::optional<QString>& directory)
{
    if (m_directoryChanged)
        m_directoryChanged(directory);
}

void TerminalDelegateBridge::terminalProcessTerminated(TerminalView&, std::optional<int> status)
{
    if (m_terminated)
        m_terminated(status);
}

} // namespace kestrum
