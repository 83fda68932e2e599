/*
 * Tests one repository section of the sidebar. The first test covers collapsing through the
 * header's button and keeping that state across a relaunch. The second covers the create-task "+"
 * button's enabled state and help text for each reason a task can't be started. The third covers
 * the remove-task confirmation, which tracks a live session and then deletes the worktree.
 * PlusButton pairs the button's enabled flag with its help, so one EXPECT_EQ compares both and a
 * failure prints them.
 */
#include "SidebarTestSupport.h"

#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/sidebar/RemoveTaskConfirmation.h"
#include "views/sidebar/WorkspaceRow.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/SessionTestRig.h"
#include "support/ViewTestSupport.h"
#include "support/WorktreeGitGate.h"

#include "platform/FileUrl.h"
#include "terminal/KestrumTerminalView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <optional>

using namespace kestrum;
using namespace kestrum::sidebartest;
using namespace kestrum::viewtest;

namespace {

struct PlusButton {
    bool enabled;
    QString help;
    bool operator==(const PlusButton&) const = default;
};

// Lets GoogleTest print a value in failure messages, for example: disabled, "Create task".
std::ostream& operator<<(std::ostream& os, const PlusButton& value) {
    return os << (value.enabled ? "enabled" : "disabled") << ", \"" << value.help.toStdString() << '"';
}

PlusButton plusButton(const RepositorySection& section) {
    // The tooltip is checked against the help on every call, including each poll inside waitFor.
    EXPECT_EQ(section.createTaskButton()->toolTip(), plainToolTip(section.createTaskHelp()));
    return {section.createTaskButton()->isEnabled(), section.createTaskHelp()};
}

} // namespace

class RepositorySectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(RepositorySectionTest, CollapsingIsSavedAndSurvivesARelaunch) {
    AppStateHarness harness;
    harness.registerFolder(harness.makeRepository(QStringLiteral("repos/alpha")).path());
    // The host is held in an optional so it can be destroyed before the relaunch and rebuilt on
    // the restored state.
    std::optional<SidebarHost> host(std::in_place, harness.state());
    RepositorySection* section = host->section();
    ASSERT_TRUE(section);
    EXPECT_EQ(section->rowCount(), 1) << "the main checkout";
    EXPECT_EQ(section->collapseButton()->toolTip(), plainToolTip(QStringLiteral("Collapse repository")));
    EXPECT_EQ(section->collapseButton()->accessibleName(), QStringLiteral("alpha"));

    // The empty space after the name collapses too; the padding around the row does not.
    QAbstractButton* collapse = section->collapseButton();
    // A click 3 px from the button's right edge and one on its top pixel both fall in the padding,
    // so neither collapses.
    QTest::mouseClick(collapse, Qt::LeftButton, {}, QPoint(collapse->width() - 3, collapse->height() / 2));
    QTest::mouseClick(collapse, Qt::LeftButton, {}, QPoint(collapse->width() / 2, 1));
    EXPECT_FALSE(harness.state().repositories().first().isCollapsed);
    QTest::mouseClick(collapse, Qt::LeftButton, {},
                      QPoint(section->createTaskButton()->x() - 12, collapse->height() / 2));
    EXPECT_TRUE(harness.state().repositories().first().isCollapsed);
    ASSERT_TRUE(waitFor([&] { return section->rowCount() == 0; }));
    EXPECT_EQ(section->collapseButton()->toolTip(), plainToolTip(QStringLiteral("Expand repository")));
    EXPECT_TRUE(section->createTaskButton()->isEnabled()) << "a collapsed section can still start a task";
    render(host->view, QStringLiteral("sidebar-collapsed"));

    // The host goes first, so no widget still refers to the state being relaunched.
    host.reset();
    harness.relaunch();
    harness.state().restoreState();
    host.emplace(harness.state());
    section = host->section();
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->repository().isCollapsed);
    EXPECT_EQ(section->rowCount(), 0);
    QTest::mouseClick(section->collapseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return section->rowCount() == 1; }));
    EXPECT_FALSE(harness.state().repositories().first().isCollapsed);
}

