#include "MainWindowFixture.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateTestSupport.h"
#include "support/SessionTestRig.h"

#include "views/kit/WindowRefresh.h"
#include "views/session/MainTerminalView.h"
#include "views/session/SessionTabBar.h"
#include "views/sidebar/RemoveRepositorySheet.h"
#include "views/sidebar/RepositorySection.h"
#include "views/sidebar/SidebarView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>
#include <optional>

using namespace kestrum;

namespace {

// One way a dialog opens over the window, and the control its keyboard must start on.
struct Opening {
    const char* what;
    std::function<QWidget*()> open;
    std::function<QWidget*(QWidget& dialog)> start;
};

// How the window manager meets the dialog: not yet (no event processed since it showed), once it
// is mapped and a refresh pass went by, or while the menu that opened it is still closing.
enum class Timing { starved, late, underClosingMenu };

QWidget* byName(QWidget& dialog, const char* name) {
    return dialog.findChild<QWidget*>(QString::fromLatin1(name));
}

} // namespace

// Every sheet, confirmation and alert opens with the keyboard on the same control every time: the
// Create Task name field, Cancel where the sheet or confirmation removes something, the answer an
// alert gives to Return. Never the box that deletes worktrees or a button that removes.
TEST(DialogWindows, EveryDialogOpensOnTheSameSafeControlEveryTime) {
    SessionTestRig rig;
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    AppState& state = rig.state();
    QTemporaryDir folder;
    const RepositoryRecord repository = state.repositories().constFirst();
    const TaskRecord task =
        AppStateCoreTestAccess::addTask(state, repository, QUrl::fromLocalFile(folder.path()));
    state.selectSession(session->id());
    MainWindowFixture fixture(state);
    QApplication::setActiveWindow(&fixture.window);
    auto* sidebar = fixture.window.findChild<SidebarView*>();
    auto* area = fixture.window.findChild<MainTerminalView*>();
    ASSERT_TRUE(sidebar && area);
    SessionTabBar& tabs = area->tabBar();
    ASSERT_TRUE(waitFor([&] { return sidebar->section(repository.id) && tabs.tab(session->id()); }));
    RepositorySection& section = *sidebar->section(repository.id);

    UpdateCheckResult update;
    update.outcome = UpdateCheckResult::Outcome::available;
    update.latestVersion = u"9.9"_qs;
    update.page = QUrl(u"https://example.com/kestrum"_qs);
    const Opening openings[] = {
        {"Create Task",
         [&] {
             section.openCreateTaskSheet();
             return static_cast<QWidget*>(section.createTaskSheet());
         },
         [](QWidget& dialog) { return byName(dialog, "taskName"); }},
        {"Remove Repository",
         [&] {
             section.openRemoveRepositorySheet();
             RemoveRepositorySheet* sheet = section.removeRepositorySheet();
             // The box is in the chain before Cancel and enabled: the case that must not take it.
             EXPECT_TRUE(sheet && sheet->deleteWorktreesBox()->isEnabled());
             return static_cast<QWidget*>(sheet);
         },
         [](QWidget& dialog) { return byName(dialog, "cancelRemoveRepository"); }},
        {"Remove Task",
         [&] {
             section.confirmTaskRemoval(task);
             return static_cast<QWidget*>(section.removeTaskConfirmation());
         },
         [](QWidget& dialog) { return byName(dialog, "cancelRemoveTask"); }},
        {"Close session",
         [&] {
             tabs.requestClose(session->id());
             return static_cast<QWidget*>(tabs.closeConfirmation());
         },
         [](QWidget& dialog) {
             return static_cast<QWidget*>(static_cast<QMessageBox&>(dialog).escapeButton());
         }},
        {"Quit",
         [&] {
             auto* alert = new QuitAlert(state, &fixture.window);
             alert->setAttribute(Qt::WA_DeleteOnClose);
             alert->setWindowModality(Qt::ApplicationModal);
             alert->show();
             return static_cast<QWidget*>(alert);
         },
         [](QWidget& dialog) { return byName(dialog, "terminateButton"); }},
        {"Update available",
         [&] {
             Q_EMIT fixture.updates.checkFinished(update);
             return fixture.window.findChild<QWidget*>(u"updateResult"_qs);
         },
         [](QWidget& dialog) { return byName(dialog, "openDownloadPageButton"); }},
    };
    for (const Opening& opening : openings) {
        for (Timing timing : {Timing::starved, Timing::late, Timing::underClosingMenu}) {
            for (int round = 0; round < 5; ++round) {
                SCOPED_TRACE(std::string(opening.what) + ", timing " + std::to_string(int(timing)) +
                             ", round " + std::to_string(round));
                std::optional<QMenu> menu;
                if (timing == Timing::underClosingMenu) {
                    menu.emplace(&fixture.window);
                    menu->addAction(u"Item"_qs);
                    menu->popup(fixture.window.mapToGlobal(QPoint(40, 40)));
                    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
                }
                const QPointer<QWidget> dialog = opening.open();
                ASSERT_TRUE(dialog);
                QWidget* start = opening.start(*dialog);
                ASSERT_TRUE(start);
                // Before any event: the control the activation will hand the keys to.
                EXPECT_EQ(dialog->focusWidget(), start) << "as it shows";
                if (timing == Timing::late) {
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
                    fixture.window.refresh()->schedule();
                    QTest::qWait(30);
                }
                QApplication::setActiveWindow(dialog);
                if (menu)
                    menu->close();
                EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == start; }))
                    << "on "
                    << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                    : std::string("nothing"));
                dialog->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                ASSERT_TRUE(waitFor([&] { return !dialog || !dialog->isVisible(); }));
                menu.reset();
                QApplication::setActiveWindow(&fixture.window);
            }
        }
    }
}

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

