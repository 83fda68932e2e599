/*
 * Tests the inspector's tab picker, what it shows for each tab and selection, the jump from an
 * Overview row to its Changes section, the picker's keys and accessibility, and menus left open
 * while their view goes. Each test has a harness AppState and a WindowRefreshCoordinator over it.
 * The InspectorView is built by show() once repositories and settings are in place. pass()
 * schedules a refresh and waits for its pass, so state changes reach the view before the checks.
 * Repositories are real temporary git checkouts, and addRepository waits for each one's first git
 * reading.
 */
#include "views/inspector/InspectorView.h"
#include "views/inspector/SegmentedControl.h"
#include "views/inspector/activity/ActivityView.h"
#include "views/inspector/activity/WrappedTextView.h"
#include "views/inspector/changes/ChangesView.h"
#include "views/inspector/changes/DiffSectionList.h"
#include "views/inspector/changes/DiffSectionView.h"
#include "views/inspector/overview/ObservedRepositoriesCard.h"
#include "views/inspector/overview/ObservedRepositoryRow.h"
#include "views/inspector/overview/OverviewView.h"
#include "views/inspector/overview/RepositoryActionsMenu.h"
#include "views/inspector/overview/WorkspaceOverviewView.h"
#include "views/kit/InspectorPlaceholder.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/window/WindowRefreshCoordinator.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateTestSupport.h"
#include "support/ViewTestSupport.h"

#include "platform/FileUrl.h"
#include "state/GitMonitor.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// The inspector over a real AppState with registered repositories, shown offscreen and brought up
// to date by the window's refresh.
class InspectorViewTest : public ::testing::Test {
protected:
    // The theme is applied once for the whole suite, so colours such as
    // KestrumTheme::signalOrange() compare equal to what the picker uses.
    static void SetUpTestSuite() { useKestrumTheme(); }

    // Members are initialised in declaration order. harness is declared before refresh, so the
    // state exists by the time the coordinator is built over it.
    InspectorViewTest() : refresh(state()) {}

    AppState& state() { return harness.state(); }

    // Registers a repository (and so selects it), its first reading landed.
    WorkspaceRuntime* addRepository(const QString& name) {
        // Registering a folder selects it, so selectedWorkspace() is the new repository. The wait
        // allows up to 20 s for git.lastUpdated to be set. If the wait fails, the expectation
        // fails and the pointer is still returned.
        harness.registerFolder(harness.makeRepository(u"repos/" + name).path());
        WorkspaceRuntime* workspace = state().selectedWorkspace();
        EXPECT_TRUE(waitFor([&] { return workspace && workspace->git().lastUpdated.has_value(); }, 20000));
        return workspace;
    }

    InspectorView& show() {
        // Replaces any earlier inspector, which destroys it. The fixed 390×700 size gives the
        // picker and the content a known width.
        inspector = std::make_unique<InspectorView>(state(), refresh);
        inspector->resize(390, 700);
        inspector->show();
        pass();
        return *inspector;
    }

    // Scheduling comes before the spy so that the pass this call asked for is the one awaited. A
    // one-second timeout does not fail the test. processEvents then runs work the pass queued.
    void pass() {
        refresh.schedule();
        QSignalSpy passes(&refresh, &WindowRefresh::pass);
        passes.wait(1000);
        QCoreApplication::processEvents();
    }

    // Settings are copied, changed and written back through the test access. The pass that follows
    // lets the picker gain or lose its Activity segment before the caller checks.
    void setTroubleshooting(bool on) {
        AppSettingsDocument settings = state().appSettings();
        settings.enableTroubleshootingControls = on;
        AppStateCoreTestAccess::setAppSettings(state(), settings);
        pass();
    }

    // The picker's segment titles in order, for comparing against expected tab lists.
    QStringList segments() { return inspector->picker().segments(); }

    // Must stay declared before refresh, which is constructed over its state.
    AppStateHarness harness;
    WindowRefreshCoordinator refresh;
    std::unique_ptr<InspectorView> inspector;
};

} // namespace

