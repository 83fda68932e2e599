/*
 * Tests the session tab bar inside a live session area: starting sessions of each kind, moving
 * terminal views between tabs, the close confirmation for sessions in different states, sideways
 * scrolling with only nearby tabs given widgets, and cutting long titles. The helpers put sessions
 * into particular states through a SessionTestRig with real shells and a posted hook. After each
 * change to the state a test calls SessionArea::redraw, so the bar and the pane have caught up
 * before anything is checked. Tests that need many tabs add stopped sessions directly through
 * AppStateCoreTestAccess, so no processes are started for them.
 */
#include "SessionAreaTestSupport.h"

#include "views/kit/PlainText.h"
#include "views/kit/SessionStatus.h"
#include "views/session/LiveSessionTerminalView.h"
#include "views/session/SessionTabBar.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/HookPostClient.h"
#include "support/SessionTestRig.h"
#include "support/ViewTestSupport.h"

#include "platform/Uuid.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalPane.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>

#include <unistd.h>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// A process that still runs: present and not a zombie awaiting its parent.
bool alive(pid_t pid) {
    // Reads the Linux procfs stat file; if it cannot be opened, the process is gone or already
    // reaped and counts as not alive.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The stat line is "pid (comm) state ..." and the command name may itself contain ')', so the
    // state letter is taken two characters after the last ')'.
    const qsizetype end = text.lastIndexOf(')');
    // The size check makes sure the state letter exists; a zombie ('Z') has exited but has not
    // been reaped, so it counts as not alive.
    return end >= 0 && end + 2 < text.size() && text.at(end + 2) != 'Z';
}

// A terminal session whose shell runs `sleep 30` in the foreground, seen by the 1 s detector.
SessionRuntime* busyTerminal(SessionTestRig& rig) {
    // Each helper returns nullptr on any failure, so callers can report the failing case by name
    // through ASSERT_TRUE.
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    if (!session)
        return nullptr;
    session->terminalView()->send("sleep 30\n");
    // Allows 5000 ms for the command to be noticed, so that a slow detector does not fail the
    // test.
    if (!waitFor([&] { return session->record().state == SessionState::runningCommand; }, 5000))
        return nullptr;
    return session;
}

// A Claude Code session that a notification hook, posted with curl, left waiting for the user.
SessionRuntime* waitingAgent(SessionTestRig& rig) {
    SessionRuntime* session = rig.createSession(SessionKind::claudeCode);
    if (!session)
        return nullptr;
    // A Notification hook of type permission_prompt, which is expected to move an agent session to
    // waitingForUser.
    const QByteArray body = R"({"hook_event_name":"Notification","session_id":"agent-1",)"
                            R"("message":"Claude needs your permission to use Bash",)"
                            R"("notification_type":"permission_prompt"})";
    // The hook server's port is dereferenced, so the rig's server must be listening; the session's
    // id and the rig's token go into the path and the request.
    const int status = hookpost::post(*rig.state().hookServerPort(),
                                      u"/sessions/" + uuidText(session->id()) + u"/hooks/notification", body,
                                      rig.state().hookToken());
    // Success needs both an HTTP 200 answer and the state change, since the hook is handled
    // asynchronously after the reply.
    if (status != 200 || !waitFor([&] { return session->record().state == SessionState::waitingForUser; }))
        return nullptr;
    return session;
}

// An idle terminal session whose program titled it with markup.
SessionRuntime* idleTerminal(SessionTestRig& rig, const QString& title) {
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    if (!session)
        return nullptr;
    // Has the shell's printf emit an OSC 0 escape (ESC ] 0 ; title BEL), which sets the terminal
    // title; the markup goes in raw so that tests can check it is shown literally.
    session->terminalView()->send(QByteArray("printf '\\033]0;" + title.toUtf8() + "\\007'\n"));
    // Waits for the title and for the running state together, so the printf has finished and no
    // command is left in the foreground.
    if (!waitFor([&] {
            return session->record().title == title && session->record().state == SessionState::running;
        }))
        return nullptr;
    return session;
}

// Finds a message-box button by its visible text; nullptr if no button matches or the match is not
// a QPushButton.
QPushButton* boxButton(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// The three visible texts of a close confirmation, compared as a whole with the defaulted
// operator==.
struct Confirmation {
    QString title;
    QString message;
    QString button;
    bool operator==(const Confirmation&) const = default;
};

// Lets gtest print a Confirmation in failure messages instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const Confirmation& c) {
    return os << '"' << c.title.toStdString() << "\" / \"" << c.message.toStdString() << "\" / \""
              << c.button.toStdString() << '"';
}

