#include "app/AboutWindowController.h"

#include "models/AppVersionInfo.h"
#include "views/window/AboutKestrumView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

namespace kestrum {

const Qt::WindowFlags AboutWindowController::aboutWindowFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

AboutWindowController::AboutWindowController() = default;
AboutWindowController::~AboutWindowController() = default;

void AboutWindowController::show(QWidget* anchor) {
    if (!m_window) {
        // A dialog with a title and a close button only: window managers offer no minimise or
        // maximise for it.
        m_window = std::make_unique<QWidget>(nullptr, aboutWindowFlags);
        m_window->setObjectName(QStringLiteral("aboutWindow"));
        m_window->setWindowTitle(QStringLiteral("About Kestrum"));
        // An open About window must not keep the process alive once the main window has closed.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        m_window->setFixedSize(windowSize);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AboutKestrumView(AppVersionInfo::current(), m_window.get()));
        // Escape closes it, as it closes the sheets.
        new QShortcut(QKeySequence(Qt::Key_Escape), m_window.get(), m_window.get(), &QWidget::close);
    }
    // A parentless dialog is otherwise handed to the window manager as transient for an unmapped
    // window of the application's own: it belongs to the window it was opened from.
    if (anchor) {
        m_window->winId();
        if (QWindow* own = m_window->windowHandle()) {
            anchor->window()->winId();
            own->setTransientParent(anchor->window()->windowHandle());
        }
    }
    const QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    const auto centre = [this, screen] {
        if (!screen)
            return;
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    };
    centre();
    m_window->show();
    // The frame's margins are known only once the window is shown the first time.
    centre();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace kestrum
