#include "MainWindowFixture.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateTestSupport.h"

#include "app/FrameFit.h"
#include "views/window/ContentView.h"
#include "views/window/MainSplitView.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QWindow>

#include <algorithm>

using namespace kestrum;

// The window manager is told the window's minimum width (Qt hands the window's minimum size on as
// its size hints), and at that width, where the panes take their default fractions, every pane has
// the room its content asks for. On a screen narrower than that, the window still fits.
TEST(WindowMinimum, AtTheMinimumWidthEveryPaneHasTheRoomItsContentAsksFor) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/a-repository-name"));
    harness.registerFolder(repository.path());
    ASSERT_TRUE(state.selectedWorkspace());
    SessionRuntime* session = AppStateCoreTestAccess::addSession(
        state, state.selectedWorkspace()->id(), QDateTime::currentDateTimeUtc(), SessionKind::claudeCode,
        SessionState::stopped, true);
    state.selectSession(session->id());

    MainWindowFixture fixture(state);
    MainWindow& window = fixture.window;
    const int available = FrameFit::availableArea(*window.screen()).width();
    EXPECT_EQ(window.minimumWidth(), std::min(MainWindow::minimumWindowWidth, available));
    EXPECT_LE(window.width(), available);
    ASSERT_TRUE(window.windowHandle());
    EXPECT_EQ(window.windowHandle()->minimumSize().width(), window.minimumWidth());

    window.setMinimumWidth(MainWindow::minimumWindowWidth);
    window.resize(600, window.height());
    EXPECT_EQ(window.width(), MainWindow::minimumWindowWidth);
    EXPECT_EQ(window.windowHandle()->minimumSize().width(), MainWindow::minimumWindowWidth);
    QTest::qWait(50);
    MainSplitView& split = window.content()->splitView();
    for (int pane = 0; pane < split.count(); ++pane) {
        QWidget* content = split.widget(pane);
        EXPECT_GE(content->width(), content->minimumSizeHint().width()) << content->metaObject()->className();
    }
}
