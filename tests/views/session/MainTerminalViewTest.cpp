/*
 * Checks the main terminal view inside SessionArea. The selection decides whether the welcome, the
 * empty workspace, a historical or a live view shows. The welcome's repository choice runs after
 * the click returns. Terminal views belong to their sessions and outlive the area. A terminal's
 * open context menu goes with its closed session, and the state may be destroyed before the area.
 * Other tests check that no bound key is a bare Ctrl or Alt combination, and that the empty view's
 * start buttons stack when the pane is narrow.
 */
#include "SessionAreaTestSupport.h"

#include "views/kit/ClampedText.h"
#include "views/session/EmptyWorkspaceView.h"
#include "views/session/HistoricalSessionView.h"
#include "views/session/LiveSessionTerminalView.h"
#include "views/session/SessionTabBar.h"
#include "views/session/WelcomeView.h"
#include "views/session/WorkspaceHeader.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/SessionTestRig.h"
#include "support/ViewTestSupport.h"

#include "platform/FileUrl.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalPane.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// Every key sequence bound under the widget: actions, shortcuts and button mnemonics.
QList<QKeySequence> boundKeys(const QWidget& root) {
    // Collects action shortcuts, QShortcut keys and button shortcuts. Button shortcuts include the
    // mnemonics Qt takes from an ampersand in a button's text.
    QList<QKeySequence> keys;
    for (const QAction* action : root.findChildren<QAction*>())
        keys.append(action->shortcuts());
    for (const QShortcut* shortcut : root.findChildren<QShortcut*>())
        keys.append(shortcut->key());
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        // Buttons without a shortcut are skipped, so no empty sequence is collected from them.
        if (!button->shortcut().isEmpty())
            keys.append(button->shortcut());
    }
    return keys;
}

} // namespace

class MainTerminalViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }
};

// Walks one workspace through each view in turn. The welcome shows with no workspace and the empty
// view with no sessions, then comes a historical session. A live terminal is started from the
// empty view, and finally the empty view reports a deleted folder.
TEST_F(MainTerminalViewTest, TheSelectionChoosesWhatThePaneShows) {
    AppStateHarness harness;
    AppState& state = harness.state();
    SessionArea area(state);
    MainTerminalView& view = *area.view;
    area.redraw();
    // With no workspace, neither the header nor the tab bar shows.
    EXPECT_TRUE(area.shows(view.welcomeView())) << "no workspace: only the welcome";
    EXPECT_FALSE(view.header().isVisible());
    EXPECT_FALSE(view.tabBar().isVisible());

    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.registerFolder(repository.path());
    WorkspaceRuntime* workspace = state.selectedWorkspace();
    ASSERT_TRUE(workspace);
    area.redraw();
    EXPECT_TRUE(view.header().isVisible());
    EXPECT_TRUE(view.tabBar().isVisible());
    EXPECT_TRUE(area.shows(view.emptyView()));
    EXPECT_TRUE(view.tabBar().tabs().isEmpty()) << "only the New Session menu";
    EmptyWorkspaceView& empty = view.emptyView();
    EXPECT_EQ(empty.titleLabel().text(), u"No sessions in this workspace");
    EXPECT_TRUE(empty.startButtons().isVisibleTo(&empty));
    EXPECT_FALSE(empty.pathText().isVisibleTo(&empty));

    // Added stopped, with the same trailing true the historical fixture uses for its terminal
    // session.
    SessionRuntime* historical =
        AppStateCoreTestAccess::addSession(state, workspace->id(), QDateTime::currentDateTimeUtc(),
                                           SessionKind::claudeCode, SessionState::stopped, true);
    state.selectSession(historical->id());
    area.redraw();
    EXPECT_TRUE(area.shows(view.historicalView()));
    EXPECT_EQ(view.header().model().sessionState, SessionState::stopped) << "the pill shows its state";
    // The historical view does not need the session's terminal, so its terminal view stays
    // unmaterialized.
    EXPECT_FALSE(historical->terminalView()->isMaterialized()) << "shown, its terminal is not needed";

    // The empty view's buttons start each kind in the workspace (without a hook server only the
    // terminal starts; the agents leave the error text).
    state.selectWorkspace(workspace->id());
    // Selecting the workspace with no session brings the empty view back.
    AppStateCoreTestAccess::setSelection(state, workspace->id(), std::nullopt);
    area.redraw();
    ASSERT_TRUE(area.shows(empty));
    QStringList labels;
    for (int index = 0; index < 3; ++index)
        labels.append(empty.startButton(index).text());
    EXPECT_EQ(labels, (QStringList{"Start Claude Code", "Start Codex CLI", "Open Terminal"}));
    // This harness has no hook server, so the Claude button only sets the status message. Open
    // Terminal, by contrast, starts a terminal session and selects it.
    empty.startButton(0).click();
    EXPECT_EQ(state.statusMessage(), u"Hook server is not ready yet.");
    empty.startButton(2).click();
    ASSERT_TRUE(state.selectedSession());
    EXPECT_EQ(state.selectedSession()->record().kind, SessionKind::terminal);
    area.redraw();
    EXPECT_TRUE(area.shows(view.liveView()));
    EXPECT_EQ(view.liveView().terminalPane().terminalView(), state.selectedSession()->terminalView());

    // The folder goes: the empty view reports it in place of the buttons.
    AppStateCoreTestAccess::setSelection(state, workspace->id(), std::nullopt);
    // The folder is removed once the selection is back on the empty view. The next redraw swaps
    // the buttons for the missing-path title and the path.
    ASSERT_TRUE(QDir(repository.path()).removeRecursively());
    area.redraw();
    EXPECT_EQ(empty.titleLabel().text(), u"Workspace path is missing");
    EXPECT_FALSE(empty.startButtons().isVisibleTo(&empty));
    EXPECT_TRUE(empty.pathText().isVisibleTo(&empty));
    EXPECT_EQ(empty.pathText().text(), repository.path());
    EXPECT_EQ(richTextOffenders(view), QStringList());
    endSessionChildren(state);
}

