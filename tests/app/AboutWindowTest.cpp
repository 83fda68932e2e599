#include "app/AboutWindowController.h"

#include "models/AppVersionInfo.h"
#include "support/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace kestrum;

namespace {

int aboutWindowCount() {
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        count += widget->objectName() == u"aboutWindow" ? 1 : 0;
    return count;
}

QPoint availableCentre() {
    return QGuiApplication::primaryScreen()->availableGeometry().center();
}

} // namespace

TEST(AboutWindow, OneWindowForEveryShowingCentredEachTime) {
    viewtest::useKestrumTheme();
    const int before = aboutWindowCount();
    AboutWindowController about;
    EXPECT_EQ(about.window(), nullptr) << "made at the first showing";
    about.show();
    QWidget* window = about.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), u"About Kestrum"_qs);
    EXPECT_EQ(window->size(), QSize(420, 300));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_EQ(window->windowType(), Qt::Dialog) << "a dialog to the window manager";
    // Without CustomizeWindowHint the window manager is asked for every button, minimise included.
    EXPECT_EQ(window->windowFlags() &
                  (Qt::CustomizeWindowHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
              Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_LE((window->frameGeometry().center() - availableCentre()).manhattanLength(), 2);

    const auto* version = window->findChild<QLabel*>(u"aboutVersion"_qs);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), AppVersionInfo::current().displayString());
    EXPECT_TRUE(version->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(window->findChild<QLabel*>(u"aboutName"_qs)->text(), u"Kestrum"_qs);
    EXPECT_EQ(window->findChild<QLabel*>(u"aboutTagline"_qs)->text(), u"Workspace control center"_qs);
    EXPECT_TRUE(viewtest::richTextOffenders(*window).isEmpty());

    // Moved away, then closed: the next showing brings the same window back to the centre.
    window->move(window->pos() + QPoint(-150, 90));
    QTest::qWait(20);
    window->close();
    EXPECT_FALSE(window->isVisible());
    about.show();
    EXPECT_EQ(about.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_LE((window->frameGeometry().center() - availableCentre()).manhattanLength(), 2);
    about.show();
    EXPECT_EQ(aboutWindowCount(), before + 1);

    // Escape closes it, as it closes the sheets.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// The window manager keeps About with the window it was opened from (above it, minimised with it):
// it is transient for that window, not for one the window manager never shows.
TEST(AboutWindow, BelongsToTheWindowItWasOpenedFrom) {
    viewtest::useKestrumTheme();
    QWidget main;
    auto* inside = new QWidget(&main);
    main.resize(300, 200);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    AboutWindowController about;
    for (int showing = 0; showing < 2; ++showing) {
        about.show(inside);
        ASSERT_TRUE(about.window() && about.window()->windowHandle());
        EXPECT_EQ(about.window()->windowHandle()->transientParent(), main.windowHandle()) << showing;
        about.window()->close();
    }
}
