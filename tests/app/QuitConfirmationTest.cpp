/*
 * Tests the quit question: the alert's texts and buttons over a state with sessions, and each road
 * to quitting shown here (closing the window, approval without asking, the logout's question,
 * Ctrl+Shift+Q from a terminal or from an open sheet). Most tests start real shells through a
 * SessionTestRig, often start a command in a terminal, then put a MainWindowFixture over the state
 * and close the window or press keys. Outcomes are read from the fixture's alert, the delegate's
 * approval, and whether the shell's and command's process groups still exist in /proc after
 * awaitSessionsEndedForAppExit. A test that expects the sessions to end awaits that before
 * asserting, because the groups end only after the exit road's waiting.
 */
#include "MainWindowFixture.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateTestSupport.h"
#include "support/LiveProcessGroup.h"
#include "support/SessionTestRig.h"

#include "terminal/KestrumTerminalView.h"
#include "views/session/MainTerminalView.h"
#include "views/session/SessionTabBar.h"
#include "views/sidebar/RepositorySection.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <functional>
#include <unistd.h>

using namespace kestrum;

namespace {

// The terminal's foreground group once the shell runs `command` there.
pid_t runInTerminal(SessionRuntime& session, const QByteArray& command) {
    // The pty's foreground group is read only once the session reports a running command, so it
    // names the command's group rather than the shell's. On a timeout the EXPECT only records a
    // failure, and whatever group is in the foreground at that moment is returned.
    KestrumTerminalView& view = *session.terminalView();
    // The argument is const, so it is copied before the newline that submits the line to the shell
    // is appended.
    view.send(QByteArray(command).append('\n'));
    EXPECT_TRUE(waitFor([&] { return session.isRunningCommand(); }, 15000)) << command.constData();
    return tcgetpgrp(view.ptyDescriptor());
}

void click(QAbstractButton* button) {
    // A null button ends this helper early through the fatal assertion, and the calling test
    // continues with later checks.
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Deferred deletions are run at once, so an alert that the click scheduled for deletion is
    // destroyed before the test next asks the fixture for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The sessions pile up over the cases, so the texts follow the most pressing state present. After
// the third case, the state holds one running, one waiting and one command-running session, and
// the alert is Critical with "Terminate Commands and Quit".
TEST(QuitAlert, TextsFollowTheMostPressingSession) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const RepositoryRecord repository = AppStateCoreTestAccess::addRepository(state, u"alpha"_qs);
    AppStateCoreTestAccess::addWorkspace(state, repository.mainWorkspaceId, repository.id,
                                         WorkspaceKind::mainCheckout(), QUrl::fromLocalFile(u"/nowhere"_qs));
    const QDateTime createdAt = QDateTime::currentDateTimeUtc();
    struct Case {
        SessionState added;
        QMessageBox::Icon icon;
        const char* text;
        const char* button;
    };
    // Each case adds a session to those before it.
    const Case cases[] = {
        {SessionState::running, QMessageBox::Warning, "Kestrum has active sessions", "Terminate and Quit"},
        {SessionState::waitingForUser, QMessageBox::Warning, "Claude is waiting for input",
         "Terminate and Quit"},
        {SessionState::runningCommand, QMessageBox::Critical, "Claude is running commands",
         "Terminate Commands and Quit"},
    };
    for (const Case& c : cases) {
        AppStateCoreTestAccess::addSession(state, repository.mainWorkspaceId, createdAt,
                                           SessionKind::claudeCode, c.added);
        // A fresh alert for each case reads the state as it stands after that case's session was
        // added.
        QuitAlert alert(state);
        EXPECT_EQ(alert.icon(), c.icon) << c.text;
        EXPECT_EQ(alert.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(alert.informativeText(), state.quitWarningMessage());
        EXPECT_EQ(alert.terminateButton()->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(alert.cancelButton()->text(), u"Cancel"_qs);
        // Enter confirms the termination and Escape cancels.
        EXPECT_EQ(alert.defaultButton(), alert.terminateButton());
        EXPECT_EQ(alert.escapeButton(), alert.cancelButton());
        // The alert and its children must show plain text only, so that names taken from the state
        // cannot be read as markup.
        EXPECT_EQ(alert.textFormat(), Qt::PlainText);
        EXPECT_TRUE(viewtest::richTextOffenders(alert).isEmpty());
    }
}

TEST(QuitAlert, NamesARunningTaskOperation) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(u"repos/app"_qs);
    const QString started = harness.sandbox().path(u"hook-started"_qs);
    const QString release = harness.sandbox().path(u"hook-release"_qs);
    // The hook marks that it started, then loops until the release file exists, which keeps the
    // task's creation in progress for as long as the test needs.
    repository.setHook(u"post-checkout"_qs, "touch '" + started.toUtf8() + "'; while [ ! -e '" +
                                                release.toUtf8() + "' ]; do sleep 0.1; done");
    harness.registerFolder(repository.path());
    state.createTask(state.repositories().first().id, u"Login page"_qs, u"main"_qs, u"me"_qs);
    // Task creation runs the checkout in the background, so the test waits for the hook's own mark
    // before reading the alert.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(started); }, 30000));

    const QuitAlert during(state);
    // While a task operation runs, the informative text gains a paragraph that names the task in
    // curly quotes.
    EXPECT_EQ(
        during.informativeText(),
        state.quitWarningMessage() +
            u"\n\nTask \u201cLogin page\u201d is still being created: quitting waits for it, and takes it "
            "back if it does not finish soon.");
    // Opening the file for writing creates it, and the hook's loop ends. The temporary closes the
    // file at the end of the statement.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }, 30000));
    const QuitAlert after(state);
    // Once the operation is over, only the base warning is left.
    EXPECT_EQ(after.informativeText(), state.quitWarningMessage());
}

TEST(QuitAndClose, WithoutActiveSessionsOrStateTheWindowClosesWithoutAQuestion) {
    AppStateHarness harness;
    // Each pass builds a fresh fixture, whose destructor deletes any alert and restores
    // quit-on-last-window. The second pass leaves the delegate with no state at all.
    for (bool withState : {true, false}) {
        MainWindowFixture fixture(harness.state());
        if (!withState)
            fixture.delegate.setAppState(nullptr);
        EXPECT_TRUE(fixture.window.close());
        EXPECT_FALSE(fixture.window.isVisible());
        EXPECT_EQ(fixture.alert(), nullptr);
    }
}

TEST(QuitAndClose, SessionsOnlyWaitingForInputEndWithoutAQuestion) {
    SessionTestRig rig;
    SessionRuntime* session = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return session->terminalView()->isProcessRunning(); }));
    // The state is set by hand, so the only session is waiting for input and none is running a
    // command.
    session->setState(SessionState::waitingForUser);
    const pid_t shell = session->terminalView()->processId();
    MainWindowFixture fixture(rig.state());

    EXPECT_TRUE(fixture.window.close());
    EXPECT_EQ(fixture.alert(), nullptr);
    // The shell's pid is used as its group id, which holds when the shell leads its own process
    // group.
    rig.state().awaitSessionsEndedForAppExit();
    EXPECT_FALSE(groupExists(shell));
}

