/*
 * Tests the sheet for removing a repository, opened through the repository header's context menu
 * as a user would open it. Each test builds an app state with one repository, hosts the sidebar on
 * it and opens the sheet with openFromMenu. It then checks the sheet's texts, button states and
 * keyboard handling before pressing Remove or rejecting. The cases are a repository with no tasks,
 * one with a running terminal session, and one whose task worktree has uncommitted changes.
 * Removal runs as an asynchronous task operation, so outcomes are polled with waitFor.
 */
#include "SidebarTestSupport.h"

#include "views/kit/KestrumStyle.h"
#include "views/kit/PlainText.h"
#include "views/kit/ProminentButton.h"
#include "views/sidebar/EmptySidebar.h"
#include "views/sidebar/RemoveRepositorySheet.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/SessionTestRig.h"
#include "support/ViewTestSupport.h"

#include "platform/FileUrl.h"
#include "terminal/KestrumTerminalView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <cerrno>
#include <csignal>

using namespace kestrum;
using namespace kestrum::sidebartest;
using namespace kestrum::viewtest;

namespace {

// The sheet as the header's menu opens it.
RemoveRepositorySheet* openFromMenu(RepositorySection& section) {
    // The context-menu event is sent at the header's centre, and the popup it opens is then read
    // back from QApplication::activePopupWidget.
    QWidget* header = section.header();
    const QPoint at(header->width() / 2, header->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->mapToGlobal(at));
    QApplication::sendEvent(header, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Returning null instead of asserting is needed because GoogleTest's ASSERT macros only work
    // in void functions; each caller's ASSERT_TRUE(sheet) reports the failure instead.
    if (!menu || menu->actions().size() != 1)
        return nullptr;
    QAction* remove = menu->actions().first();
    EXPECT_EQ(remove->text(), QStringLiteral("Remove Repository..."));
    EXPECT_TRUE(KestrumStyle::isDestructive(*remove));
    EXPECT_TRUE(remove->isEnabled());
    remove->trigger();
    // Triggering the action from code leaves the popup open, so it is closed here to keep it from
    // staying the active popup over the sheet.
    menu->close();
    return section.removeRepositorySheet();
}

// kill with a negative pid and signal 0 sends nothing and only probes the whole process group. Any
// failure other than ESRCH, such as EPERM, still counts as the group existing, so only "no such
// process" reports it gone.
bool processGroupExists(pid_t group) {
    return ::kill(-group, 0) == 0 || errno != ESRCH;
}

// Both summaries name "alpha", the folder each test registers. keepSummary is shown while the
// delete-worktrees box is unchecked, and deleteSummary once it is checked.
const QString keepSummary =
    QStringLiteral("Kestrum will unregister alpha and remove its session history. Local "
                   "checkout folders and managed worktrees stay on disk.");
const QString deleteSummary = QStringLiteral("Kestrum will unregister alpha, remove its session history, and "
                                             "delete clean managed task worktrees. Branches are preserved.");

} // namespace

class RemoveRepositorySheetTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so every rendered image uses the same theme.
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(RemoveRepositorySheetTest, WithoutTasksOnlyUnregisteringIsOfferedAndReturnRemovesNothing) {
    AppStateHarness harness;
    AppState& state = harness.state();
    harness.registerFolder(harness.makeRepository(QStringLiteral("repos/alpha")).path());
    SidebarHost host(state);
    QPointer<RemoveRepositorySheet> sheet = openFromMenu(*host.section());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->windowType(), Qt::Dialog);
    // Without CustomizeWindowHint the window manager is asked for every button, minimise included.
    EXPECT_EQ(sheet->windowFlags() &
                  (Qt::CustomizeWindowHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
              Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_TRUE(richTextOffenders(*sheet).isEmpty()) << richTextOffenders(*sheet).join(u' ').toStdString();
    render(*sheet, QStringLiteral("remove-repository-sheet"));

    // Without tasks there are no managed worktrees to delete, so the box is both disabled and
    // unchecked.
    EXPECT_FALSE(sheet->deleteWorktreesBox()->isEnabled());
    EXPECT_FALSE(sheet->deleteWorktreesBox()->isChecked());
    EXPECT_FALSE(sheet->warningLabel()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->summaryLabel()->text(), keepSummary);
    EXPECT_TRUE(sheet->reasonLabel()->isHidden());
    EXPECT_EQ(sheet->removeButton()->text(), QStringLiteral("Remove"));
    EXPECT_TRUE(sheet->removeButton()->isEnabled());

    // No button answers Return, wherever the focus is.
    for (QWidget* target : QList<QWidget*>{sheet->removeButton(), sheet->cancelButton(),
                                           sheet->deleteWorktreesBox(), sheet.data()}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
    }
    // A sheet closed by Return or Enter would be deleted later, so deferred deletes are flushed
    // before the QPointer is checked. A live, visible sheet and an unchanged repository count show
    // that neither key accepted nor rejected it.
    runDeferredDeletes();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(state.repositories().size(), 1);

    QTest::mouseClick(sheet->removeButton(), Qt::LeftButton);
    // The click closes the sheet at once, but the unregistering runs as a task operation, so both
    // the empty list and the finished operation are awaited.
    runDeferredDeletes();
    EXPECT_FALSE(sheet);
    ASSERT_TRUE(
        waitFor([&] { return state.repositories().isEmpty() && !state.isPerformingTaskOperation(); }));
    // With no repositories left, the sidebar shows its empty view instead of the list.
    ASSERT_TRUE(waitFor([&] { return host.view.emptySidebar()->isVisible(); }));
    EXPECT_FALSE(state.taskOperationError());
}

TEST_F(RemoveRepositorySheetTest, AnActiveSessionIsAnnouncedAndEndedWithTheRepository) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session && session->hasActiveProcess());
    const pid_t shell = session->terminalView()->processId();
    // A pid above 1 is required because processGroupExists negates it: 1 would become kill(-1, 0),
    // which probes every process, and 0 would probe the test's own group.
    ASSERT_GT(shell, 1);
    SidebarHost host(state);
    QPointer<RemoveRepositorySheet> sheet = openFromMenu(*host.section());
    ASSERT_TRUE(sheet);