// Returns an empty Confirmation when no box is open, so a comparison with expected texts fails and
// shows what was missing.
Confirmation shown(const SessionTabBar& bar) {
    QMessageBox* box = bar.closeConfirmation();
    if (!box)
        return {};
    return {box->text(), box->informativeText(), bar.closeConfirmationButton()->text()};
}

// Expected confirmation texts, shared by several tests.
const QString runningTitle = QStringLiteral("Terminate running command?");
const QString runningMessage =
    QStringLiteral("Closing this session will terminate Claude and any command it is "
                   "running. This may interrupt edits, tests, or shell commands.");
const QString waitingMessage =
    QStringLiteral("Claude is waiting for input. Closing this session will terminate "
                   "the process and remove the tab from Kestrum.");
const QString stillRunningMessage =
    QStringLiteral("This session is still running. Closing it will terminate the "
                   "process and remove the tab from Kestrum.");

} // namespace

class SessionTabBarTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so every widget and the status-dot colour check use the
    // application's theme.
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(SessionTabBarTest, NewSessionStartsEachKindAndTabsMoveTheViewsBetweenLiveSessions) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionArea area(state);
    SessionTabBar& bar = area.view->tabBar();
    TerminalPane& pane = area.view->liveView().terminalPane();
    EXPECT_TRUE(bar.tabs().isEmpty());
    EXPECT_TRUE(bar.newSessionButton().isEnabled());
    EXPECT_EQ(bar.newSessionButton().toolTip(), plainToolTip(QStringLiteral("Start a new session")));
    const QList<QAction*> items = bar.newSessionMenu().actions();
    // The menu must offer exactly three kinds, matched to kinds[] in order below.
    ASSERT_EQ(items.size(), 3);

    const SessionKind kinds[] = {SessionKind::claudeCode, SessionKind::codexCLI, SessionKind::terminal};
    QList<QUuid> ids;
    // QPointer reads as null if a view is deleted, which the check after the selection switch
    // relies on.
    QList<QPointer<KestrumTerminalView>> views;
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(items[index]->text(), sessionKindDisplayTitle(kinds[index]));
        // Triggering starts the session synchronously: the session count is checked right after,
        // with no wait.
        items[index]->trigger();
        ASSERT_EQ(state.sessions().size(), index + 1);
        SessionRuntime* session = state.sessions().last().get();
        EXPECT_EQ(session->record().kind, kinds[index]);
        EXPECT_EQ(state.selectedSessionId(), session->id()) << "the new session is selected";
        // Selection is already in the state, but the pane only follows after a refresh pass, so
        // redraw comes before the view checks.
        area.redraw();
        EXPECT_TRUE(area.shows(area.view->liveView()));
        EXPECT_EQ(pane.terminalView(), session->terminalView()) << "its view is in the pane";
        ids.append(session->id());
        views.append(session->terminalView());
        const QList<SessionTab*> tabs = bar.tabs();
        ASSERT_EQ(tabs.size(), index + 1);
        // After each new session, only the newest tab is selected; e.g. at index 2, tabs 0 and 1
        // are unselected and tab 2 is selected.
        for (int tab = 0; tab <= index; ++tab) {
            EXPECT_EQ(tabs[tab]->model().sessionId, ids[tab]) << "tabs in the order of the sessions";
            EXPECT_EQ(tabs[tab]->model().isSelected, tab == index);
        }
    }

    // The click changes the selected id at once; the pane's view changes only with the next pass.
    bar.tab(ids[0])->selectButton().click();
    EXPECT_EQ(state.selectedSessionId(), ids[0]);
    area.redraw();
    EXPECT_EQ(pane.terminalView(), views[0].data());
    EXPECT_TRUE(bar.tab(ids[0])->model().isSelected);
    EXPECT_FALSE(bar.tab(ids[2])->model().isSelected);
    for (int index = 0; index < 3; ++index) {
        // Every view must still exist and keep its child process when it is moved out of the pane.
        ASSERT_TRUE(views[index]) << index;
        EXPECT_TRUE(views[index]->isProcessRunning()) << "every session keeps its child: " << index;
    }
    EXPECT_FALSE(views[2]->isVisible()) << "a view taken out of the pane is not shown anywhere";
    EXPECT_FALSE(views[2]->isWindow() && views[2]->isVisible());

    // The terminal's shell exits 0: stopped, the steel dot, "Close session", closed without a question.
    SessionRuntime* terminal = state.session(ids[2]);
    // The shell exits with status 0, which is expected to leave the session stopped rather than
    // removed.
    terminal->terminalView()->send("exit\n");
    ASSERT_TRUE(waitFor([&] { return terminal->record().state == SessionState::stopped; }));
    area.redraw();
    SessionTab* tab = bar.tab(ids[2]);
    EXPECT_EQ(tab->model().state, SessionState::stopped);
    EXPECT_EQ(tab->model().closeHelp(), u"Close session");
    EXPECT_EQ(tab->closeButton().toolTip(), plainToolTip(QStringLiteral("Close session")));
    // A session that is still running keeps the longer tooltip, in contrast to the stopped one.
    EXPECT_EQ(bar.tab(ids[0])->closeButton().toolTip(),
              plainToolTip(QStringLiteral("Terminate and close session")));
    const QImage image = render(*tab);
    const QRect select = tab->selectButton().geometry();
    // Samples a pixel 3 px inside the select button's right edge at mid-height, where the status
    // dot is expected; the colour may differ by up to 8.
    const QColor dot = image.pixelColor(select.right() - 3, tab->height() / 2);
    EXPECT_TRUE(near(dot, statusColor(SessionState::stopped), 8)) << describe(dot);
    // A stopped session closes without a confirmation box.
    tab->closeButton().click();
    EXPECT_FALSE(bar.closeConfirmation());
    EXPECT_FALSE(state.session(ids[2])) << "closed at once";
    area.redraw();
    EXPECT_EQ(bar.tabs().size(), 2);
    // No widget in the whole view may show rich text.
    EXPECT_EQ(richTextOffenders(*area.view), QStringList());
}

