#include "MainWindowFixture.h"

#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

#include <QDialog>

using namespace kestrum;

// Where a window manager minimises a window-modal sheet (and the window with it), bringing the window
// back brings the sheet back too: the window would otherwise wait, blocked, for a sheet out of sight.
TEST(DialogWindows, RestoringTheWindowRestoresAMinimisedSheet) {
    AppStateHarness harness;
    MainWindowFixture fixture(harness.state());
    auto* sheet = new QDialog(&fixture.window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    sheet->setWindowState(Qt::WindowMinimized);
    fixture.window.setWindowState(Qt::WindowMinimized);

    fixture.window.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(sheet->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(sheet->isVisible());
    sheet->reject();
}
