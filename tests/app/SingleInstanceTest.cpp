#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    QByteArray launch(QProcess& process, const QStringList& extra = {}) {
        return launchOn(data, process, extra);
    }
    QByteArray launchOn(const QString& folder, QProcess& process, const QStringList& extra = {}) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KESTRUM_SINGLE_INSTANCE_PROBE), QStringList{folder, runtime} + extra);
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

    // A stopped owner never answers, however long the launch would wait.
    QProcess later;
    EXPECT_EQ(launch(later, {u"answer-wait=200"_qs}), "not-answering");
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

// Only the kernel's lock decides: whatever a power loss, a full disk or an older version left in the
// file, and a process id that now belongs to another Kestrum, never stop a launch.
TEST_F(SingleInstanceTest, WhatTheLockFileHoldsNeverDecidesTheOwner) {
    // The owner of another data folder: a live Kestrum whose id the file names.
    QProcess other;
    ASSERT_EQ(launchOn(root.filePath(u"other"_qs), other), "owner");
    const QByteArray otherId = QByteArray::number(other.processId());

    struct Case {
        const char* name;
        QByteArray content;
        QFile::Permissions permissions;
    };
    const QFile::Permissions readWrite = QFile::ReadOwner | QFile::WriteOwner;
    const Case cases[] = {
        {"empty", {}, readWrite},
        {"garbage", QByteArray("\x00\xff\x13garbage\n\n-1\n", 14), readWrite},
        {"another live Kestrum's id", otherId + "\nkestrum\n" + QSysInfo::machineHostName().toUtf8() + "\n",
         readWrite},
        {"another live Kestrum's id, read-only", otherId + "\n", QFile::ReadOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(data);
        const QString lock = data + u"/kestrum.lock";
        QFile::remove(lock);
        QFile file(lock);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        file.setPermissions(c.permissions);

        QProcess next;
        EXPECT_EQ(launch(next), "owner");
        QProcess later;
        EXPECT_EQ(launch(later), "handed-over");
        ended(later);
        end(next);
    }
    EXPECT_EQ(other.state(), QProcess::Running);
    end(other);
}

// The lock is the owner's alone: a child it started (a session's shell, a git) that outlives it
// holds nothing, so the folder is free the moment the owner dies.
TEST_F(SingleInstanceTest, AChildThatOutlivesTheOwnerDoesNotHoldTheFolder) {
    QProcess first;
    ASSERT_EQ(launch(first, {u"child"_qs}), "owner");
    ASSERT_TRUE(waitFor([&] { return first.canReadLine(); }, 30000));
    const QByteArray childLine = first.readLine().trimmed();
    ASSERT_TRUE(childLine.startsWith("child "));
    const pid_t child = pid_t(childLine.mid(6).toInt());
    ASSERT_GT(child, 1);
    end(first);
    ASSERT_EQ(::kill(child, 0), 0) << "the child should outlive its parent";

    QProcess next;
    EXPECT_EQ(launch(next), "owner");
    ::kill(child, SIGKILL);
    end(next);
}

// Launches at the same moment on a new folder: one takes it, the others reach it once it listens,
// however the lock and the listening fall between them.
TEST_F(SingleInstanceTest, SimultaneousLaunchesGiveOneOwnerAndHandOverToIt) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString folder = root.filePath(QStringLiteral("fresh-%1").arg(round));
        constexpr int count = 4;
        QProcess launches[count];
        for (QProcess& process : launches) {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(QStringLiteral(KESTRUM_SINGLE_INSTANCE_PROBE), {folder, runtime});
        }
        QList<QByteArray> outcomes;
        for (QProcess& process : launches) {
            waitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000);
            outcomes.append(process.readLine().trimmed());
        }
        EXPECT_EQ(outcomes.count("owner"), 1) << outcomes.join(' ').constData();
        EXPECT_EQ(outcomes.count("handed-over"), count - 1) << outcomes.join(' ').constData();
        for (QProcess& process : launches)
            end(process);
    }
}