TEST_F(SessionTabBarTest, TheConfirmationSaysWhatWouldBeInterrupted) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionArea area(state);
    SessionTabBar& bar = area.view->tabBar();
    const QString markup = QStringLiteral("<b>vim</b> & co");
    // Each case pairs a session in one state with the confirmation texts it should produce.
    struct Case {
        const char* name;
        SessionRuntime* session;
        Confirmation expected;
    };
    // Sessions are created before the loop; a helper that fails yields nullptr, which the loop
    // reports by case name.
    const QList<Case> cases{
        {"running a command",
         busyTerminal(rig),
         {runningTitle, runningMessage, "Terminate Command and Close"}},
        {"waiting for input",
         waitingAgent(rig),
         {"Close session waiting for input?", waitingMessage, "Terminate and Close"}},
        {"running",
         idleTerminal(rig, markup),
         {u"Close " + markup + u'?', stillRunningMessage, "Terminate and Close"}},
    };
    area.redraw();
    for (const Case& c : cases) {
        ASSERT_TRUE(c.session) << c.name;
        // The shell's pid is taken before the click so that the check after Cancel can show the
        // process survived.
        const pid_t shell = c.session->terminalView()->processId();
        bar.tab(c.session->id())->closeButton().click();
        QMessageBox* box = bar.closeConfirmation();
        ASSERT_TRUE(box) << c.name;
        EXPECT_TRUE(box->isVisible()) << c.name;
        // Window-modal, so the click returns while the box stays open instead of blocking in a
        // local event loop.
        EXPECT_EQ(box->windowModality(), Qt::WindowModal) << c.name;
        EXPECT_EQ(bar.sessionToClose(), c.session->id()) << c.name;
        EXPECT_EQ(shown(bar), c.expected) << c.name;
        EXPECT_EQ(richTextOffenders(*box), QStringList()) << c.name;
        QPushButton* cancel = boxButton(*box, QStringLiteral("Cancel"));
        ASSERT_TRUE(cancel) << c.name;
        cancel->click();
        // The box may go away only after the click is handled, so its removal is awaited.
        EXPECT_TRUE(waitFor([&] { return !bar.closeConfirmation(); })) << c.name;
        EXPECT_FALSE(bar.sessionToClose()) << c.name;
        EXPECT_TRUE(state.session(c.session->id())) << "cancel leaves the session: " << c.name;
        // Cancel must leave the shell process running as well as the session.
        EXPECT_TRUE(alive(shell)) << c.name;
    }
}