TEST_F(RepositorySectionTest, ThePlusButtonSaysWhyNoTaskCanBeStarted) {
    AppStateHarness harness;
    AppState& state = harness.state();
    harness.registerFolder(harness.makeRepository(QStringLiteral("repos/alpha")).path());
    const TempGitRepository beta = harness.makeRepository(QStringLiteral("repos/beta"));
    harness.registerFolder(beta.path());
    // A repository whose main checkout has no workspace record.
    AppStateCoreTestAccess::addRepository(state, QStringLiteral("ghost"));
    SidebarHost host(state);
    RepositorySection* alpha = host.section(0);
    RepositorySection* betaSection = host.section(1);
    RepositorySection* ghost = host.section(2);
    ASSERT_TRUE(alpha && betaSection && ghost);

    const PlusButton create{true, QStringLiteral("Create task")};
    EXPECT_EQ(plusButton(*alpha), create);
    EXPECT_EQ(plusButton(*ghost), (PlusButton{false, QStringLiteral("Create task")}));
    EXPECT_EQ(ghost->rowCount(), 0) << "no main checkout row without its record";

    ASSERT_TRUE(QDir(beta.path()).removeRecursively());
    state.selectWorkspace(state.repositories().first().mainWorkspaceId); // any change redraws
    const PlusButton restore{false,
                             QStringLiteral("Restore the main checkout folder before creating a task")};
    // The missing folder disables creation and says how to fix it.
    ASSERT_TRUE(waitFor([&] { return plusButton(*betaSection) == restore; })) << plusButton(*betaSection);
    EXPECT_EQ(betaSection->rowCount(), 1) << "the main row stays and shows the missing path";

    {
        // The gate holds the task creation partway through, so the operation stays in progress
        // while the buttons are checked.
        WorktreeGitGate gate(QStringLiteral("add"));
        state.createTask(state.repositories().first().id, QStringLiteral("Held"), QStringLiteral("main"),
                         QStringLiteral("kestrum"));
        ASSERT_TRUE(gate.waitUntilHeld());
        const PlusButton busy{false, QStringLiteral("Task operation already in progress")};
        ASSERT_TRUE(waitFor([&] { return plusButton(*alpha) == busy; })) << plusButton(*alpha);
        // The busy text takes precedence over every other reason, so it appears even on the
        // missing-folder and ghost sections.
        EXPECT_EQ(plusButton(*betaSection), busy) << "every section";
        EXPECT_EQ(plusButton(*ghost), busy);
        gate.release();
        // Once the gate is released, the creation completes within 30 s.
        ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }, 30000));
    }
    ASSERT_TRUE(waitFor([&] { return plusButton(*alpha) == create; })) << plusButton(*alpha);
    // After the operation, each section goes back to its own reason.
    EXPECT_EQ(plusButton(*betaSection), restore);
    EXPECT_EQ(alpha->rowCount(), 2) << "the new task's row";
}

TEST_F(RepositorySectionTest, TheRemoveTaskConfirmationFollowsTheSessionAndRemovesTheWorktree) {
    SessionTestRig rig;
    AppState& state = rig.state();
    state.createTask(state.repositories().first().id, QStringLiteral("Fix login"), QStringLiteral("main"),
                     QStringLiteral("kestrum"));
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }, 30000));
    ASSERT_EQ(state.tasks().size(), 1) << state.taskOperationError().value_or(QString()).toStdString();
    const TaskRecord task = state.tasks().first();
    const QString folder = urlPath(state.workspace(task.workspaceId)->record().path);
    state.createSession(SessionKind::terminal, task.workspaceId);
    SessionRuntime* session = state.sessions().last().get();
    // The session's shell runs inside the task's worktree, which is what keeps removal blocked.
    ASSERT_TRUE(session->hasActiveProcess());
    SidebarHost host(state);
    RepositorySection* section = host.section();
    ASSERT_TRUE(section && section->row(task.id));

    // Opened while a session runs there: the dialog says why, and says otherwise once it ended.
    section->confirmTaskRemoval(task);
    QPointer<RemoveTaskConfirmation> confirmation = section->removeTaskConfirmation();
    ASSERT_TRUE(confirmation && confirmation->isVisible());
    EXPECT_EQ(confirmation->windowModality(), Qt::WindowModal);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Remove Fix login?"));
    EXPECT_EQ(confirmation->informativeText(),
              QStringLiteral("Stop active sessions before removing this task."));
    EXPECT_FALSE(confirmation->removeButton()->isEnabled());
    EXPECT_TRUE(richTextOffenders(*confirmation).isEmpty());
    // Exiting the shell ends the session, and the open dialog updates in place without being
    // reopened.
    session->terminalView()->send("exit 0\n");
    ASSERT_TRUE(waitFor([&] { return confirmation->removeButton()->isEnabled(); }));
    EXPECT_EQ(confirmation->informativeText(), RemoveTaskConfirmation::defaultMessage());
    EXPECT_EQ(confirmation->text(), QStringLiteral("Remove Fix login?"));

    // Return answers Cancel.
    QTest::keyClick(confirmation, Qt::Key_Return);
    // Cancel closes the dialog, which is deleted later, so deferred deletes are flushed before the
    // QPointer is checked.
    runDeferredDeletes();
    EXPECT_FALSE(confirmation);
    EXPECT_EQ(state.tasks().size(), 1);

    // From the row's menu this time.
    WorkspaceRow* row = section->row(task.id);
    // The menu is opened at x = 20, inside the row, and its first action is the one that asks to
    // remove the task.
    const QPoint at(20, row->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
    QApplication::sendEvent(row, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->actions().first()->isEnabled());
    menu->actions().first()->trigger();
    menu->close();
    confirmation = section->removeTaskConfirmation();
    ASSERT_TRUE(confirmation && confirmation->isVisible());
    ASSERT_TRUE(confirmation->removeButton()->isEnabled());
    QTest::mouseClick(confirmation->removeButton(), Qt::LeftButton);
    runDeferredDeletes();
    EXPECT_FALSE(confirmation);
    // The removal, worktree deletion included, is allowed up to 30 s.
    ASSERT_TRUE(waitFor([&] { return state.tasks().isEmpty() && !state.isPerformingTaskOperation(); }, 30000))
        << state.taskOperationError().value_or(QString()).toStdString();
    EXPECT_FALSE(QDir(folder).exists());
    ASSERT_TRUE(waitFor([&] { return section->row(task.id) == nullptr; }));
    // Only the main checkout's row remains.
    EXPECT_EQ(section->rowCount(), 1);
}