// Activity appears only with troubleshooting on. Withdrawing it falls back to Overview only when
// Activity was the shown tab.
TEST_F(InspectorViewTest, TheActivityTabComesWithTroubleshootingAndFallsBackToOverviewWhenWithdrawn) {
    addRepository(QStringLiteral("alpha"));
    InspectorView& view = show();
    EXPECT_EQ(segments(), (QStringList{"Overview", "Changes"}));
    EXPECT_EQ(view.picker().currentIndex(), 0);
    // With a workspace selected, the default tab is Overview at index 0, tinted signal orange,
    // showing the workspace overview.
    EXPECT_EQ(view.picker().tint(), KestrumTheme::signalOrange());
    EXPECT_TRUE(qobject_cast<WorkspaceOverviewView*>(view.content()));

    setTroubleshooting(true);
    EXPECT_EQ(segments(), (QStringList{"Overview", "Changes", "Activity"}));
    EXPECT_EQ(view.selectedTab(), InspectorTab::overview);

    // Without a session the Activity tab says to select one.
    QTest::mouseClick(view.picker().segment(2), Qt::LeftButton);
    // Clicking the third segment chooses Activity. With no session selected, the content is the
    // empty Activity view, not a session's list.
    EXPECT_EQ(view.selectedTab(), InspectorTab::activity);
    EXPECT_EQ(view.content(), view.emptyActivityView());

    setTroubleshooting(false);
    // Withdrawn while chosen, Activity gives way to Overview, and the picker's index follows back
    // to 0.
    EXPECT_EQ(view.selectedTab(), InspectorTab::overview);
    EXPECT_EQ(segments(), (QStringList{"Overview", "Changes"}));
    EXPECT_EQ(view.picker().currentIndex(), 0);

    // Withdrawn while another tab is shown, nothing moves.
    setTroubleshooting(true);
    view.selectTab(InspectorTab::changes);
    setTroubleshooting(false);
    EXPECT_EQ(view.selectedTab(), InspectorTab::changes);
    EXPECT_EQ(view.content(), &view.changesView());
    EXPECT_TRUE(richTextOffenders(view).isEmpty());
}

// In a narrow inspector the picker shares its room by what each title needs: "Overview" is not cut
// while a shorter title has room to spare.
TEST_F(InspectorViewTest, ANarrowPickerShowsEveryTitleWholeWhileTheyFit) {
    // Troubleshooting is turned on before show() so the picker starts with three titles to share
    // the narrow width.
    setTroubleshooting(true);
    InspectorView& view = show();
    SegmentedControl& picker = view.picker();
    ASSERT_EQ(segments().size(), 3);
    // For each title: its advance rounded up, plus 2 px per side. Example: titles of 60, 58 and 52
    // px give needed = 64 + 62 + 56 = 182. The view is then set to 182 + 24 + 8 = 214 wide, so the
    // titles only just fit.
    int needed = 0;
    for (int index = 0; index < 3; ++index)
        needed += int(std::ceil(QFontMetricsF(picker.segment(index)->font()).horizontalAdvance(segments()[index]))) +
                  2 * 2;
    view.resize(needed + 2 * 12 + 4 * 2, view.height());
    QCoreApplication::processEvents();
    // The picker must not be wider than the view, or the elision check below would pass on
    // segments drawn past the edge.
    ASSERT_LE(picker.width(), view.width());
    // Eliding each title to its segment's width less 4 must leave it whole. If any segment got
    // less than its title needs, the text would gain an ellipsis.
    for (int index = 0; index < 3; ++index) {
        const QWidget& segment = *picker.segment(index);
        // The segment draws its title in its width less 2 on each side.
        EXPECT_EQ(segment.fontMetrics().elidedText(segments()[index], Qt::ElideRight, segment.width() - 2 * 2),
                  segments()[index]);
    }
}