TEST_F(SessionTabBarTest, TheConfirmationFollowsTheSessionAndEndsItsProcessGroup) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionArea area(state);
    SessionTabBar& bar = area.view->tabBar();

    // The process ends while the question is open: the texts switch to the last rows.
    SessionRuntime* ending = busyTerminal(rig);
    ASSERT_TRUE(ending);
    area.redraw();
    bar.tab(ending->id())->closeButton().click();
    ASSERT_TRUE(bar.closeConfirmation());
    EXPECT_EQ(shown(bar).title, runningTitle);
    ::kill(ending->terminalView()->processId(), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !ending->hasActiveProcess(); }));
    area.redraw();
    // After the process ends, the pass rebuilds the texts from the session's new state.
    EXPECT_EQ(shown(bar), (Confirmation{"Close Terminal?", stillRunningMessage, "Terminate and Close"}));
    // Confirming still removes the session even though its process already ended.
    bar.closeConfirmationButton()->click();
    EXPECT_FALSE(state.session(ending->id())) << "confirming still closes it";
    ASSERT_TRUE(waitFor([&] { return !bar.closeConfirmation(); }));

    // Confirming ends the shell and the command in the foreground.
    SessionRuntime* busy = busyTerminal(rig);
    ASSERT_TRUE(busy);
    const QUuid busyId = busy->id();
    const pid_t shell = busy->terminalView()->processId();
    // tcgetpgrp returns the pty's foreground process group, here the sleep; it must be a valid id
    // (not -1) and differ from the shell's.
    const pid_t command = ::tcgetpgrp(busy->terminalView()->ptyDescriptor());
    ASSERT_GT(command, 0);
    ASSERT_NE(command, shell);
    area.redraw();
    bar.tab(busyId)->closeButton().click();
    ASSERT_TRUE(bar.closeConfirmation());
    bar.closeConfirmationButton()->click();
    EXPECT_FALSE(state.session(busyId));
    // Both processes must end; signals are delivered asynchronously, so this is awaited.
    EXPECT_TRUE(waitFor([&] { return !alive(shell) && !alive(command); })) << "the process group ended";
    area.redraw();
    EXPECT_FALSE(bar.tab(busyId));
}

TEST_F(SessionTabBarTest, ASessionRemovedWhileTheQuestionIsOpenIsLeftAlone) {
    SessionTestRig rig;
    AppState& state = rig.state();
    // A second repository is registered so that removing the first still leaves a workspace to
    // show.
    const TempGitRepository other = rig.harness.makeRepository(QStringLiteral("repos/beta"));
    rig.harness.registerFolder(other.path());
    SessionArea area(state);
    SessionTabBar& bar = area.view->tabBar();
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return session->record().state == SessionState::running; }));
    const QUuid id = session->id();
    area.redraw();
    bar.tab(id)->closeButton().click();
    ASSERT_TRUE(bar.closeConfirmation());

    const RepositoryRecord alpha = state.repositories().first();
    // Removes the repository that holds the session while its question is open.
    state.removeRepository(alpha, false, true);
    // Waits for both the session and the repository to be gone, as the removal is asynchronous.
    ASSERT_TRUE(waitFor([&] { return !state.session(id) && state.repositories().size() == 1; }));
    area.redraw();
    ASSERT_TRUE(bar.closeConfirmation()) << "the question stays while a workspace is shown";
    // With the session gone, the box keeps a generic title and no message.
    EXPECT_EQ(shown(bar), (Confirmation{"Close session?", "", "Terminate and Close"}));
    const qsizetype sessions = state.sessions().size();
    bar.closeConfirmationButton()->click();
    // Confirming now closes nothing: the session count is unchanged.
    EXPECT_EQ(state.sessions().size(), sessions);
    EXPECT_TRUE(waitFor([&] { return !bar.closeConfirmation(); }));
    // The bar forgets its target once the box is gone.
    EXPECT_FALSE(bar.sessionToClose());
}

TEST_F(SessionTabBarTest, WithoutTheFolderNewSessionIsDisabledButTabsStillWork) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionArea area(state);
    SessionTabBar& bar = area.view->tabBar();
    SessionRuntime* first = rig.createSession(SessionKind::terminal);
    SessionRuntime* second = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(first && second);
    // Removing the repository folder from disk leaves the sessions in the state but no path to
    // start new ones in.
    ASSERT_TRUE(QDir(rig.repositoryPath()).removeRecursively());
    area.redraw();
    EXPECT_FALSE(bar.newSessionButton().isEnabled());
    EXPECT_EQ(bar.newSessionButton().toolTip(), plainToolTip(QStringLiteral("Workspace path is missing")));
    // Selecting an existing tab must still work without the folder.
    bar.tab(first->id())->selectButton().click();
    EXPECT_EQ(state.selectedSessionId(), first->id());
}

