/*
 * Tests for CreateTaskSheet, the dialog that a repository section's plus button opens to create a
 * task from a name, a base branch and a branch prefix. The dialog previews the branch and enables
 * its create button only when the request is valid. Its static helpers are checked directly. The
 * other tests drive the sheet with keys and clicks while GitCommandGate or WorktreeGitGate holds a
 * git command mid-run. This shows the sheet before its branch options arrive, or while another
 * task operation runs. Creating hands the request to AppState and closes the sheet at once; the
 * result, a new task or an error on the sidebar's status line, is awaited afterwards.
 */
#include "SidebarTestSupport.h"

#include "views/kit/ElidedLabel.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/ProminentButton.h"
#include "views/sidebar/CreateTaskSheet.h"
#include "views/sidebar/ServerStatus.h"

#include "support/ViewTestSupport.h"
#include "support/WorktreeGitGate.h"

#include "platform/MainThread.h"
#include "services/git/GitWorktreeService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace kestrum;
using namespace kestrum::sidebartest;
using namespace kestrum::viewtest;

namespace {

QStringList items(const QComboBox& picker) {
    QStringList result;
    for (int i = 0; i < picker.count(); ++i)
        result.append(picker.itemText(i));
    return result;
}

// The sheet the section's "plus" opened, once its options are in.
CreateTaskSheet* openSheet(RepositorySection& section) {
    // Returns nullptr if no sheet opened, if it is hidden, or if its options did not load within
    // waitFor's time.
    QTest::mouseClick(section.createTaskButton(), Qt::LeftButton);
    CreateTaskSheet* sheet = section.createTaskSheet();
    if (!sheet || !sheet->isVisible() || !waitFor([&] { return sheet->didLoadOptions(); }))
        return nullptr;
    return sheet;
}

} // namespace

class CreateTaskSheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }

    AppStateHarness harness;
    // harness is declared first, so it is built before state takes a reference into it.
    AppState& state = harness.state();

    RepositoryRecord addRepository(const QString& relative) {
        harness.registerFolder(harness.makeRepository(relative).path());
        // The repository just registered is the last one in the list.
        return state.repositories().last();
    }
};

TEST_F(CreateTaskSheetTest, ChoicesPreviewAndValidityFollowTheNameRules) {
    struct Branches {
        QStringList loaded;
        QString selected;
        QStringList offered;
    };
    // The loaded branches keep their order. The selected branch is put in front only when it is
    // missing from them, so "trunk" with {dev, feature} gives {trunk, dev, feature}. With nothing
    // loaded, only the selected branch is offered.
    for (const Branches& row : QList<Branches>{
             {{}, "main", {"main"}},
             {{"dev", "main"}, "main", {"dev", "main"}},
             {{"dev", "feature"}, "trunk", {"trunk", "dev", "feature"}},
         }) {
        EXPECT_EQ(CreateTaskSheet::availableBaseBranches(row.loaded, row.selected), row.offered)
            << row.selected.toStdString();
    }

    struct Request {
        QString name;
        QString base;
        QString prefix;
        QString preview;
        bool canCreate;
    };
    // The name is trimmed and turned into a slug, and the prefix is lowered and hyphenated, with
    // empty segments and outer slashes dropped: "Web Team" gives "web-team", and " /Team//Alpha/ "
    // gives "team/alpha". An empty name or a prefix with no segments shows the placeholder and
    // cannot be created. A blank base also blocks creation even when a preview exists.
    for (const Request& row : QList<Request>{
             {"  Add login page  ", "main", "Web Team", "web-team/add-login-page", true},
             {"Add login page", "main", " /Team//Alpha/ ", "team/alpha/add-login-page", true},
             {"", "main", "kestrum", "Branch preview", false},
             {"Add login page", "main", "", "Branch preview", false},
             {"Add login page", "main", "///", "Branch preview", false},
             // The slug plays no part in the check: the state reports the bad name.
             {"!!!", "main", "kestrum", "Branch preview", true},
             {" \n", "main", "kestrum", "Branch preview", false},
             {"Fix", "  ", "kestrum", "kestrum/fix", false},
         }) {
        SCOPED_TRACE(row.name.toStdString() + " / " + row.prefix.toStdString());
        EXPECT_EQ(CreateTaskSheet::branchPreview(row.name, row.prefix), row.preview);
        EXPECT_EQ(CreateTaskSheet::canCreate(row.name, row.base, row.prefix), row.canCreate);
    }
}