    // The warning counts the sessions that will end, here one, in the singular. The button is
    // renamed but stays enabled.
    EXPECT_TRUE(sheet->warningLabel()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->warningLabel()->text(), QStringLiteral("1 active session will be terminated."));
    EXPECT_EQ(sheet->removeButton()->text(), QStringLiteral("Terminate and Remove"));
    EXPECT_TRUE(sheet->removeButton()->isEnabled()) << "the sheet always permits ending what it warns about";
    EXPECT_TRUE(sheet->reasonLabel()->isHidden());
    render(*sheet, QStringLiteral("remove-repository-sheet-session"));

    QTest::mouseClick(sheet->removeButton(), Qt::LeftButton);
    runDeferredDeletes();
    EXPECT_FALSE(sheet);
    ASSERT_TRUE(waitFor([&] { return state.repositories().isEmpty() && !state.isPerformingTaskOperation(); }))
        << state.taskOperationError().value_or(QString()).toStdString();
    EXPECT_TRUE(state.sessions().isEmpty());
    // The shell's pid is used as its process group id, and the group gets up to 4000 ms to
    // disappear after removal.
    EXPECT_TRUE(waitFor([&] { return !processGroupExists(shell); }, 4000))
        << "the session's process group ended";
}

TEST_F(RemoveRepositorySheetTest, ADirtyTaskBlocksDeletingTheWorktreesUntilTheBoxIsCleared) {
    AppStateHarness harness;
    AppState& state = harness.state();
    harness.registerFolder(harness.makeRepository(QStringLiteral("repos/alpha")).path());
    const QUuid repositoryId = state.repositories().first().id;
    for (const QString& name : {QStringLiteral("Gone work"), QStringLiteral("Dirty work")}) {
        state.createTask(repositoryId, name, QStringLiteral("main"), QStringLiteral("kestrum"));
        // Each creation is awaited, for up to 30 s, before the next starts, so the two task
        // operations never overlap.
        ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }, 30000));
    }
    ASSERT_EQ(state.tasks().size(), 2) << state.taskOperationError().value_or(QString()).toStdString();
    // The task order follows creation order: index 0 is "Gone work" and index 1 is "Dirty work".
    WorkspaceRuntime* gone = state.workspace(state.tasks()[0].workspaceId);
    WorkspaceRuntime* dirty = state.workspace(state.tasks()[1].workspaceId);
    ASSERT_TRUE(gone && dirty);
    // A task whose folder is gone does not block; the next one decides.
    ASSERT_TRUE(QDir(urlPath(gone->record().path)).removeRecursively());
    // An untracked file makes the worktree dirty. The git reading is then forced and awaited, so
    // dirtyFileCount is already above zero when the sheet opens and reads it.
    TempGitRepository::at(urlPath(dirty->record().path)).writeFile(QStringLiteral("notes.txt"), "draft\n");
    bool read = false;
    AppStateCoreTestAccess::refreshRepositoriesNow(state, *dirty, [&] { read = true; });
    ASSERT_TRUE(waitFor([&] { return read; }));
    ASSERT_GT(dirty->git().dirtyFileCount, 0);

    SidebarHost host(state);
    QPointer<RemoveRepositorySheet> sheet = openFromMenu(*host.section());
    ASSERT_TRUE(sheet);
    QCheckBox* box = sheet->deleteWorktreesBox();
    // Two tasks have worktrees, so deleting them is offered, but never preselected.
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(box->isChecked()) << "unchecked at every opening";
    EXPECT_TRUE(sheet->reasonLabel()->isHidden());

    // Tab reaches every control in the order shown, around; Shift+Tab walks it back.
    QApplication::setActiveWindow(sheet);
    box->setFocus(Qt::TabFocusReason);
    const QList<QWidget*> order{box, sheet->cancelButton(), sheet->removeButton()};
    for (int step = 1; step <= 6; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // step % 3 walks forward and wraps: step 1 is Cancel, 2 is Remove, 3 is back on the box,
        // and steps 4 to 6 repeat this.
        EXPECT_EQ(QApplication::focusWidget(), order[step % 3]) << "Tab " << step;
    }
    for (int step = 1; step <= 6; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        // (3 - step % 3) % 3 walks backward: step 1 gives index 2 (Remove), step 2 gives 1
        // (Cancel), step 3 gives 0 (the box), and so on.
        EXPECT_EQ(QApplication::focusWidget(), order[(3 - step % 3) % 3]) << "Shift+Tab " << step;
    }
    // Moving focus across the box with the keyboard never toggles it.
    EXPECT_FALSE(box->isChecked());

    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->isChecked());
    EXPECT_EQ(sheet->summaryLabel()->text(), deleteSummary);
    // The reason names only the dirty task. The task whose folder was removed is skipped, and
    // Remove stays disabled while the box is checked.
    EXPECT_FALSE(sheet->reasonLabel()->isHidden());
    EXPECT_EQ(
        sheet->reasonLabel()->text(),
        QStringLiteral("Commit or discard pending changes in Dirty work before deleting managed worktrees."));
    EXPECT_FALSE(sheet->removeButton()->isEnabled());
    render(*sheet, QStringLiteral("remove-repository-sheet-blocked"));

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(sheet->summaryLabel()->text(), keepSummary);
    EXPECT_TRUE(sheet->reasonLabel()->isHidden());
    EXPECT_TRUE(sheet->removeButton()->isEnabled());
    // reject closes the sheet without removing anything.
    sheet->reject();
}