// Tabs that overflow scroll sideways; "New Session" stays in sight after them, the selected tab is
// scrolled into view, and the wheel moves one tab per notch.
TEST_F(SessionTabBarTest, NewSessionStaysInSightAndTheSelectedTabIsScrolledIntoView) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.registerFolder(repository.path());
    WorkspaceRuntime* workspace = state.selectedWorkspace();
    ASSERT_TRUE(workspace);
    QList<QUuid> ids;
    // Adds stopped Claude Code sessions with no process, each created one second after the one
    // before (offset by ids.size()), so the row's order is the order of ids.
    const auto addSessions = [&](int count) {
        for (int index = 0; index < count; ++index) {
            const QDateTime createdAt = QDateTime::currentDateTimeUtc().addSecs(ids.size());
            ids.append(AppStateCoreTestAccess::addSession(state, workspace->id(), createdAt,
                                                          SessionKind::claudeCode, SessionState::stopped,
                                                          true)
                           ->id());
        }
    };
    addSessions(2);
    state.selectSession(ids.first());
    SessionArea area(state);
    area.redraw();
    SessionTabBar& bar = area.view->tabBar();
    SessionTabStrip& strip = bar.strip();
    const QRect button = bar.newSessionButton().geometry();
    // With two tabs the strip takes exactly its hinted width.
    EXPECT_EQ(strip.width(), strip.sizeHint().width()) << "all tabs shown";
    // QRect::right() is left + width - 1, so the button starts at the first pixel after the strip.
    EXPECT_EQ(button.left(), strip.geometry().right() + 1) << "right after the last tab";
    EXPECT_FALSE(strip.hidesTabsBefore() || strip.hidesTabsAfter());

    // Fifteen tabs overflow the 900-wide area, so the strip has to scroll.
    addSessions(13);
    state.selectSession(ids.last());
    area.redraw();
    // A tab is shown whole when its rectangle, mapped into strip coordinates, lies inside the
    // strip.
    const auto shownWhole = [&](const QUuid& id) {
        SessionTab* tab = bar.tab(id);
        return tab && strip.rect().contains(QRect(tab->mapTo(&strip, QPoint()), tab->size()));
    };
    EXPECT_TRUE(shownWhole(ids.last())) << "the selected tab is scrolled into view";
    EXPECT_TRUE(strip.hidesTabsBefore());
    EXPECT_FALSE(strip.hidesTabsAfter());
    EXPECT_TRUE(bar.rect().contains(bar.newSessionButton().geometry())) << "New Session stays in sight";
    // The button sits after the strip, never overlapping it.
    EXPECT_GE(bar.newSessionButton().geometry().left(), strip.geometry().right());

    // Every tab has the same title, so the same width.
    ASSERT_TRUE(bar.tab(ids.last()));
    const int tabWidth = bar.tab(ids.last())->width();
    // Sends one wheel event with a vertical angle delta; 120 is one standard notch, and a positive
    // delta scrolls back toward the start.
    const auto notch = [&](int angle) {
        QWheelEvent wheel(QPointF(10, 10), strip.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&strip, &wheel);
    };
    int notches = 0;
    int offset = strip.offset();
    // At most 40 notches, so an offset that stops moving fails the test instead of hanging it.
    while (strip.offset() > 0 && notches < 40) {
        notch(120);
        ++notches;
        EXPECT_GT(offset - strip.offset(), 0);
        EXPECT_LE(offset - strip.offset(), tabWidth) << "at most one tab per notch";
        // Equal tab widths make this check meaningful: each stop is a multiple of the tab width.
        EXPECT_EQ(strip.offset() % tabWidth, 0) << "each notch stops at a tab's start";
        offset = strip.offset();
    }
    EXPECT_EQ(strip.offset(), 0);
    // Ceiling division gives the number of tabs hidden at the start; e.g. maximumOffset 500 and
    // tabWidth 120 give (500 + 119) / 120 = 5, so up to 6 notches are allowed.
    const int hidden = (strip.maximumOffset() + tabWidth - 1) / tabWidth;
    EXPECT_LE(notches, hidden + 1) << "about one notch per hidden tab";
    EXPECT_FALSE(strip.hidesTabsBefore());
    EXPECT_TRUE(strip.hidesTabsAfter());

    // A selection made elsewhere (the sidebar, a closed tab) is brought into view as well.
    state.selectSession(ids[10]);
    area.redraw();
    EXPECT_TRUE(shownWhole(ids[10]));

    // Back at the start, a click on the tab cut off at the right edge shows all of it clear of the
    // fade, and its close button is what a click there reaches.
    while (strip.offset() > 0)
        notch(120);
    // Finds the last tab that starts inside the strip but reaches into the fade band at its right
    // edge.
    SessionTab* cut = nullptr;
    for (SessionTab* tab : bar.tabs()) {
        const QRect area(tab->mapTo(&strip, QPoint()), tab->size());
        if (area.left() < strip.width() && area.right() >= strip.width() - SessionTabStrip::fadeWidth)
            cut = tab;
    }
    ASSERT_TRUE(cut);
    const QUuid cutId = cut->model().sessionId;
    // Clicks near the tab's left side, which lies clear of the fade.
    QTest::mouseClick(&cut->selectButton(), Qt::LeftButton, {}, QPoint(4, cut->height() / 2));
    area.redraw();
    ASSERT_EQ(state.selectedSessionId(), cutId);
    const QRect close(cut->closeButton().mapTo(&strip, QPoint()), cut->closeButton().size());
    // The close button must be clear of the right fade when tabs are hidden after, and of the left
    // fade when tabs are hidden before.
    EXPECT_LE(close.right(), strip.width() - 1 - (strip.hidesTabsAfter() ? SessionTabStrip::fadeWidth : 0));
    EXPECT_GE(close.left(), strip.hidesTabsBefore() ? SessionTabStrip::fadeWidth : 0);
    // childAt checks that the close button is the topmost widget at its centre, so a click there
    // is not caught by another widget.
    QWidget* reached = strip.childAt(close.center());
    ASSERT_EQ(reached, &cut->closeButton());
    QTest::mouseClick(reached, Qt::LeftButton, {}, reached->rect().center());
    area.redraw();
    EXPECT_FALSE(state.session(cutId)) << "a stopped session closes at once";
}