TEST_F(CreateTaskSheetTest, BeforeTheOptionsArriveOnlyMainIsOfferedAndNothingCanBeSent) {
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    repository.git({QStringLiteral("branch"), QStringLiteral("dev")});
    harness.registerFolder(repository.path());
    WindowRefreshCoordinator refresh(state);
    // Holding for-each-ref, the command that lists the branches, keeps the sheet in its state
    // before the options arrive.
    GitCommandGate gate(QStringLiteral("for-each-ref"));
    QPointer<CreateTaskSheet> sheet = new CreateTaskSheet(state, refresh, state.repositories().first().id);
    sheet->show();
    ASSERT_TRUE(gate.waitUntilHeld());

    EXPECT_FALSE(sheet->didLoadOptions());
    // Until the options load, only "main" is offered, and the options group stays disabled.
    EXPECT_EQ(items(*sheet->baseBranchPicker()), QStringList{"main"});
    EXPECT_FALSE(sheet->optionsGroup()->isEnabled());
    EXPECT_TRUE(sheet->branchPrefixField()->text().isEmpty());
    QTest::keyClicks(sheet->taskNameField(), QStringLiteral("Fix login"));
    EXPECT_EQ(sheet->previewLabel()->text(), QStringLiteral("Branch preview"));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // Return with create disabled does nothing: the sheet stays, and no task operation starts.
    QTest::keyClick(sheet->taskNameField(), Qt::Key_Return);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(state.isPerformingTaskOperation());

    gate.release();
    ASSERT_TRUE(waitFor([&] { return sheet->didLoadOptions(); }));
    EXPECT_TRUE(sheet->optionsGroup()->isEnabled());
    // Once loaded, the branches appear in git's order and "main" stays selected.
    EXPECT_EQ(items(*sheet->baseBranchPicker()), (QStringList{"dev", "main"})) << "the list keeps its order";
    EXPECT_EQ(sheet->baseBranchPicker()->currentText(), QStringLiteral("main"));
    const QString prefix = sheet->branchPrefixField()->text();
    // The prefix filled in on load must be one that branchPrefix accepts. The preview shows that
    // normalised prefix followed by the slug "fix-login".
    EXPECT_NO_THROW(GitWorktreeService::branchPrefix(prefix)) << prefix.toStdString();
    EXPECT_EQ(sheet->taskNameField()->text(), QStringLiteral("Fix login")) << "typed meanwhile, kept";
    EXPECT_EQ(sheet->previewLabel()->text(), GitWorktreeService::branchPrefix(prefix) + u"/fix-login");
    EXPECT_TRUE(sheet->createButton()->isEnabled());

    // Another branch chosen: the request carries it.
    sheet->baseBranchPicker()->setCurrentIndex(0);
    // The selected base branch follows the picker's change asynchronously, so the test waits for
    // it.
    ASSERT_TRUE(waitFor([&] { return sheet->selectedBaseBranch() == u"dev"; }));
    EXPECT_EQ(items(*sheet->baseBranchPicker()), (QStringList{"dev", "main"}));
    // The sheet was made with new here, so the test deletes it itself.
    delete sheet.data();
}

