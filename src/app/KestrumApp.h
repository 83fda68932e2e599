#pragma once

#include "app/ProductionServices.h"
#include "platform/BuildInfo.h"
#include "state/AppState.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace kestrum {

class AboutWindowController;
class AppDelegate;
class MainWindow;
class UpdateService;

// The application: the one AppState on its services, the main window with its menus, the delegate
// that decides about quitting, the About window and the update check.
class KestrumApp final : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::function<AppState::Services(QWidget* dialogParent)> makeServices = makeProductionServices;
        QString updateFeedUrl = buildinfo::updateFeedUrl();
        QString version = buildinfo::version();
        // How long the exit road waits for a running task operation before a creation is taken back.
        std::chrono::milliseconds taskOperationExitWait = std::chrono::seconds(10);
    };

    // Names, desktop entry and theme of the process; once, before the first widget.
    static void prepareApplication();

    // Builds everything, reads nothing and shows nothing yet.
    KestrumApp();
    explicit KestrumApp(Options options, QObject* parent = nullptr);
    ~KestrumApp() override;

    // Shows the window over the state as it is (empty until restored); a queued call then restores
    // the saved state and starts the hook server.
    void start();
    // The end of the exit road, after the event loop: ends the sessions nothing has ended yet, lets a
    // running task operation finish and record itself (a creation is taken back after the wait), and
    // waits, bounded, until the sessions' process groups are gone and background readings are done.
    void finishExit();
    // start(), the event loop with SIGTERM and SIGINT taking the exit road, then finishExit();
    // answers the event loop's status.
    int run();
    // What SIGTERM and SIGINT do: end the sessions without a question and close the window.
    void exitWithoutAsking();
    // A later launch on the same data folder: the window comes to the front, restored if minimised.
    void showWindowForLaterLaunch();

    AppState& state() const { return *m_state; }
    MainWindow& mainWindow() const { return *m_window; }
    AppDelegate& delegate() const { return *m_delegate; }
    UpdateService& updates() const { return *m_updates; }
    AboutWindowController& about() const { return *m_about; }

private:
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<AboutWindowController> m_about;
    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MainWindow> m_window;
    const std::chrono::milliseconds m_taskOperationExitWait;
};

} // namespace kestrum
