/*
 * Tests ContextMenu, a builder that creates a QMenu parented to an owner widget, adds actions with
 * callbacks and pops the menu up. The first test runs every way an open menu can end through the
 * same setup and checks that the menu is destroyed, no popup stays active, and the owner survives
 * only when the case keeps it. The second test checks that an item bound to a target object stops
 * calling back once that object is deleted, and that a menu never popped up goes with its builder.
 */
#include "widgets/ContextMenu.h"

#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

using namespace kestrum;

// Showing the menu returns at once, with the menu open; whatever ends it, the menu is deleted and
// its owner is left as it was.
TEST(ContextMenu, ShowingReturnsAtOnceAndTheMenuGoesHoweverItEnds) {
    // Each case names how the open menu is ended, whether the owner should survive it, and how
    // many times the item's callback should have run.
    struct Case {
        const char* name;
        std::function<void(QWidget& window, QPointer<QWidget>& owner, QMenu& menu)> end;
        bool ownerLives;
        int chosen = 0;
    };
    const Case cases[] = {
        {"the owner deleted later", [](QWidget&, QPointer<QWidget>& owner, QMenu&) { owner->deleteLater(); },
         false},
        {"the owner deleted now", [](QWidget&, QPointer<QWidget>& owner, QMenu&) { delete owner.data(); },
         false},
        {"the owner hidden", [](QWidget&, QPointer<QWidget>& owner, QMenu&) { owner->hide(); }, true},
        {"the owner's window hidden", [](QWidget& window, QPointer<QWidget>&, QMenu&) { window.hide(); },
         true},
        {"Escape", [](QWidget&, QPointer<QWidget>&, QMenu& menu) { QTest::keyClick(&menu, Qt::Key_Escape); },
         true},
        {"an item chosen",
         [](QWidget&, QPointer<QWidget>&, QMenu& menu) {
             // Clicks the centre of the only action's rectangle, so the item fires exactly once.
             QTest::mouseClick(&menu, Qt::LeftButton, {},
                               menu.actionGeometry(menu.actions().first()).center());
         },
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(200, 200);
        // QPointer turns null when a case deletes the owner, so the checks below never read a
        // dangling pointer.
        QPointer<QWidget> owner = new QWidget(&window);
        owner->setGeometry(10, 10, 100, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        int chosen = 0;
        QPointer<QMenu> menu;
        {
            // The builder lives only in this scope, so the checks below show that a shown menu
            // outlives it.
            ContextMenu built(*owner, QStringLiteral("ownerMenu"));
            built.addAction(QStringLiteral("Item"), [&chosen] { ++chosen; });
            menu = &built.menu();
            built.popUp(owner->mapToGlobal(QPoint(5, 5)));
        }
        ASSERT_TRUE(menu);
        EXPECT_TRUE(menu->isVisible());
        // Being a child of the owner is why the cases that delete the owner also take the menu.
        EXPECT_EQ(menu->parentWidget(), owner);
        EXPECT_EQ(QApplication::activePopupWidget(), menu.data());

        c.end(window, owner, *menu);
        // Every ending must delete the menu, not merely hide it.
        EXPECT_TRUE(waitFor([&] { return menu.isNull(); }, 5000));
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(owner.isNull(), !c.ownerLives);
        EXPECT_EQ(chosen, c.chosen);
    }
}

TEST(ContextMenu, AnItemDoesNothingOnceWhatItActsOnHasGoneAndAMenuNeverShownGoesWithItsBuilder) {
    QWidget owner;
    auto target = std::make_unique<QObject>();
    int chosen = 0;
    QPointer<QMenu> menu;
    QAction* item = nullptr;
    {
        ContextMenu built(owner);
        item = built.addAction(QStringLiteral("Act"), *target, [&chosen] { ++chosen; });
        menu = &built.menu();
        // The target is gone before the item is triggered, so the callback must be skipped.
        target.reset();
        item->trigger();
        EXPECT_EQ(chosen, 0);
    }
    // The menu was never popped up, so destroying the builder deletes it.
    EXPECT_TRUE(menu.isNull());
}
