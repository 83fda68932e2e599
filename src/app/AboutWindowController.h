#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace kestrum {

// The one About window of the process: made at the first showing and kept afterwards (closing only
// hides it). Each showing centres it again, also after the user moved it.
class AboutWindowController {
public:
    static constexpr QSize windowSize{420, 300};
    static const Qt::WindowFlags aboutWindowFlags;

    AboutWindowController();
    ~AboutWindowController();
    AboutWindowController(const AboutWindowController&) = delete;
    AboutWindowController& operator=(const AboutWindowController&) = delete;

    // Centres the window on the screen of `anchor` (the primary screen without one), raises and
    // activates it. On Wayland both placing and activating are requests the compositor may ignore.
    void show(QWidget* anchor = nullptr);
    // Nothing before the first showing.
    QWidget* window() const { return m_window.get(); }

private:
    std::unique_ptr<QWidget> m_window;
};

} // namespace kestrum