// chosenFolder is set before the click, and that repository is expected to be registered only
// after the click's handler has returned.
TEST_F(MainTerminalViewTest, WelcomeChoosesARepositoryOutsideTheButtonsHandler) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.chosenFolder = QUrl::fromLocalFile(repository.path());
    SessionArea area(state);
    WelcomeView& welcome = area.view->welcomeView();
    QStringList texts;
    for (const QLabel* label : welcome.findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_EQ(texts, (QStringList{WelcomeView::headline, WelcomeView::explanation}));
    welcome.chooseRepositoryButton().click();
    EXPECT_TRUE(state.repositories().isEmpty()) << "queued: not inside the click";
    ASSERT_TRUE(waitFor([&] { return !state.repositories().isEmpty(); }));
    area.redraw();
    EXPECT_TRUE(area.shows(area.view->emptyView()));
}

// While the area lives, each session's terminal view shows in the pane. After the area is
// destroyed the views remain, without a parent, hidden and still running. Closing each session
// then frees its view.
TEST_F(MainTerminalViewTest, SessionViewsOutliveTheAreaAndAreFreedWithTheirSessions) {
    SessionTestRig rig(false);
    AppState& state = rig.state();
    QList<QPointer<KestrumTerminalView>> views;
    QList<QUuid> ids;
    {
        SessionArea area(state);
        for (int index = 0; index < 3; ++index) {
            SessionRuntime* session = rig.createSession(SessionKind::terminal);
            ASSERT_TRUE(session);
            area.redraw();
            ASSERT_EQ(area.view->liveView().terminalPane().terminalView(), session->terminalView());
            views.append(session->terminalView());
            ids.append(session->id());
        }
    }
    for (int index = 0; index < 3; ++index) {
        ASSERT_TRUE(views[index]) << "owned by its session, not by the area: " << index;
        EXPECT_FALSE(views[index]->parentWidget()) << index;
        EXPECT_FALSE(views[index]->isVisible()) << "never a window of its own: " << index;
        EXPECT_TRUE(views[index]->isProcessRunning()) << index;
    }
    for (const QUuid& id : ids)
        state.closeSession(*state.session(id), true);
    // Deletion may be deferred, so the wait polls until every QPointer reads null.
    EXPECT_TRUE(waitFor([&] {
        return std::none_of(views.cbegin(), views.cend(), [](const auto& v) { return v; });
    })) << "closing the sessions frees their views";
}

// The terminal's menu left open while its session is closed goes with the session's view. The close
// runs from the first turn of the event loop after the right-click, which would be inside the menu's
// own loop if it had one.
TEST_F(MainTerminalViewTest, TheTerminalsMenuGoesWithItsClosedSession) {
    SessionTestRig rig(false);
    AppState& state = rig.state();
    SessionArea area(state);
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    area.redraw();
    QPointer<KestrumTerminalView> terminal = session->terminalView();
    ASSERT_EQ(area.view->liveView().terminalPane().terminalView(), terminal.data());
    QPointer<QMenu> menu;
    bool seen = false;
    // A zero-delay timer with the area's view as context runs on the next event loop turn after
    // the right-click. Qt drops the call if that view is destroyed first.
    QTimer::singleShot(0, area.view.get(), [&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        seen = menu && menu->isVisible();
        state.closeSession(*session, true);
    });
    QWidget* surface = terminal->viewport();
    const QPoint at(20, 20);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, surface->mapToGlobal(at));
    // sendEvent delivers the right-click synchronously to the terminal's viewport.
    QApplication::sendEvent(surface, &click);
    // Waits up to 5000 ms for the timer to have found the menu visible.
    ASSERT_TRUE(waitFor([&] { return seen; }, 5000)) << "the menu was open";
    // Both the terminal view and its menu must be destroyed.
    EXPECT_TRUE(waitFor([&] { return !terminal && !menu; }));
    area.redraw();
    EXPECT_FALSE(area.view->liveView().terminalPane().terminalView());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// Two sessions are made, so the pane holds the second view when the relaunch destroys the state.