// Among hundreds of tabs only those within a strip's width of sight have a widget, and the selected one
// and the one with the keyboard: scrolled along the whole row by the wheel, every tab in sight is there
// with its own session, in its place and in order for assistive technology, while the widgets stay a
// handful; selection and the keyboard still reach every tab.
TEST_F(SessionTabBarTest, AmongHundredsOfTabsOnlyThoseNearSightHaveAWidgetAndEveryOneIsReached) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.registerFolder(repository.path());
    WorkspaceRuntime* workspace = state.selectedWorkspace();
    ASSERT_TRUE(workspace);
    QList<QUuid> ids;
    // Three hundred stopped sessions with no process, created a second apart so their order is
    // fixed.
    for (int index = 0; index < 300; ++index) {
        const QDateTime createdAt = QDateTime::currentDateTimeUtc().addSecs(index);
        SessionRuntime* session = AppStateCoreTestAccess::addSession(
            state, workspace->id(), createdAt, SessionKind::codexCLI, SessionState::stopped, true);
        // Titles of several widths, so that no tab's place follows from another's.
        session->setTerminalTitle(u"Task "_qs + QString(index % 5 * 2, u'x') + QString::number(index), createdAt);
        ids.append(session->id());
    }
    state.selectSession(ids.first());
    SessionArea area(state);
    // The window must be active for the focus and key clicks later in the test to reach its
    // widgets.
    area.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(area.view.get()));
    area.redraw();
    SessionTabBar& bar = area.view->tabBar();
    SessionTabStrip& strip = bar.strip();
    // tabCount counts every session, whether or not its tab has a widget.
    ASSERT_EQ(bar.tabCount(), 300);
    const auto areaOf = [&](const SessionTab& tab) { return QRect(tab.mapTo(&strip, QPoint()), tab.size()); };
    // The tabs in sight, from the strip's start, each shown and touching the one before; the widgets
    // that exist, deleted ones gone.
    const auto expectSightCovered = [&](const char* where) {
        // Deletions requested for off-sight tabs are carried out here, so findChildren counts only
        // live widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<SessionTab*> inSight;
        for (SessionTab* tab : bar.tabs()) {
            if (areaOf(*tab).intersects(strip.rect()))
                inSight.append(tab);
        }
        ASSERT_FALSE(inSight.isEmpty()) << where;
        // The tabs in sight must reach both edges of the strip, with no gap at either end.
        EXPECT_LE(areaOf(*inSight.first()).left(), 0) << where;
        EXPECT_GE(areaOf(*inSight.last()).right(), strip.width() - 1) << where;
        for (qsizetype index = 0; index < inSight.size(); ++index) {
            const SessionTab& tab = *inSight[index];
            EXPECT_TRUE(tab.isVisible()) << where;
            // The row's width for the tab is what its own controls ask for: no title cut, no gap.
            EXPECT_EQ(tab.width(), tab.sizeHint().width()) << where;
            // These titles are short enough to be shown whole, so no tooltip repeats them.
            EXPECT_TRUE(tab.selectButton().toolTip().isEmpty()) << where;
            const qsizetype at = ids.indexOf(tab.model().sessionId);
            EXPECT_EQ(tab.model().title, state.session(ids[at])->displayTitle()) << where;
            if (index > 0) {
                // Neighbours in sight must be consecutive sessions and touch pixel to pixel.
                EXPECT_EQ(ids.indexOf(inSight[index - 1]->model().sessionId), at - 1) << where;
                EXPECT_EQ(areaOf(*inSight[index - 1]).right() + 1, areaOf(tab).left()) << where;
            }
        }
        // Fewer than 60 widgets must exist for the 300 tabs.
        EXPECT_LT(strip.findChildren<SessionTab*>().size(), 60) << where;
    };
    expectSightCovered("at the start");
    // At the start, the far end of the row has no widget.
    EXPECT_FALSE(bar.tab(ids.last()));

    // A negative angle delta scrolls toward the end of the row.
    const auto notch = [&] {
        QWheelEvent wheel(QPointF(10, 10), strip.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&strip, &wheel);
    };
    int notches = 0;
    // Capped at 400 notches; more than 250 are needed, since each notch moves at most one tab.
    while (strip.hidesTabsAfter() && notches < 400) {
        notch();
        ++notches;
        // The full sight check runs every 25 notches to keep the test's cost down.
        if (notches % 25 == 0)
            expectSightCovered("scrolled along");
    }
    EXPECT_FALSE(strip.hidesTabsAfter());
    EXPECT_GT(notches, 250) << "one tab per notch";
    expectSightCovered("at the end");
    // The selected tab keeps its widget even when scrolled far out of sight.
    EXPECT_TRUE(bar.tab(ids.first())) << "the selected tab keeps its widget out of sight";
    EXPECT_TRUE(bar.tab(ids.last()));

    // Assistive technology meets the tabs with a widget in the row's order.
    QStringList spoken;
    QStringList expected;
    // The accessible children of the strip must list the tab widgets in the order of bar.tabs().
    QAccessibleInterface* strips = QAccessible::queryAccessibleInterface(&strip);
    ASSERT_TRUE(strips);
    for (int child = 0; child < strips->childCount(); ++child) {
        if (auto* tab = qobject_cast<SessionTab*>(strips->child(child)->object()))
            spoken.append(tab->model().title);
    }
    for (const SessionTab* tab : bar.tabs())
        expected.append(tab->model().title);
    EXPECT_EQ(spoken, expected);

    // The Tab key enters the strip at the selected tab, which the wheel left out of sight: it comes into
    // sight.
    bar.tab(ids.first())->selectButton().setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(strip.offset(), 0);

    // A selection far along the row is brought into sight.
    state.selectSession(ids[150]);
    area.redraw();
    ASSERT_TRUE(bar.tab(ids[150]));
    EXPECT_TRUE(strip.rect().contains(areaOf(*bar.tab(ids[150]))));
    expectSightCovered("at the selection");

    // The keyboard goes from tab to close button to tab past the tabs made at first, each tab in sight.
    bar.tab(ids[150])->selectButton().setFocus(Qt::TabFocusReason);
    // Right moves select, close, next select; tab index 150 + step / 2, e.g. step 1 is tab 150's
    // close and step 60 is tab 180's select.
    for (int step = 1; step <= 60; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        SessionTab* tab = bar.tab(ids[150 + step / 2]);
        ASSERT_TRUE(tab) << step;
        EXPECT_TRUE((step % 2 ? tab->closeButton() : tab->selectButton()).hasFocus()) << step;
        EXPECT_TRUE(strip.rect().contains(areaOf(*tab))) << step;
    }
    // From tab 180's select, Left goes back to tab 179's close.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_TRUE(bar.tab(ids[179])->closeButton().hasFocus());

    // End reaches the last tab; scrolled back to the start by a touchpad's swipe, the row keeps that
    // tab's widget.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    ASSERT_TRUE(bar.tab(ids.last()));
    EXPECT_TRUE(bar.tab(ids.last())->selectButton().hasFocus());
    EXPECT_TRUE(strip.rect().contains(areaOf(*bar.tab(ids.last()))));
    // A pixel delta of a million scrolls far past the start; the offset is expected to stop at 0.
    QWheelEvent swipe(QPointF(10, 10), strip.mapToGlobal(QPointF(10, 10)), QPoint(0, 1'000'000), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&strip, &swipe);
    ASSERT_EQ(strip.offset(), 0);
    ASSERT_TRUE(bar.tab(ids.last()));
    EXPECT_TRUE(bar.tab(ids.last())->selectButton().hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_TRUE(bar.tab(ids.first())->selectButton().hasFocus());
    // After Home moves focus away, the last tab is neither selected, focused nor in sight, so its
    // widget goes.
    EXPECT_FALSE(bar.tab(ids.last())) << "without the keyboard, no widget";
    expectSightCovered("back at the start");

    // Closed far out of sight: the row closes up, and the selected tab stays in view.
    state.closeSession(*state.session(ids[200]), false);
    area.redraw();
    // One fewer tab, and the sight check shows the row closed up with no gap.
    EXPECT_EQ(bar.tabCount(), 299);
    EXPECT_FALSE(bar.tab(ids[200]));
    expectSightCovered("after a close");
}