TEST(QuitAndClose, ARunningCommandAsksAndCancelKeepsEverything) {
    SessionTestRig rig;
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return session->terminalView()->isProcessRunning(); }));
    const pid_t shell = session->terminalView()->processId();
    const pid_t command = runInTerminal(*session, "sleep 30");
    MainWindowFixture fixture(rig.state());

    // Two rounds check that a cancelled question leaves nothing behind, so the next close asks
    // again with a new alert.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Closing returns false because the close is refused while the alert is up.
        EXPECT_FALSE(fixture.window.close()) << "attempt " << attempt;
        QuitAlert* alert = fixture.alert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(alert->icon(), QMessageBox::Critical);
        EXPECT_EQ(alert->text(), u"Claude is running commands"_qs);
        // The count names one session running tool commands, the terminal session whose `sleep 30`
        // is in the foreground.
        EXPECT_EQ(alert->informativeText(),
                  u"Quitting will terminate 1 session currently running tool commands, "
                  "plus any other active sessions. This can interrupt edits, tests, or "
                  "shell commands."_qs);
        click(alert->cancelButton());
        EXPECT_EQ(fixture.alert(), nullptr);
        EXPECT_TRUE(fixture.window.isVisible());
        EXPECT_FALSE(fixture.delegate.isExitApproved());
        EXPECT_TRUE(session->isRunningCommand());
        EXPECT_TRUE(groupExists(shell));
        EXPECT_TRUE(groupExists(command));
    }

    // A third close is confirmed this time. Only one question is asked, the window hides, and
    // approval is set.
    EXPECT_FALSE(fixture.window.close());
    ASSERT_TRUE(fixture.alert());
    click(fixture.alert()->terminateButton());
    EXPECT_FALSE(fixture.window.isVisible()) << "confirming closes the window";
    EXPECT_EQ(fixture.alert(), nullptr) << "one question";
    EXPECT_TRUE(fixture.delegate.isExitApproved());
    rig.state().awaitSessionsEndedForAppExit();
    EXPECT_FALSE(groupExists(shell));
    EXPECT_FALSE(groupExists(command));
}

