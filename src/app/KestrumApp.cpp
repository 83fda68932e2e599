#include "app/KestrumApp.h"

#include "app/AboutWindowController.h"
#include "app/AppDelegate.h"
#include "app/ExitSignals.h"
#include "app/MainWindow.h"
#include "app/UpdateService.h"
#include "platform/MainThread.h"
#include "services/git/GitRunner.h"
#include "views/kit/KestrumTheme.h"
#include "views/window/ApplicationWide.h"

#include <QApplication>
#include <QTimer>

#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

namespace kestrum {

void KestrumApp::prepareApplication() {
    QApplication::setApplicationName(QStringLiteral("Kestrum"));
    QApplication::setOrganizationDomain(QStringLiteral("kestrum.app"));
    QApplication::setDesktopFileName(QStringLiteral("app.kestrum"));
    QApplication::setQuitOnLastWindowClosed(true);
    KestrumTheme::apply();
}

KestrumApp::KestrumApp() : KestrumApp(Options()) {}

KestrumApp::KestrumApp(Options options, QObject* parent)
    : QObject(parent), m_delegate(std::make_unique<AppDelegate>()),
      m_about(std::make_unique<AboutWindowController>()),
      m_updates(std::make_unique<UpdateService>(options.updateFeedUrl, options.version)),
      m_taskOperationExitWait(options.taskOperationExitWait) {
    installApplicationWide();
    m_window = std::make_unique<MainWindow>(*m_delegate, *m_updates, *m_about);
    m_state = std::make_unique<AppState>(options.makeServices(m_window.get()));
    m_window->showState(*m_state);
    m_window->resizeToDefault();
    m_delegate->setMainWindow(m_window.get());
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, m_delegate.get(), &AppDelegate::commitData,
            Qt::DirectConnection);
#endif
}

KestrumApp::~KestrumApp() {
    // The window's views read the state: they go before it.
    m_window.reset();
    m_state.reset();
}

void KestrumApp::start() {
    m_delegate->setAppState(m_state.get());
    m_window->show();
    // The window first draws the empty state; restoring runs to its end before any hook can arrive.
    AppState* state = m_state.get();
    QTimer::singleShot(0, state, [state, window = m_window.get()] {
        state->restoreState();
        window->focusWorkAreaAfterPass();
        state->startHookServer();
    });
}

void KestrumApp::exitWithoutAsking() {
    m_delegate->approveExitWithoutAsking();
    m_window->close();
    // Nothing may stop this road, not even a window that is already hidden.
    QCoreApplication::exit(0);
}

void KestrumApp::showWindowForLaterLaunch() {
    qInfo("A later launch asked for the window");
    // Without a window manager the raised window would cover an open menu that still holds the
    // pointer: a click on the window would choose the item hidden beneath it. Menus close from the
    // innermost out; one that refuses to close is hidden.
    for (int left = 16; left > 0; --left) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        if (!popup->close())
            popup->hide();
    }
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KestrumApp::finishExit() {
    m_state->terminateActiveSessionsForAppExit();
    m_state->finishTaskOperationForAppExit(m_taskOperationExitWait);
    m_state->retryFailedStateSaveForAppExit();
    m_state->awaitSessionsEndedForAppExit();
    // A hung git (a configuration that includes a pipe, a dead network file system) would outlive us.
    GitRunner::endRunningCommands(std::chrono::seconds(1));
    // A git or gh reading still under way would run into the static objects that exit destroys.
    waitForBackgroundWork(3000);
    GitRunner::acceptCommandsAgain();
}

int KestrumApp::run() {
    ExitSignals exitSignals;
    connect(&exitSignals, &ExitSignals::exitRequested, this, &KestrumApp::exitWithoutAsking);
    start();
    const int status = QApplication::exec();
    finishExit();
    return status;
}

} // namespace kestrum