// With nothing selected, the placeholder fills every tab, yet the picker still records the chosen
// index.
TEST_F(InspectorViewTest, WithoutAWorkspaceThePlaceholderShowsWhateverTheTab) {
    InspectorView& view = show();
    EXPECT_EQ(view.content(), &view.placeholder());
    EXPECT_EQ(view.placeholder().title(), u"Selection details appear here");
    view.selectTab(InspectorTab::changes);
    EXPECT_EQ(view.content(), &view.placeholder());
    EXPECT_EQ(view.picker().currentIndex(), 1);

    // The chosen tab applies once a workspace is selected.
    WorkspaceRuntime* workspace = addRepository(QStringLiteral("alpha"));
    // A pass is needed after the selection changes for the remembered Changes tab to replace the
    // placeholder.
    pass();
    EXPECT_EQ(view.content(), &view.changesView());
    EXPECT_EQ(view.changesView().workspace(), workspace);
}

// The focused group id here names no existing group. It is kept as given and carried across to the
// newly selected workspace.
TEST_F(InspectorViewTest, TabFocusAndActivityFollowTheSelection) {
    WorkspaceRuntime* alpha = addRepository(QStringLiteral("alpha"));
    WorkspaceRuntime* beta = addRepository(QStringLiteral("beta"));
    setTroubleshooting(true);
    InspectorView& view = show();
    view.showChanges(QStringLiteral("primary-/nowhere"));
    // Registering beta selected it last, so selecting alpha is a real change the view has to
    // follow.
    state().selectWorkspace(alpha->id());
    pass();
    EXPECT_EQ(view.selectedTab(), InspectorTab::changes);
    EXPECT_EQ(view.changesView().workspace(), alpha);
    EXPECT_EQ(view.changesView().focusedGroupId(), u"primary-/nowhere");

    // Show-changes without an id still opens Changes, with no focus.
    view.selectTab(InspectorTab::overview);
    // A nullopt id still switches to Changes and clears the earlier focus, rather than keeping
    // "primary-/nowhere".
    view.showChanges(std::nullopt);
    EXPECT_EQ(view.selectedTab(), InspectorTab::changes);
    EXPECT_EQ(view.focusedChangesGroupId(), std::nullopt);

    // A session's Activity, then another session's: its rows start afresh.
    SessionRuntime* first =
        AppStateCoreTestAccess::addSession(state(), beta->id(), QDateTime::currentDateTimeUtc());
    SessionRuntime* second =
        AppStateCoreTestAccess::addSession(state(), beta->id(), QDateTime::currentDateTimeUtc());
    // Both sessions belong to beta. setSelection selects the workspace and the first session
    // together. That session has no events, so its Activity shows the placeholder.
    AppStateCoreTestAccess::setSelection(state(), beta->id(), first->id());
    view.selectTab(InspectorTab::activity);
    ASSERT_TRUE(view.activityView());
    EXPECT_EQ(view.activityView()->session(), first);
    EXPECT_TRUE(view.activityView()->isShowingPlaceholder());
    // After the selection moves to the second session, the Activity view is for that session; none
    // of the first's rows carry over.
    AppStateCoreTestAccess::setSelection(state(), beta->id(), second->id());
    pass();
    ASSERT_TRUE(view.activityView());
    EXPECT_EQ(view.activityView()->session(), second);

    // The Overview of a selected session is the session's.
    view.selectTab(InspectorTab::overview);
    // With a session selected, Overview shows the session's overview, matched by its id.
    auto* overview = qobject_cast<OverviewView*>(view.content());
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->sessionId(), second->id());
}