// The area must then drop that pointer.
TEST_F(MainTerminalViewTest, TheStateMayGoBeforeTheArea) {
    SessionTestRig rig(false);
    SessionArea area(rig.state());
    QPointer<KestrumTerminalView> view;
    for (int index = 0; index < 2; ++index) {
        SessionRuntime* session = rig.createSession(SessionKind::terminal);
        ASSERT_TRUE(session);
        area.redraw();
        view = session->terminalView();
    }
    ASSERT_EQ(area.view->liveView().terminalPane().terminalView(), view.data());
    // A relaunch destroys the state, its sessions and their views, one still in the pane.
    rig.relaunch(false);
    EXPECT_TRUE(waitFor([&] { return !view; }));
    EXPECT_FALSE(area.view->liveView().terminalPane().terminalView());
    // The area's view is destroyed last, after the state and its sessions are gone.
    area.view.reset();
}

// An OSC 0 escape sets the terminal title to &Quit, whose ampersand would mark a mnemonic in
// button text. The tab model keeps the title literal, and no bound key may be Ctrl or Alt alone
// with a key.
TEST_F(MainTerminalViewTest, NoKeyOfTheAreaTakesASingleCtrlCombinationOrATitlesMnemonic) {
    SessionTestRig rig(false);
    AppState& state = rig.state();
    SessionArea area(state);
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    session->terminalView()->send("printf '\\033]0;&Quit\\007'\n");
    ASSERT_TRUE(waitFor([&] { return session->record().title == u"&Quit"; }));
    area.redraw();
    ASSERT_EQ(area.view->tabBar().tab(session->id())->model().title, u"&Quit");
    for (const QKeySequence& key : boundKeys(*area.view)) {
        // Only the first combination's modifiers are compared, and only exact equality fails:
        // Ctrl+Shift+T passes, while Ctrl+T would not.
        const Qt::KeyboardModifiers modifiers = key[0].keyboardModifiers();
        EXPECT_FALSE(modifiers == Qt::ControlModifier) << key.toString().toStdString();
        EXPECT_FALSE(modifiers == Qt::AltModifier) << "a mnemonic: " << key.toString().toStdString();
    }
}

// Where the pane is narrower than the row of start buttons (a window 900 wide leaves it 338), they
// stand one under the other, each whole inside the pane; widened again they form the row.
TEST_F(MainTerminalViewTest, StartButtonsStackWhereThePaneIsTooNarrowForTheirRow) {
    AppStateHarness harness;
    EmptyWorkspaceView empty(harness.state());
    empty.setModel({QUuid::createUuid(), true, QStringLiteral("/tmp")});
    empty.show();
    for (const int width : {900, 338, 240, 900}) {
        empty.resize(width, 500);
        // Lets the resize and the layout it triggers take effect before any positions are read.
        QApplication::processEvents();
        // 400 is the threshold the test expects: 338 and 240 stack, while 900 does not.
        const bool stacked = width < 400;
        EXPECT_EQ(empty.stacksButtons(), stacked) << width;
        const QPushButton& claude = empty.startButton(0);
        const QPushButton& terminal = empty.startButton(2);
        // Stacked means a shared left edge with Claude above Terminal. In a row they share a
        // vertical centre, with Claude to the left.
        if (stacked)
            EXPECT_TRUE(claude.x() == terminal.x() && claude.y() < terminal.y()) << width;
        else
            EXPECT_TRUE(claude.geometry().center().y() == terminal.geometry().center().y() &&
                        claude.x() < terminal.x())
                << width;
        for (int index = 0; index < 3; ++index) {
            const QPushButton& button = empty.startButton(index);
            // The button's rectangle in the view's coordinates, used to test that it lies wholly
            // inside the view.
            const QRect area(button.mapTo(&empty, QPoint()), button.size());
            EXPECT_TRUE(empty.rect().contains(area)) << width << " " << button.text().toStdString();
            EXPECT_GE(button.width(), button.sizeHint().width()) << width << " " << button.text().toStdString();
        }
    }
}