TEST_F(CreateTaskSheetTest, CreatingHandsTheRequestOverAndTheStatusLineReportsABadName) {
    addRepository(QStringLiteral("repos/alpha"));
    SidebarHost host(state);
    RepositorySection* section = host.section();
    ASSERT_TRUE(section);
    QPointer<CreateTaskSheet> sheet = openSheet(*section);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 440);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("createTaskSubtitle"))->text(),
              QStringLiteral("Kestrum creates a branch and managed worktree for alpha."));
    EXPECT_TRUE(richTextOffenders(*sheet).isEmpty()) << richTextOffenders(*sheet).join(u' ').toStdString();
    render(*sheet, QStringLiteral("create-task-sheet"));

    // The prefix as typed, the name with spaces around it.
    sheet->branchPrefixField()->selectAll();
    QTest::keyClicks(sheet->branchPrefixField(), QStringLiteral("Web Team"));
    QTest::keyClicks(sheet->taskNameField(), QStringLiteral("  Add login page  "));
    EXPECT_EQ(sheet->previewLabel()->text(), QStringLiteral("web-team/add-login-page"));
    QTest::keyClick(sheet->taskNameField(), Qt::Key_Return);
    // Pending deferred deletions are run so that a sheet closed with deleteLater is really gone
    // and the QPointer is null.
    runDeferredDeletes();
    EXPECT_FALSE(sheet) << "closed at once, without waiting for git";
    ASSERT_TRUE(state.isPerformingTaskOperation());
    // Adding a worktree runs git, hence the 30000 ms wait. If no task appears, the operation's
    // error is printed.
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }, 30000));
    ASSERT_EQ(state.tasks().size(), 1) << state.taskOperationError().value_or(QString()).toStdString();
    const TaskRecord task = state.tasks().first();
    EXPECT_EQ(task.name, QStringLiteral("Add login page"));
    EXPECT_EQ(task.branch, QStringLiteral("web-team/add-login-page"));
    // The prefix is stored in its normalised form, and the next sheet starts from it.
    EXPECT_EQ(state.appSettings().taskBranchPrefix, QStringLiteral("web-team")) << "remembered, normalised";
    ASSERT_TRUE(waitFor([&] { return section->row(task.id) && section->row(task.id)->model().isSelected; }))
        << "the new task's row, selected";

    // A name without letters or digits may be sent; the state refuses it after the sheet closed.
    sheet = openSheet(*section);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->branchPrefixField()->text(), QStringLiteral("web-team")) << "the prefix used last";
    QTest::keyClicks(sheet->taskNameField(), QStringLiteral("!!!"));
    EXPECT_EQ(sheet->previewLabel()->text(), QStringLiteral("Branch preview"));
    ASSERT_TRUE(sheet->createButton()->isEnabled());
    // "!!!" passes the sheet's check, since the slug is not part of it, so the sheet closes and
    // AppState rejects the name afterwards.
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    runDeferredDeletes();
    EXPECT_FALSE(sheet);
    // The rejection appears on the sidebar's server status line, and no second task is added.
    ASSERT_TRUE(waitFor([&] { return host.view.serverStatusFrame()->isVisible(); }));
    EXPECT_EQ(host.view.serverStatus()->shownLine().text,
              QStringLiteral("Task name must contain at least one letter or number."));
    EXPECT_EQ(state.tasks().size(), 1);
}

TEST_F(CreateTaskSheetTest, EscapeClosesWithoutAskingTheState) {
    addRepository(QStringLiteral("repos/alpha"));
    SidebarHost host(state);
    QPointer<CreateTaskSheet> sheet = openSheet(*host.section());
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->taskNameField(), QStringLiteral("Fix login"));
    // The prefix field is enabled only once the options have loaded.
    ASSERT_TRUE(waitFor([&] { return sheet->branchPrefixField()->isEnabled(); }));

    // Tab reaches every control in the order shown, around; Shift+Tab walks it back.
    QApplication::setActiveWindow(sheet);
    const QList<QWidget*> order{sheet->taskNameField(), sheet->baseBranchPicker(), sheet->branchPrefixField(),
                                sheet->cancelButton(), sheet->createButton()};
    sheet->taskNameField()->setFocus(Qt::TabFocusReason);
    // Index step % 5 makes the fifth Tab wrap from Create back to the name field.
    for (qsizetype step = 1; step <= order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[step % order.size()]) << "Tab " << step;
    }
    // (5 − step) % 5 walks backwards: the first Shift+Tab goes from the name field to Create
    // (index 4), and the fifth reaches the name field again (index 0).
    for (qsizetype step = 1; step <= order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), order[(order.size() - step) % order.size()])
            << "Shift+Tab " << step;
    }
    sheet->taskNameField()->setFocus();
    // The save counts are taken before Escape, so the test can show that cancelling wrote neither
    // the state nor the settings.
    const int stateSaves = harness.stateStore->saves;
    const int settingsSaves = harness.settingsStore->saves;

    QTest::keyClick(sheet->taskNameField(), Qt::Key_Escape);
    runDeferredDeletes();
    EXPECT_FALSE(sheet);
    // The short wait gives any queued request time to surface before the test checks that none
    // started.
    QTest::qWait(50);
    EXPECT_FALSE(state.isPerformingTaskOperation());
    EXPECT_TRUE(state.tasks().isEmpty());
    EXPECT_EQ(harness.stateStore->saves, stateSaves);
    EXPECT_EQ(harness.settingsStore->saves, settingsSaves);
}