// Sixty changed lines per repository make each diff section tall. This leaves room for the list to
// scroll to a lower section.
TEST_F(InspectorViewTest, ViewChangesInTheOverviewOpensChangesWithThatSectionAtTheTop) {
    WorkspaceRuntime* workspace = addRepository(QStringLiteral("main"));
    const auto changeAll = [](const QString& root) {
        QByteArray content;
        for (int line = 0; line < 60; ++line)
            content += "changed line " + QByteArray::number(line) + "\n";
        TempGitRepository::at(root).writeFile(QStringLiteral("README.md"), content);
    };
    changeAll(urlPath(workspace->record().path));
    // The git reading is taken synchronously, so the changes exist before the inspector is built.
    workspace->setGit(GitMonitor::readSnapshot(urlPath(workspace->record().path)));
    QString focused;
    for (const QString& name : {u"alpha"_qs, u"beta"_qs}) {
        const QString root = harness.makeRepository(u"observed/" + name).path();
        changeAll(root);
        ObservedRepositoryRuntime* observed =
            workspace->addObservedRepository(fileUrl(root, true), QDateTime::currentDateTimeUtc());
        observed->setGit(GitMonitor::readSnapshot(root));
        // After the loop, focused is beta's group id, the last observed repository. Its section
        // sits below the others, so reaching it needs a scroll.
        focused = u"observed-" + root;
    }
    InspectorView& view = show();
    auto* overview = qobject_cast<WorkspaceOverviewView*>(view.content());
    ASSERT_TRUE(overview);
    ObservedRepositoryRow* row = nullptr;
    for (ObservedRepositoryRow* candidate : overview->repositoriesCard().rows()) {
        if (candidate->group().id == focused)
            row = candidate;
    }
    ASSERT_TRUE(row);

    // The spy records each scroll's start. The first argument is the target position, compared
    // below with where the list ends up.
    QSignalSpy scrolls(&view.changesView(), &ChangesView::scrollStarted);
    row->viewChangesButton().click();
    EXPECT_EQ(view.selectedTab(), InspectorTab::changes);
    EXPECT_EQ(view.focusedChangesGroupId(), focused);
    EXPECT_EQ(view.content(), &view.changesView());
    const DiffSectionList& list = view.changesView().list();
    // The scroll is animated: its end is where it stops, however long a busy machine takes.
    const auto scrolledToItsTarget = [&](qsizetype count) {
        return waitFor(
            [&] { return scrolls.size() >= count && list.position() == scrolls.last().at(0).toLongLong(); });
    };
    ASSERT_TRUE(scrolledToItsTarget(1));
    DiffSectionView* section = view.changesView().section(focused);
    ASSERT_TRUE(section);
    // The focused section's top is at the scroll position, and that position is above zero, so the
    // list really moved.
    EXPECT_EQ(list.sectionTop(section), list.position());
    EXPECT_GT(list.position(), 0);

    // Through the picker with the focus remembered: the same scroll again.
    view.selectTab(InspectorTab::overview);
    view.selectTab(InspectorTab::changes);
    ASSERT_TRUE(scrolledToItsTarget(2));
    EXPECT_EQ(list.sectionTop(section), list.position());
}