TEST(QuitAndClose, ApprovalCoversOnlyTheSessionsItEnded) {
    SessionTestRig rig;
    MainWindowFixture fixture(rig.state());
    // Approval is given while no session exists.
    fixture.delegate.approveExitWithoutAsking();
    EXPECT_TRUE(fixture.delegate.isExitApproved());

    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return session->terminalView()->isProcessRunning(); }));
    runInTerminal(*session, "sleep 30");
    // A session made after the approval is not covered by it, so closing asks again.
    EXPECT_FALSE(fixture.delegate.isExitApproved()) << "a later session was never asked about";
    EXPECT_FALSE(fixture.window.close());
    EXPECT_TRUE(fixture.alert());
}

// The delayed signals of an ended session are timers, which never fire once the application exits:
// the exit road waits for the groups itself.
TEST(QuitAndClose, TheExitRoadEndsACommandThatIgnoresHangupAndTerm) {
    SessionTestRig rig;
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return session->terminalView()->isProcessRunning(); }));
    const pid_t shell = session->terminalView()->processId();
    // The command ignores hang-up and SIGTERM. The inequality below checks that the foreground
    // group is the command's own and not the shell's.
    const pid_t command = runInTerminal(*session, "trap '' HUP TERM; sleep 60");
    ASSERT_NE(command, shell);
    MainWindowFixture fixture(rig.state());

    fixture.delegate.approveExitWithoutAsking();
    // Approval lets the window close with no question, yet the command's group survives what the
    // close sends it.
    EXPECT_TRUE(fixture.window.close());
    EXPECT_TRUE(groupExists(command)) << "the hang-up and SIGTERM alone leave it running";
    // The exit road's own termination and wait end both groups, even though the command ignores
    // those signals.
    rig.state().terminateActiveSessionsForAppExit();
    rig.state().awaitSessionsEndedForAppExit();
    EXPECT_FALSE(groupExists(command));
    EXPECT_FALSE(groupExists(shell));
}

// The logout's question runs the one nested loop while the session manager waits. "Cancel" keeps
// everything; an exit signal arriving meanwhile ends the sessions and answers it, so the logout is
// not cancelled behind a Kestrum that is ending.
TEST(QuitAndClose, TheLogoutsQuestionIsAnsweredByCancelOrByAnExitSignal) {
    SessionTestRig rig;
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return session->terminalView()->isProcessRunning(); }));
    const pid_t command = runInTerminal(*session, "sleep 30");
    MainWindowFixture fixture(rig.state());
    // A zero-delay timer queued before the blocking call fires inside the question's nested loop.
    // It finds the alert as the active modal widget and answers it. The references it captures
    // stay valid because approveExitForLogout does not return until the question ends.
    const auto askWhile = [&](const std::function<void(QuitAlert&)>& answer) {
        bool asked = false;
        QTimer::singleShot(0, &fixture.window, [&] {
            auto* alert = qobject_cast<QuitAlert*>(QApplication::activeModalWidget());
            asked = alert != nullptr;
            if (alert)
                answer(*alert);
        });
        const bool approved = fixture.delegate.approveExitForLogout([] { return true; });
        EXPECT_TRUE(asked);
        return approved;
    };

    // A cancelled logout question approves nothing and leaves the command running.
    EXPECT_FALSE(askWhile([](QuitAlert& alert) { alert.cancelButton()->click(); }));
    EXPECT_FALSE(fixture.delegate.isExitApproved());
    EXPECT_TRUE(groupExists(command));

    // The road of SIGTERM: no question, then QCoreApplication::exit(), which ends every event loop.
    EXPECT_TRUE(askWhile([&](QuitAlert& alert) {
        // Approving while the question is open, and then closing the alert, makes the logout call
        // answer true.
        fixture.delegate.approveExitWithoutAsking();
        alert.close();
    }));
    EXPECT_TRUE(fixture.delegate.isExitApproved());
    // No modal widget is left once the question has been answered.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    rig.state().awaitSessionsEndedForAppExit();
    EXPECT_FALSE(groupExists(command));
}

