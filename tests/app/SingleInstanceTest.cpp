#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using namespace kestrum;

namespace {

// Every entry under a folder with its size and modification time: a launch that reads nothing and
// writes nothing leaves this as it was.
QStringList listing(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries.append(info.filePath() + u' ' + QString::number(info.size()) + u' ' +
                       QString::number(info.lastModified().toMSecsSinceEpoch()));
    }
    entries.sort();
    return entries;
}

// Launches of the claim alone on one data folder and one runtime folder.
class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        data = root.filePath(u"data"_qs);
        runtime = root.filePath(u"runtime"_qs);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Starts a launch and answers its first line (empty when it ended without one).
    QByteArray launch(QProcess& process) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KESTRUM_SINGLE_INSTANCE_PROBE), {data, runtime});
        if (!process.waitForStarted())
            return {};
        waitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000);
        return process.readLine().trimmed();
    }

    // QProcess answers false for a process that already ended, as a quick launch often has.
    static bool ended(QProcess& process) {
        return process.state() == QProcess::NotRunning || process.waitForFinished(30000);
    }

    static void end(QProcess& process) {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
    }

    QTemporaryDir root;
    QString data;
    QString runtime;
};

} // namespace

TEST_F(SingleInstanceTest, LaterLaunchHandsOverToTheOwnerAndEnds) {
    QProcess first;
    ASSERT_EQ(launch(first), "owner");
    for (int round = 0; round < 2; ++round) {
        QProcess later;
        EXPECT_EQ(launch(later), "handed-over");
        ASSERT_TRUE(ended(later));
        EXPECT_EQ(later.exitCode(), 0);
        ASSERT_TRUE(
            waitFor([&] { return first.canReadLine() || first.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(first.readLine().trimmed(), "activated");
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    end(first);
}

TEST_F(SingleInstanceTest, OwnerThatDoesNotAnswerEndsTheLaterLaunchWithNothingTouched) {
    QProcess first;
    ASSERT_EQ(launch(first), "owner");
    // Hung, or in its exit road: alive and holding the folder, but its event loop answers no one.
    ::kill(pid_t(first.processId()), SIGSTOP);
    const QStringList before = listing(root.path());

    QProcess later;
    EXPECT_EQ(launch(later), "not-answering");
    ASSERT_TRUE(ended(later));
    EXPECT_EQ(later.exitCode(), 1);
    EXPECT_EQ(listing(root.path()), before);

    ::kill(pid_t(first.processId()), SIGCONT);
    end(first);
}

TEST_F(SingleInstanceTest, LockOfAKilledOwnerNeverBlocksALaunch) {
    QProcess first;
    ASSERT_EQ(launch(first), "owner");
    end(first);
    ASSERT_TRUE(QFileInfo::exists(data + u"/kestrum.lock"));

    QProcess next;
    EXPECT_EQ(launch(next), "owner");
    // And the new owner answers in its turn, over the dead one's socket.
    QProcess later;
    EXPECT_EQ(launch(later), "handed-over");
    ended(later);
    end(next);
}
