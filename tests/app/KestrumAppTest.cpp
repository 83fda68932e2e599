#include "app/KestrumApp.h"
#include "app/AboutWindowController.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "platform/FileUrl.h"
#include "services/git/GitRunner.h"
#include "views/session/MainTerminalView.h"
#include "views/session/WelcomeView.h"
#include "views/sidebar/RepositoryHeader.h"

#include "services/stores/AppStateStore.h"
#include "support/AppStateTestSupport.h"
#include "support/LiveProcessGroup.h"
#include "support/SandboxEnvironment.h"
#include "support/StoreTestSupport.h"
#include "support/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <csignal>

using namespace kestrum;

namespace {

// A registered repository saved in the harness's state.json, then the application over those files
// with its production services (the harness points them at its sandbox).
struct SavedRepository {
    SavedRepository() {
        const TempGitRepository repository = harness.makeRepository(u"repos/alpha"_qs);
        path = repository.path();
        harness.registerFolder(path);
    }
    AppStateHarness harness;
    QString path;
};

// git's post-checkout hook in the repository: notes its process id in `started`, then does `work`.
void setSlowCheckoutHook(const QString& repository, const QString& started, const QByteArray& work) {
    TempGitRepository::at(repository)
        .setHook(u"post-checkout"_qs, "echo $$ > '" + started.toUtf8() + "'; " + work);
}

// The git processes whose parent is `parent`.
QList<pid_t> gitChildren(pid_t parent) {
    QList<pid_t> children;
    const QStringList processes = QDir(u"/proc"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        QFile stat(u"/proc/"_qs + process + u"/stat"_qs);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QByteArray command =
            line.mid(line.indexOf('(') + 1, line.lastIndexOf(')') - line.indexOf('(') - 1);
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (command == "git" && fields.size() > 1 && fields[1].toInt() == parent)
            children.append(pid_t(process.toInt()));
    }
    return children;
}

QStringList actionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts.append(action->isSeparator() ? u"—"_qs : action->text());
    return texts;
}

} // namespace

class KestrumAppTest : public testing::Test {
protected:
    static void SetUpTestSuite() { viewtest::useKestrumTheme(); }
    void SetUp() override { QApplication::setQuitOnLastWindowClosed(false); }
    void TearDown() override { QApplication::setQuitOnLastWindowClosed(true); }
};

TEST_F(KestrumAppTest, MenusAndShortcuts) {
    AppStateHarness harness;
    KestrumApp kestrum;
    MainWindow& window = kestrum.mainWindow();
    const QList<QMenu*> menus = window.menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->title(), u"Kestrum"_qs);
    EXPECT_EQ(actionTexts(*menus[0]),
              (QStringList{u"Check for Updates\u2026"_qs, u"—"_qs, u"Quit Kestrum"_qs}));
    // The keys that take the keyboard out of the terminal, where they can be found.
    EXPECT_EQ(menus[1]->title(), u"Window"_qs);
    EXPECT_EQ(actionTexts(*menus[1]), (QStringList{u"Focus Next Pane"_qs, u"Focus Previous Pane"_qs, u"—"_qs,
                                                   u"Show Next Session"_qs, u"Show Previous Session"_qs}));
    EXPECT_EQ(menus[2]->title(), u"Help"_qs);
    EXPECT_EQ(actionTexts(*menus[2]), QStringList{u"About Kestrum"_qs});

    // The default build has no update feed.
    if (buildinfo::updateFeedUrl().isEmpty()) {
        EXPECT_FALSE(window.findChild<QAction*>(u"checkForUpdatesAction"_qs)->isEnabled());
    }
    const QAction* quit = window.findChild<QAction*>(u"quitAction"_qs);
    EXPECT_EQ(quit->shortcut(), QKeySequence(u"Ctrl+Shift+Q"_qs));
    const QStringList windowKeys{u"Ctrl+Shift+N"_qs, u"Ctrl+Shift+P"_qs, u"Ctrl+Shift+PgDown"_qs,
                                 u"Ctrl+Shift+PgUp"_qs};
    QStringList shown;
    for (const QAction* action : menus[1]->actions()) {
        if (!action->isSeparator())
            shown.append(action->shortcut().toString());
    }
    EXPECT_EQ(shown, windowKeys);
    // No window shortcut that a terminal program could have meant for itself.
    for (const QAction* action : window.findChildren<QAction*>()) {
        for (const QKeySequence& sequence : action->shortcuts()) {
            const QKeyCombination first = sequence[0];
            EXPECT_FALSE(first.keyboardModifiers() == Qt::ControlModifier) << action->text().toStdString();
        }
    }

    QAction* about = window.findChild<QAction*>(u"aboutAction"_qs);
    about->trigger();
    about->trigger();
    ASSERT_TRUE(kestrum.about().window());
    EXPECT_TRUE(kestrum.about().window()->isVisible());
    int aboutWindows = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        aboutWindows += widget->objectName() == u"aboutWindow" ? 1 : 0;
    EXPECT_EQ(aboutWindows, 1);
}

