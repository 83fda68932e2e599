#pragma once

#include "app/AboutWindowController.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/QuitAlert.h"
#include "app/UpdateService.h"

#include "support/ViewTestSupport.h"

#include <QApplication>
#include <QTest>

namespace kestrum {

// The real main window with its delegate and menus over a state the test made, shown offscreen at
// the default size. The application does not quit when the window closes, so that a test can look
// at what stays.
class MainWindowFixture {
public:
    explicit MainWindowFixture(AppState& state, const QString& updateFeed = {})
        : updates(updateFeed, QStringLiteral("1.0")), window(delegate, updates, about) {
        viewtest::useKestrumTheme();
        QApplication::setQuitOnLastWindowClosed(false);
        window.showState(state);
        window.resizeToDefault();
        delegate.setMainWindow(&window);
        delegate.setAppState(&state);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    ~MainWindowFixture() {
        delete delegate.quitAlert();
        QApplication::setQuitOnLastWindowClosed(true);
    }

    QuitAlert* alert() const { return delegate.quitAlert(); }
    QAction* action(const char* name) const { return window.findChild<QAction*>(QString::fromLatin1(name)); }

    AppDelegate delegate;
    UpdateService updates;
    AboutWindowController about;
    MainWindow window;
};

} // namespace kestrum
