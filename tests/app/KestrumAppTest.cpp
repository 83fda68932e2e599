#include "app/KestrumApp.h"
#include "app/AboutWindowController.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "platform/FileUrl.h"
#include "views/session/MainTerminalView.h"
#include "views/session/WelcomeView.h"

#include "support/AppStateTestSupport.h"
#include "support/ViewTestSupport.h"

#include "LiveProcessGroup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>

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
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->title(), u"Kestrum"_qs);
    EXPECT_EQ(actionTexts(*menus[0]),
              (QStringList{u"Check for Updates\u2026"_qs, u"—"_qs, u"Quit Kestrum"_qs}));
    EXPECT_EQ(menus[1]->title(), u"Help"_qs);
    EXPECT_EQ(actionTexts(*menus[1]), QStringList{u"About Kestrum"_qs});

    // The default build has no update feed.
    if (buildinfo::updateFeedUrl().isEmpty()) {
        EXPECT_FALSE(window.findChild<QAction*>(u"checkForUpdatesAction"_qs)->isEnabled());
    }
    const QAction* quit = window.findChild<QAction*>(u"quitAction"_qs);
    EXPECT_EQ(quit->shortcut(), QKeySequence(u"Ctrl+Shift+Q"_qs));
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
    const QString runtime = sandbox.path(u"probe-runtime"_qs);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_qs, sandbox.home());
    environment.insert(u"XDG_DATA_HOME"_qs, sandbox.path(u"data"_qs));
    environment.insert(u"XDG_CONFIG_HOME"_qs, sandbox.path(u"config"_qs));
    environment.insert(u"XDG_CACHE_HOME"_qs, sandbox.path(u"cache"_qs));
    environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
    environment.insert(u"SHELL"_qs, shell);
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    QProcess kestrum;
    kestrum.setProcessEnvironment(environment);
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