TEST_F(KestrumAppTest, TheWindowShowsTheEmptyStateThenTheRestoredOne) {
    SavedRepository saved;
    KestrumApp kestrum;
    MainWindow& window = kestrum.mainWindow();
    const QSize available = window.screen()->availableGeometry().size();
    EXPECT_EQ(window.size(), MainWindow::defaultSize.boundedTo(available));

    kestrum.start();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(kestrum.delegate().appState(), &kestrum.state());
    EXPECT_TRUE(kestrum.state().repositories().isEmpty()) << "restored only on the next turn";
    EXPECT_FALSE(kestrum.state().hookServerPort());
    const auto* session = window.findChild<MainTerminalView*>();
    ASSERT_TRUE(session);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(session->welcomeView().isVisible()) << "the window draws the empty state first";

    ASSERT_TRUE(waitFor([&] { return kestrum.state().hookServerPort().has_value(); }));
    ASSERT_EQ(kestrum.state().repositories().size(), 1);
    ASSERT_TRUE(kestrum.state().selectedWorkspace());
    EXPECT_EQ(kestrum.state().selectedWorkspace()->record().path, fileUrl(saved.path, true));
    EXPECT_TRUE(waitFor([&] { return !session->welcomeView().isVisible(); }))
        << "then the restored selection";
    window.close();
}

// A later launch raises the window over whatever menu is open; without a window manager that menu
// would stay under the window, still holding the pointer, and take the next click there. The hand-over
// closes every open menu first: a row's context menu and a menu opened from another.
TEST_F(KestrumAppTest, AHandOverClosesTheOpenMenusBeforeRaisingTheWindow) {
    SavedRepository saved;
    KestrumApp kestrum;
    MainWindow& window = kestrum.mainWindow();
    kestrum.start();
    RepositoryHeader* header = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (RepositoryHeader* candidate : window.findChildren<RepositoryHeader*>()) {
            if (candidate->isVisible())
                header = candidate;
        }
        return header != nullptr;
    }));
    const QPoint at = header->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->mapToGlobal(at));
    QApplication::sendEvent(header, &event);
    const QPointer<QWidget> rowMenu = QApplication::activePopupWidget();
    ASSERT_TRUE(rowMenu && qobject_cast<QMenu*>(rowMenu.data()));
    QMenu outer(&window);
    outer.addAction(u"Item"_qs);
    outer.popup(window.mapToGlobal(QPoint(40, 40)));
    ASSERT_EQ(QApplication::activePopupWidget(), &outer);

    kestrum.showWindowForLaterLaunch();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(outer.isVisible());
    EXPECT_TRUE(!rowMenu || !rowMenu->isVisible());
    EXPECT_TRUE(window.isVisible());
    window.close();
}