// The picker is one stop of the Tab chain, the chosen tab's segment; the arrows, Home and End choose
// tabs from there (Activity included while shown) and take the keyboard along; Space and Return
// choose the focused segment. Assistive technology reads a page tab list of page tabs.
TEST_F(InspectorViewTest, ThePickerIsOneStopWhoseArrowsAndKeysChooseTabs) {
    addRepository(QStringLiteral("alpha"));
    setTroubleshooting(true);
    InspectorView& view = show();
    QApplication::setActiveWindow(&view);
    SegmentedControl& picker = view.picker();
    // Indices of segments that accept Tab focus. The picker is expected to offer exactly one, the
    // chosen tab's segment.
    const auto stops = [&] {
        QList<int> found;
        for (int index = 0; index < picker.segments().size(); ++index) {
            if (picker.segment(index)->focusPolicy() & Qt::TabFocus)
                found.append(index);
        }
        return found;
    };
    // Index of the segment holding keyboard focus, or -1 when none has it.
    const auto focusedSegment = [&] {
        for (int index = 0; index < picker.segments().size(); ++index) {
            if (picker.segment(index)->hasFocus())
                return index;
        }
        return -1;
    };
    ASSERT_EQ(segments(), (QStringList{"Overview", "Changes", "Activity"}));
    EXPECT_EQ(stops(), QList<int>{0});
    picker.segment(0)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return focusedSegment() == 0; }));

    struct Step {
        Qt::Key key;
        InspectorTab tab;
    };
    // Traced from Overview: Right goes to Changes, then Activity. Right again stays on Activity,
    // with no wrap. Left goes to Changes, Home to Overview, End to Activity, and Up acts like
    // Left, back to Changes.
    const Step steps[] = {
        {Qt::Key_Right, InspectorTab::changes},  {Qt::Key_Right, InspectorTab::activity},
        {Qt::Key_Right, InspectorTab::activity}, {Qt::Key_Left, InspectorTab::changes},
        {Qt::Key_Home, InspectorTab::overview},  {Qt::Key_End, InspectorTab::activity},
        {Qt::Key_Up, InspectorTab::changes},
    };
    for (const Step& step : steps) {
        // Keys go to whichever widget has focus, because each step moves the keyboard onto the
        // newly chosen segment.
        QTest::keyClick(QApplication::focusWidget(), step.key);
        const int index =
            int(QList<InspectorTab>{InspectorTab::overview, InspectorTab::changes, InspectorTab::activity}
                    .indexOf(step.tab));
        EXPECT_EQ(view.selectedTab(), step.tab) << "after key " << step.key;
        EXPECT_EQ(focusedSegment(), index) << "after key " << step.key;
        EXPECT_EQ(stops(), QList<int>{index});
    }

    // The tab changed by other means while the keyboard stays on a segment: Return and Space
    // choose the segment it is on.
    view.selectTab(InspectorTab::overview);
    ASSERT_EQ(focusedSegment(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(view.selectedTab(), InspectorTab::changes);
    view.selectTab(InspectorTab::activity);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(view.selectedTab(), InspectorTab::changes);

    // Withdrawing Activity while the picker has the keyboard leaves the keyboard in it.
    view.selectTab(InspectorTab::activity);
    picker.segment(2)->setFocus(Qt::TabFocusReason);
    setTroubleshooting(false);
    EXPECT_EQ(view.selectedTab(), InspectorTab::overview);
    EXPECT_TRUE(waitFor([&] { return focusedSegment() == 0; }));

    // Deferred deletes are flushed first, so the withdrawn Activity segment is gone before the
    // accessibility tree is read. Only two tabs remain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&picker);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    ASSERT_EQ(list->childCount(), 2);
    // Each page tab is named by its title, and only the first, Overview, is marked selected.
    for (int index = 0; index < 2; ++index) {
        QAccessibleInterface* tab = list->child(index);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name), segments()[index]);
        EXPECT_EQ(bool(tab->state().selected), index == 0);
    }
}