// A click on the window while a sheet or confirmation blocks it activates the window (the window
// manager does, or Qt itself without one): the dialog takes the activation back, so that what is typed
// next, Escape included, reaches it.
TEST(DialogWindows, ActivatingTheBlockedWindowHandsTheKeysBackToTheDialog) {
    SessionTestRig rig;
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    AppState& state = rig.state();
    state.selectSession(session->id());
    const RepositoryRecord repository = state.repositories().constFirst();
    MainWindowFixture fixture(state);
    QApplication::setActiveWindow(&fixture.window);
    auto* sidebar = fixture.window.findChild<SidebarView*>();
    auto* area = fixture.window.findChild<MainTerminalView*>();
    ASSERT_TRUE(sidebar && area);
    ASSERT_TRUE(waitFor([&] { return sidebar->section(repository.id) && area->tabBar().tab(session->id()); }));
    RepositorySection& section = *sidebar->section(repository.id);

    const Opening openings[] = {
        {"Create Task",
         [&] {
             section.openCreateTaskSheet();
             return static_cast<QWidget*>(section.createTaskSheet());
         },
         [](QWidget& dialog) { return byName(dialog, "taskName"); }},
        {"Close session",
         [&] {
             area->tabBar().requestClose(session->id());
             return static_cast<QWidget*>(area->tabBar().closeConfirmation());
         },
         [](QWidget& dialog) {
             return static_cast<QWidget*>(static_cast<QMessageBox&>(dialog).escapeButton());
         }},
    };
    for (const Opening& opening : openings) {
        SCOPED_TRACE(opening.what);
        const QPointer<QWidget> dialog = opening.open();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == dialog; }));

        QApplication::setActiveWindow(&fixture.window);
        EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == dialog; }));
        QWidget* keys = QApplication::focusWidget();
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys, opening.start(*dialog));
        if (auto* field = qobject_cast<QLineEdit*>(keys)) {
            QTest::keyClicks(keys, u"xyz"_qs);
            EXPECT_EQ(field->text(), u"xyz"_qs);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !dialog || !dialog->isVisible(); }));
        QApplication::setActiveWindow(&fixture.window);
    }
    EXPECT_TRUE(state.session(session->id())) << "Escape closed the question without closing the session";
}