// kestrum's own entry in a sandbox, with a live terminal session whose shell ignores the hang-up
// and SIGTERM: SIGTERM takes the exit road without a question, and the session's group is gone
// when the process ends with status 0.
TEST_F(KestrumAppTest, SigtermEndsTheProcessThroughTheExitRoad) {
    SavedRepository saved;
    TempGitSandbox& sandbox = saved.harness.sandbox();
    const QString shell = sandbox.path(u"stubborn-shell"_qs);
    {
        QFile script(shell);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntrap '' HUP TERM\nexec sleep 60\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcess kestrum;
    kestrum.setProcessEnvironment(sandboxEnvironment(sandbox, shell));
    kestrum.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kestrum.start(QStringLiteral(KESTRUM_SESSION_PROBE), {});
    ASSERT_TRUE(kestrum.waitForStarted());
    ASSERT_TRUE(
        waitFor([&] { return kestrum.canReadLine() || kestrum.state() == QProcess::NotRunning; }, 60000));
    const pid_t session = pid_t(kestrum.readLine().trimmed().toInt());
    ASSERT_GT(session, 1);
    // The shell makes its group just after it is started.
    ASSERT_TRUE(waitFor([&] { return groupExists(session); }, 10000));

    ::kill(pid_t(kestrum.processId()), SIGTERM);
    ASSERT_TRUE(kestrum.waitForFinished(30000));
    EXPECT_EQ(kestrum.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kestrum.exitCode(), 0);
    EXPECT_FALSE(groupExists(session));
    if (groupExists(session))
        ::kill(-session, SIGKILL);
}

// A repository whose git never answers (its configuration includes a pipe nobody writes): the git
// reading and the creation's check hang, and the exit road ends both; none is left behind. The check
// is stopped once the exit road's wait is over, not left to run into git's own time limit.
TEST_F(KestrumAppTest, TheExitRoadEndsEveryGitCommandStillRunning) {
    // The harness's own readings of the hung repository, in this process, need not wait long.
    const ScopedGitTimeLimit limit(std::chrono::seconds(1));
    SavedRepository saved;
    TempGitRepository::at(saved.path).hangEveryGitCommand();
    QProcess kestrum;
    kestrum.setProcessEnvironment(sandboxEnvironment(saved.harness.sandbox(), u"/bin/sh"_qs));
    kestrum.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The creation's check never ends, so the exit road waits its whole wait: a short one.
    kestrum.start(QStringLiteral(KESTRUM_TASK_PROBE), {u"Hung one"_qs, u"500"_qs});
    ASSERT_TRUE(kestrum.waitForStarted());
    const pid_t process = pid_t(kestrum.processId());
    QList<pid_t> gits;
    ASSERT_TRUE(waitFor(
        [&] {
            gits = gitChildren(process);
            return gits.size() >= 2 || kestrum.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_EQ(kestrum.state(), QProcess::Running);

    QElapsedTimer exiting;
    exiting.start();
    ::kill(process, SIGTERM);
    ASSERT_TRUE(kestrum.waitForFinished(60000));
    // Its wait of 0.5 s and the road's own few seconds, well within git's time limit for the check.
    EXPECT_LT(exiting.elapsed(), GitTimeLimits::reading.count() / 2) << "the check ran to its time limit";
    EXPECT_EQ(kestrum.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kestrum.exitCode(), 0);
    for (const pid_t git : gits) {
        EXPECT_FALSE(groupExists(git)) << "git " << git << " outlived kestrum";
        if (groupExists(git))
            ::kill(-git, SIGKILL);
    }
}

// Quit and closing the window take one exit road: it waits for a task that git is still creating
// (its post-checkout hook takes two seconds) and saves it before the process ends.
TEST_F(KestrumAppTest, QuitAndWindowCloseWaitForARunningTaskCreation) {
    struct Case {
        const char* name;
        std::function<void(KestrumApp&)> quit;
    };
    const Case cases[] = {
        {"Quit", [](KestrumApp& app) { app.mainWindow().findChild<QAction*>(u"quitAction"_qs)->trigger(); }},
        {"closing the window", [](KestrumApp& app) { app.mainWindow().close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedRepository saved;
        const QString started = saved.harness.sandbox().path(u"hook-started"_qs);
        setSlowCheckoutHook(saved.path, started, "sleep 2");
        KestrumApp kestrum;
        AppState& state = kestrum.state();
        bool creating = false;
        bool quitting = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &kestrum, [&] {
            if (!state.hookServerPort() || state.repositories().isEmpty())
                return;
            if (!creating) {
                creating = true;
                state.createTask(state.repositories().first().id, u"Slow one"_qs, u"main"_qs, u"me"_qs);
            }
            if (!quitting && QFileInfo(started).size() > 0) {
                quitting = true;
                c.quit(kestrum);
            }
        });
        poll.start(10);
        QApplication::setQuitOnLastWindowClosed(true);
        EXPECT_EQ(kestrum.run(), 0);
        QApplication::setQuitOnLastWindowClosed(false);
        poll.stop();

        ASSERT_TRUE(quitting);
        EXPECT_FALSE(state.isPerformingTaskOperation());
        const AppStateDocument document =
            AppStateStore::decode(test::readStoreFile(saved.harness.stateFilePath()));
        ASSERT_EQ(document.tasks.size(), 1);
        EXPECT_EQ(document.tasks.first().name, u"Slow one");
        EXPECT_EQ(testGit(saved.path, {u"branch"_qs, u"--list"_qs, u"me/*"_qs}), u"+ me/slow-one");
    }
}

// The same road from SIGTERM and SIGINT on kestrum's own entry: a creation that ends within the wait
// is saved; one whose hook still runs after it is stopped and taken back before the process ends.
TEST_F(KestrumAppTest, ExitSignalsWaitForATaskCreationOrTakeItBack) {
    struct Case {
        int signal;
        QByteArray hookWork;
        QString exitWaitMs; // empty: the application's own
        bool recorded;
    };
    const Case cases[] = {
        {SIGTERM, "sleep 3", {}, true},
        {SIGINT, "sleep 60", u"1000"_qs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        SavedRepository saved;
        TempGitSandbox& sandbox = saved.harness.sandbox();
        const QString started = sandbox.path(u"hook-started"_qs);
        setSlowCheckoutHook(saved.path, started, c.hookWork);
        QProcess kestrum;
        kestrum.setProcessEnvironment(sandboxEnvironment(sandbox, u"/bin/sh"_qs));
        kestrum.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{u"Slow one"_qs};
        if (!c.exitWaitMs.isEmpty())
            arguments.append(c.exitWaitMs);
        kestrum.start(QStringLiteral(KESTRUM_TASK_PROBE), arguments);
        ASSERT_TRUE(kestrum.waitForStarted());
        ASSERT_TRUE(waitFor(
            [&] { return QFileInfo(started).size() > 0 || kestrum.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(kestrum.state(), QProcess::Running);

        ::kill(pid_t(kestrum.processId()), c.signal);
        ASSERT_TRUE(kestrum.waitForFinished(60000));
        EXPECT_EQ(kestrum.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kestrum.exitCode(), 0);
        const AppStateDocument document =
            AppStateStore::decode(test::readStoreFile(saved.harness.stateFilePath()));
        const QString worktrees = testGit(saved.path, {u"worktree"_qs, u"list"_qs, u"--porcelain"_qs});
        const QString branches = testGit(saved.path, {u"branch"_qs, u"--list"_qs, u"me/*"_qs});
        if (c.recorded) {
            ASSERT_EQ(document.tasks.size(), 1);
            EXPECT_EQ(document.tasks.first().branch, u"me/slow-one");
            EXPECT_EQ(worktrees.count(u"worktree "), 2);
            EXPECT_EQ(branches, u"+ me/slow-one");
        } else {
            EXPECT_TRUE(document.tasks.isEmpty());
            EXPECT_EQ(worktrees.count(u"worktree "), 1) << worktrees.toStdString();
            EXPECT_EQ(branches, QString());
            QFile pid(started);
            ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
            const pid_t hook = pid_t(pid.readAll().trimmed().toInt());
            EXPECT_TRUE(waitFor([&] { return !processRuns(hook); }, 10000)) << "the hook is ended with git";
        }
    }
}

// kill -9 while git's post-checkout hook runs: the next launch takes back what the creation made,
// though the orphaned hook still runs, and the task's name is free again.
TEST_F(KestrumAppTest, ACreationCutShortByKillIsTakenBackAtTheNextLaunch) {
    SavedRepository saved;
    TempGitSandbox& sandbox = saved.harness.sandbox();
    const QString started = sandbox.path(u"hook-started"_qs);
    setSlowCheckoutHook(saved.path, started, "sleep 60");
    QProcess kestrum;
    kestrum.setProcessEnvironment(sandboxEnvironment(sandbox, u"/bin/sh"_qs));
    kestrum.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kestrum.start(QStringLiteral(KESTRUM_TASK_PROBE), {u"Crashed"_qs});
    ASSERT_TRUE(kestrum.waitForStarted());
    ASSERT_TRUE(
        waitFor([&] { return QFileInfo(started).size() > 0 || kestrum.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(kestrum.state(), QProcess::Running);
    ::kill(pid_t(kestrum.processId()), SIGKILL);
    ASSERT_TRUE(kestrum.waitForFinished(30000));
    QFile pidFile(started);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t hook = pid_t(pidFile.readAll().trimmed().toInt());
    const pid_t orphanedGit = ::getpgid(hook);
    const QString folder = saved.harness.applicationSupport() + u"/Worktrees/alpha/crashed";
    ASSERT_TRUE(QFileInfo::exists(folder));

    saved.harness.relaunch();
    AppState& state = saved.harness.state();
    state.restoreState();
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(testGit(saved.path, {u"branch"_qs, u"--list"_qs, u"me/*"_qs}), QString());
    EXPECT_EQ(testGit(saved.path, {u"worktree"_qs, u"list"_qs, u"--porcelain"_qs}).count(u"worktree "), 1);
    EXPECT_EQ(state.statusMessage(), u"Took back task \u201cCrashed\u201d, whose creation was cut short when Kestrum "
                                     u"last ended: removed its worktree "_qs +
                                         folder + u" and deleted its branch me/crashed.");
    if (orphanedGit > 1)
        ::kill(-orphanedGit, SIGKILL);
    TempGitRepository::at(saved.path).setHook(u"post-checkout"_qs, "exit 0");
    state.createTask(state.repositories().first().id, u"Crashed"_qs, u"main"_qs, u"me"_qs);
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }));
    EXPECT_FALSE(state.taskOperationError()) << state.taskOperationError()->toStdString();
    EXPECT_EQ(state.tasks().size(), 1);
}