TEST_F(SessionTabBarTest, ALongTitleIsCutToTheTabsMostWidthAndShownWholeInItsTooltip) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.registerFolder(repository.path());
    WorkspaceRuntime* workspace = state.selectedWorkspace();
    ASSERT_TRUE(workspace);
    SessionRuntime* session =
        AppStateCoreTestAccess::addSession(state, workspace->id(), QDateTime::currentDateTimeUtc(),
                                           SessionKind::codexCLI, SessionState::stopped, true);
    // Four hundred x's and a newline make the title far wider than a tab may be.
    const QString prompt =
        u"Refactor the session strip so that "_qs + QString(400, u'x') + u"\nand test it"_qs;
    session->setTerminalTitle(prompt, QDateTime::currentDateTimeUtc());
    state.selectSession(session->id());
    SessionArea area(state);
    area.redraw();
    SessionTab* tab = area.view->tabBar().tab(session->id());
    ASSERT_TRUE(tab);
    // The tab is cut to at most its maximum width, and at most 16 px below it.
    EXPECT_LE(tab->width(), SessionTab::maximumWidth);
    EXPECT_GE(tab->width(), SessionTab::maximumWidth - 16);
    // The dot and the close button stay inside the tab.
    EXPECT_TRUE(tab->rect().contains(tab->closeButton().geometry()));
    // shownTitle computes the cut text apart from any widget: it keeps the start, ends in an
    // ellipsis and has no newline.
    const QString shown = SessionTab::shownTitle(prompt);
    EXPECT_TRUE(shown.startsWith(u"Refactor the")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u'…')) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u'\n'));
    EXPECT_TRUE(tab->selectButton().toolTip().contains(u"and test it"));
    // The confirmation title uses the cut text, not the full prompt.
    EXPECT_EQ(SessionTabBar::closeConfirmationTitle(session), u"Close " + shown + u'?');
    // A short title is shown whole, with no tooltip to repeat it.
    EXPECT_EQ(SessionTab::shownTitle(u"zsh"_qs), u"zsh");
}