TEST_F(CreateTaskSheetTest, ASheetClosedBeforeItsOptionsArriveIgnoresThem) {
    addRepository(QStringLiteral("repos/alpha"));
    SidebarHost host(state);
    RepositorySection* section = host.section();
    {
        // The gate lives only inside this block, so the branch listing is held while the sheet is
        // rejected and destroyed.
        GitCommandGate gate(QStringLiteral("for-each-ref"));
        QTest::mouseClick(section->createTaskButton(), Qt::LeftButton);
        QPointer<CreateTaskSheet> sheet = section->createTaskSheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(gate.waitUntilHeld());
        sheet->reject();
        runDeferredDeletes();
        EXPECT_FALSE(sheet);
        EXPECT_FALSE(section->createTaskSheet());
    }
    // The answer lands after the sheet is gone.
    waitForBackgroundWork(10000);
    QTest::qWait(50);

    // A new opening loads its own.
    QPointer<CreateTaskSheet> again = openSheet(*section);
    ASSERT_TRUE(again);
    // The new sheet has loaded its own options, which for this repository are just "main".
    EXPECT_EQ(items(*again->baseBranchPicker()), QStringList{"main"});
    again->reject();
}

TEST_F(CreateTaskSheetTest, CreateWaitsWhileAnotherTaskOperationRuns) {
    const RepositoryRecord repository = addRepository(QStringLiteral("repos/alpha"));
    SidebarHost host(state);
    QPointer<CreateTaskSheet> sheet = openSheet(*host.section());
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->taskNameField(), QStringLiteral("Second task"));
    ASSERT_TRUE(sheet->createButton()->isEnabled());
    EXPECT_TRUE(sheet->createButton()->toolTip().isEmpty());

    {
        // Another section's creation, held while git adds its worktree.
        WorktreeGitGate gate(QStringLiteral("add"));
        state.createTask(repository.id, QStringLiteral("First task"), QStringLiteral("main"),
                         QStringLiteral("kestrum"));
        ASSERT_TRUE(gate.waitUntilHeld());
        // While another task operation runs, create is disabled, and its tooltip gives the reason.
        ASSERT_TRUE(waitFor([&] { return !sheet->createButton()->isEnabled(); }));
        EXPECT_EQ(sheet->createButton()->toolTip(),
                  plainToolTip(QStringLiteral("Task operation already in progress")));
        // Neither Return nor a click sends anything: the sheet stays open with its name kept.
        QTest::keyClick(sheet->taskNameField(), Qt::Key_Return);
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
        runDeferredDeletes();
        ASSERT_TRUE(sheet) << "the request is not dropped: the sheet stays open";
        EXPECT_TRUE(sheet->isVisible());

        gate.release();
        ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }, 30000));
    }
    ASSERT_EQ(state.tasks().size(), 1);
    // When the other operation ends, create is enabled again and its tooltip is cleared.
    ASSERT_TRUE(waitFor([&] { return sheet->createButton()->isEnabled(); }));
    EXPECT_TRUE(sheet->createButton()->toolTip().isEmpty());
    QTest::keyClick(sheet->taskNameField(), Qt::Key_Return);
    runDeferredDeletes();
    EXPECT_FALSE(sheet);
    // Only the second request starts now, and it produces the second task with the name typed
    // earlier.
    ASSERT_TRUE(
        waitFor([&] { return !state.isPerformingTaskOperation() && state.tasks().size() == 2; }, 30000))
        << state.taskOperationError().value_or(QString()).toStdString();
    EXPECT_EQ(state.tasks().last().name, QStringLiteral("Second task"));
}