// A menu left open while its view goes: over a diff line when the tree becomes clean and a reading
// lands, over an event's body when the session goes, and a repository's actions when the repository
// leaves the Overview. Each step runs from the first turn of the event loop after the menu opened,
// which is inside the menu's own loop where there is one (the actions menu's button runs Qt's).
TEST_F(InspectorViewTest, AMenuOpenOverAViewThatGoesGoesWithIt) {
    // Setup for three menus: one dirty README, a session with one notification event for Activity,
    // and an observed repository row for the actions menu. Troubleshooting is on so Activity
    // exists.
    WorkspaceRuntime* workspace = addRepository(QStringLiteral("main"));
    const QString root = urlPath(workspace->record().path);
    TempGitRepository::at(root).writeFile(QStringLiteral("README.md"), "changed\n");
    state().refreshGitNow();
    ASSERT_TRUE(waitFor([&] { return workspace->git().dirtyFileCount == 1; }));
    SessionRuntime* session =
        AppStateCoreTestAccess::addSession(state(), workspace->id(), QDateTime::currentDateTimeUtc());
    HookEvent event;
    event.id = QUuid::createUuid();
    event.name = QStringLiteral("notification");
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.appSessionId = session->id();
    event.rawJson = QStringLiteral(R"({"message":"waiting"})");
    // Recording the event gives the session's Activity a first row, whose body is opened and
    // right-clicked later.
    state().record(event);
    const QString observedRoot = harness.makeRepository(u"observed/alpha"_qs).path();
    ObservedRepositoryRuntime* observed =
        workspace->addObservedRepository(fileUrl(observedRoot, true), QDateTime::currentDateTimeUtc());
    observed->setGit(GitMonitor::readSnapshot(observedRoot));
    setTroubleshooting(true);
    InspectorView& view = show();

    // A zero-delay timer is queued before open(). It therefore runs on the first event-loop turn
    // after the menu appears, inside the menu's own loop when open() blocks. There it notes the
    // active popup and runs meanwhile. The returned QPointer becomes null once the menu is
    // deleted.
    const auto whileMenuOpen = [&](const std::function<void()>& open,
                                   const std::function<void()>& meanwhile) {
        QPointer<QMenu> menu;
        bool seen = false;
        QTimer::singleShot(0, &view, [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            seen = menu && menu->isVisible();
            meanwhile();
        });
        open();
        EXPECT_TRUE(waitFor([&] { return seen; }, 5000)) << "the menu was open";
        return menu;
    };
    // Sends a synthetic mouse context-menu event 40 px in and halfway down the target, as a
    // right-click would.
    const auto rightClickWhileMenuOpen = [&](QWidget& target, const std::function<void()>& meanwhile) {
        return whileMenuOpen(
            [&] {
                const QPoint at(40, target.height() / 2);
                QContextMenuEvent click(QContextMenuEvent::Mouse, at, target.mapToGlobal(at));
                QApplication::sendEvent(&target, &click);
            },
            meanwhile);
    };

    auto* overview = qobject_cast<WorkspaceOverviewView*>(view.content());
    ASSERT_TRUE(overview);
    QPointer<ObservedRepositoryRow> row;
    for (ObservedRepositoryRow* candidate : overview->repositoriesCard().rows()) {
        if (candidate->group().id == u"observed-" + observedRoot)
            row = candidate;
    }
    ASSERT_TRUE(row);
    // Pressing the actions button opens its menu. Meanwhile the repository stops being observed,
    // so the row and its menu must both be deleted, leaving no popup.
    QPointer<QMenu> menu = whileMenuOpen([&] { QTest::mousePress(&row->actionsMenu(), Qt::LeftButton); },
                                         [&] { state().stopObservingRepository(*observed); });
    EXPECT_TRUE(waitFor([&] { return !row && !menu; }));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    view.selectTab(InspectorTab::changes);
    pass();
    ASSERT_EQ(view.changesView().sections().size(), 1);
    QPointer<DiffSectionView> section = view.changesView().sections().first();
    // Committing everything makes the tree clean. The forced git refresh then removes the only
    // section while its context menu is open.
    menu = rightClickWhileMenuOpen(*section->viewport(), [&] {
        testGit(root, {u"commit"_qs, u"-qam"_qs, u"x"_qs});
        state().refreshGitNow();
    });
    EXPECT_TRUE(waitFor([&] { return !section && !menu; }));
    // With no changes left, the Changes view reports the empty state.
    EXPECT_EQ(view.changesView().state(), ChangesView::State::empty);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // The session is selected and its first event expanded, so the event body exists to
    // right-click.
    AppStateCoreTestAccess::setSelection(state(), workspace->id(), session->id());
    view.selectTab(InspectorTab::activity);
    pass();
    ASSERT_TRUE(view.activityView());
    view.activityView()->setExpanded(0, true);
    pass();
    QPointer<WrappedTextView> body = view.activityView()->body(0);
    ASSERT_TRUE(body);
    // Closing the session while the body's menu is open must delete the body and the menu. The
    // empty Activity view then takes their place.
    menu = rightClickWhileMenuOpen(*body->viewport(), [&] { state().closeSession(*session, true); });
    EXPECT_TRUE(waitFor([&] { return !body && !menu; }));
    EXPECT_TRUE(view.emptyActivityView());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}
