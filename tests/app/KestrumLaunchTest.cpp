#include "support/AppStateTestSupport.h"
#include "support/SandboxEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrum;

// kestrum's own entry on a private home, as a user launches it.

namespace {

bool hasSocket(const QString& runtime) {
    return !QDir(runtime).entryList({u"kestrum-*.socket"_qs}, QDir::System).isEmpty();
}

} // namespace

// kestrum itself: a second launch with the same home shows the first one's window and ends.
TEST(KestrumLaunchTest, SecondLaunchHandsOverToTheFirst) {
    TempGitSandbox sandbox;
    const QProcessEnvironment environment = sandboxEnvironment(sandbox, u"/bin/sh"_qs);
    const QString runtime = environment.value(u"XDG_RUNTIME_DIR"_qs);
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(KESTRUM_BINARY), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return hasSocket(runtime) || first.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(first.state(), QProcess::Running);
    const QString dataFolder = environment.value(u"XDG_DATA_HOME"_qs);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KESTRUM_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    QByteArray firstErrors;
    EXPECT_TRUE(waitFor(
        [&] {
            first.waitForReadyRead(10);
            firstErrors += first.readAllStandardError();
            return firstErrors.contains("A later launch asked for the window");
        },
        30000))
        << firstErrors.constData();
    EXPECT_EQ(first.state(), QProcess::Running);
    ::kill(pid_t(first.processId()), SIGTERM);
    EXPECT_TRUE(first.waitForFinished(60000));
    // Its lock went with it: the folder is free for the next launch.
    const int lock = ::open(QFile::encodeName(dataFolder + u"/Kestrum/kestrum.lock").constData(),
                            O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ::close(lock);
}

// A named pipe for state.json blocks nothing: the window comes up, the pipe is set aside unread, and
// SIGTERM ends the process as at any other time.
TEST(KestrumLaunchTest, NamedPipeForTheStateNeitherHangsTheLaunchNorHoldsOffSigterm) {
    TempGitSandbox sandbox;
    const QProcessEnvironment environment = sandboxEnvironment(sandbox, u"/bin/sh"_qs);
    const QString dataFolder = environment.value(u"XDG_DATA_HOME"_qs) + u"/Kestrum";
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dataFolder + u"/state.json").constData(), 0600), 0);

    QProcess kestrum;
    kestrum.setProcessEnvironment(environment);
    kestrum.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kestrum.start(QStringLiteral(KESTRUM_BINARY), {});
    ASSERT_TRUE(kestrum.waitForStarted());
    EXPECT_TRUE(waitFor(
        [&] {
            return !QDir(dataFolder).entryList({u"state.json.unreadable-*"_qs}, QDir::System).isEmpty() ||
                   kestrum.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_EQ(kestrum.state(), QProcess::Running);
    ::kill(pid_t(kestrum.processId()), SIGTERM);
    EXPECT_TRUE(kestrum.waitForFinished(60000));
    EXPECT_EQ(kestrum.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kestrum.exitCode(), 0);
}