// The terminal keeps every single-Ctrl key for its program; Quit's Ctrl+Shift+Q works from there too
// and takes the same road as closing the window.
TEST(QuitAndClose, CtrlShiftQQuitsFromATerminalWhereCtrlQReachesTheProgram) {
    SessionTestRig rig;
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    KestrumTerminalView* view = session->terminalView();
    ASSERT_TRUE(waitFor([&] { return view->isProcessRunning(); }));
    const pid_t shell = view->processId();
    rig.state().selectSession(session->id());
    MainWindowFixture fixture(rig.state());
    // The session's terminal must be placed in the fixture's window and shown before it can take
    // focus.
    ASSERT_TRUE(waitFor([&] { return view->window() == &fixture.window && view->isVisible(); }));
    QApplication::setActiveWindow(&fixture.window);
    view->setFocus();
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));

    QTemporaryDir folder;
    const QString received = folder.filePath(u"received"_qs);
    const QByteArray command =
        "stty raw -echo; head -c1 | od -An -tx1 > '" + QFile::encodeName(received) + "'; stty sane\n";
    view->send(command);
    ASSERT_TRUE(waitFor([&] { return session->isRunningCommand(); }, 15000));
    // In raw mode, Ctrl+Q is delivered to the program as byte 0x11 (XON), so od prints "11" and
    // the window stays open.
    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitFor(
        [&] {
            QFile file(received);
            return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "11";
        },
        10000))
        << "Ctrl+Q reaches the program as XON";
    EXPECT_TRUE(fixture.window.isVisible());
    // After head reads its one byte, the line ends by restoring the terminal with stty sane, and
    // the session stops running a command.
    ASSERT_TRUE(waitFor([&] { return !session->isRunningCommand(); }, 15000));

    // With no command running, Ctrl+Shift+Q closes the window without a question, and the shell
    // then ends.
    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(fixture.window.isVisible()) << "no command runs: no question";
    EXPECT_EQ(fixture.alert(), nullptr);
    rig.state().awaitSessionsEndedForAppExit();
    EXPECT_FALSE(groupExists(shell));
}

// An open sheet blocks the window's own shortcuts: Ctrl+Shift+Q there closes the sheet as Cancel
// would and then asks as quitting always does.
TEST(QuitAndClose, CtrlShiftQFromAnOpenSheetCancelsItAndAsks) {
    SessionTestRig rig;
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return session->terminalView()->isProcessRunning(); }));
    const pid_t command = runInTerminal(*session, "sleep 30");
    MainWindowFixture fixture(rig.state());
    // The terminal area's tab bar holds the close confirmation, and the repository section opens
    // the create-task sheet.
    auto* area = fixture.window.findChild<MainTerminalView*>();
    auto* section = fixture.window.findChild<RepositorySection*>();
    ASSERT_TRUE(area && section);

    struct Sheet {
        const char* what;
        std::function<QDialog*()> open;
    };
    // Each opener shows its sheet and returns the dialog, or null if none appeared.
    const Sheet sheets[] = {
        {"the close confirmation",
         [&]() -> QDialog* {
             area->tabBar().requestClose(session->id());
             return area->tabBar().closeConfirmation();
         }},
        {"the create-task sheet",
         [&]() -> QDialog* {
             section->openCreateTaskSheet();
             return section->createTaskSheet();
         }},
    };
    for (const Sheet& sheet : sheets) {
        // The sheet may be deleted as it closes, so a QPointer turns null rather than dangling,
        // and the check below accepts either outcome.
        QPointer<QDialog> dialog = sheet.open();
        ASSERT_TRUE(dialog) << sheet.what;
        ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); })) << sheet.what;
        QApplication::setActiveWindow(dialog);
        // What the sheet's focused control would get from the keyboard.
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog.data();
        // The typed text puts input in the sheet first, so the shortcut is tested over a sheet
        // that is being edited.
        QTest::keyClicks(target, u"Fix it"_qs);
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(!dialog || !dialog->isVisible()) << sheet.what << " closed";
        ASSERT_TRUE(fixture.alert()) << sheet.what << ": the quit question";
        EXPECT_TRUE(fixture.alert()->isVisible());
        click(fixture.alert()->cancelButton());
        EXPECT_TRUE(fixture.window.isVisible());
        // Both sheets were cancelled rather than confirmed: the close confirmation leaves the
        // session in place, and the create-task sheet makes no task.
        EXPECT_TRUE(rig.state().session(session->id())) << "cancelled, not confirmed: " << sheet.what;
        EXPECT_TRUE(rig.state().tasks().isEmpty()) << sheet.what;
        EXPECT_TRUE(groupExists(command));
    }
}