// In a narrow session area (a window 900 wide) a long title's tab is cut further, so that no tab is
// wider than the strip beside "New Session": the selected one shows whole, its dot and its cross clear
// of the fades, and widened again it takes its most width back.
TEST_F(SessionTabBarTest, NoTabIsWiderThanTheStripBesideNewSession) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.registerFolder(repository.path());
    WorkspaceRuntime* workspace = state.selectedWorkspace();
    ASSERT_TRUE(workspace);
    const auto add = [&] {
        return AppStateCoreTestAccess::addSession(state, workspace->id(), QDateTime::currentDateTimeUtc(),
                                                  SessionKind::codexCLI, SessionState::stopped, true);
    };
    // Three sessions, so the long-titled one has a neighbour on each side and fades can appear on
    // both.
    add();
    SessionRuntime* session = add();
    add();
    const QString title = u"Refactor the session strip so that a long prompt never hides the close button"_qs;
    session->setTerminalTitle(title, QDateTime::currentDateTimeUtc());
    state.selectSession(session->id());
    SessionArea area(state);
    SessionTabBar& bar = area.view->tabBar();
    SessionTabStrip& strip = bar.strip();
    // 338 and 280 are narrow widths; 900 gives room again for the final check.
    for (const int width : {338, 280, 900}) {
        area.view->resize(width, 600);
        area.redraw();
        SessionTab* tab = bar.tab(session->id());
        ASSERT_TRUE(tab);
        EXPECT_LE(tab->width(), SessionTab::maximumWidth) << width;
        if (width < 600) {
            // In a narrow area the tab must fit between the two fades.
            EXPECT_LE(tab->width(), strip.width() - 2 * SessionTabStrip::fadeWidth) << width;
        }
        const QRect shown(tab->mapTo(&strip, QPoint()), tab->size());
        // A fade is allowed for only on a side where tabs are hidden.
        const int left = strip.hidesTabsBefore() ? SessionTabStrip::fadeWidth : 0;
        const int right = strip.width() - (strip.hidesTabsAfter() ? SessionTabStrip::fadeWidth : 0);
        EXPECT_GE(shown.left(), left) << width;
        EXPECT_LE(shown.right(), right - 1) << width;
        EXPECT_TRUE(tab->rect().contains(tab->closeButton().geometry())) << width;
        EXPECT_TRUE(tab->selectButton().toolTip().contains(u"never hides")) << width;
    }
    // After the last width, 900, the tab is back near its maximum width.
    EXPECT_GE(bar.tab(session->id())->width(), SessionTab::maximumWidth - 16) << "room again: the most width";
}
