#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Only a regular file of the folder's own is locked. A link (to /dev/null, to another folder's lock
// file, to nothing) would lock what it leads to, shared with every folder that links there or let the
// launch make a file elsewhere; a named pipe or a folder is no lock file either. Whatever stands there
// is kept under a new name, which the notice gives, and a fresh lock file takes its place.
TEST_F(SingleInstanceTest, WhatIsNotARegularLockFileIsMovedAsideAndANewOneMade) {
    const auto makeLink = [](const QString& target) {
        return [target](const QString& lock) { return QFile::link(target, lock); };
    };
    // Another folder, its lock file a link to /dev/null as well, owned by a live launch.
    const QString otherFolder = root.filePath(u"other"_qs);
    QDir().mkpath(otherFolder);
    ASSERT_TRUE(QFile::link(u"/dev/null"_qs, otherFolder + u"/kestrum.lock"));
    QProcess other;
    ASSERT_EQ(launchOn(otherFolder, other), "owner");
    ASSERT_TRUE(waitFor([&] { return other.canReadLine(); }, 30000));
    EXPECT_TRUE(other.readLine().startsWith("notice The lock file kestrum.lock was a symbolic link to /dev/null"));

    struct Case {
        const char* name;
        std::function<bool(const QString& lock)> make;
        // What the copy must still be.
        std::function<bool(const QString& copy)> kept;
    };
    const QString nowhere = root.filePath(u"nowhere/kestrum.lock"_qs);
    const auto isLinkTo = [](const QString& target) {
        return [target](const QString& copy) { return QFileInfo(copy).symLinkTarget() == target; };
    };
    const Case cases[] = {
        {"a link to /dev/null", makeLink(u"/dev/null"_qs), isLinkTo(u"/dev/null"_qs)},
        {"a link to another owned folder's lock file", makeLink(otherFolder + u"/kestrum.lock"),
         isLinkTo(otherFolder + u"/kestrum.lock")},
        {"a link that leads nowhere", makeLink(nowhere), isLinkTo(nowhere)},
        {"a named pipe",
         [](const QString& lock) { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; },
         [](const QString& copy) {
             struct stat info {};
             return ::lstat(QFile::encodeName(copy).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
         }},
        {"a folder with a file in it",
         [](const QString& lock) {
             QFile inside(lock + u"/keep");
             return QDir().mkpath(lock) && inside.open(QIODevice::WriteOnly) && inside.write("x") == 1;
         },
         [](const QString& copy) { return QFileInfo(copy + u"/keep").size() == 1; }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = root.filePath(QStringLiteral("data-%1").arg(round++));
        QDir().mkpath(folder);
        const QString lock = folder + u"/kestrum.lock";
        ASSERT_TRUE(c.make(lock));

        QProcess next;
        ASSERT_EQ(launchOn(folder, next), "owner");
        ASSERT_TRUE(waitFor([&] { return next.canReadLine(); }, 30000));
        const QString notice = QString::fromUtf8(next.readLine().trimmed());
        const qsizetype keptAs = notice.indexOf(u"kept as ");
        ASSERT_TRUE(notice.startsWith(u"notice ") && keptAs > 0) << notice.toStdString();
        const QString copyName = notice.mid(keptAs + 8).section(u' ', 0, 0);
        EXPECT_TRUE(notice.endsWith(u" in " + folder + u'.')) << notice.toStdString();
        EXPECT_TRUE(copyName.startsWith(u"kestrum.lock.")) << notice.toStdString();
        EXPECT_TRUE(c.kept(folder + u'/' + copyName)) << notice.toStdString();
        const QFileInfo made(lock);
        EXPECT_TRUE(made.isFile() && !made.isSymLink());
        EXPECT_FALSE(QFileInfo::exists(nowhere)) << "a file was made where a link led";

        // The new lock file is the folder's: a later launch hands over to its owner.
        QProcess later;
        EXPECT_EQ(launchOn(folder, later), "handed-over");
        ended(later);
        end(next);
    }
    EXPECT_EQ(other.state(), QProcess::Running);
    EXPECT_FALSE(other.canReadLine()) << "a launch on another folder reached this owner";
    end(other);
}

// The owner's event loop has ended and its exit road still runs: a later launch waits for the process
// to end and then owns the folder, rather than being told the owner does not answer; the wait is bounded.
TEST_F(SingleInstanceTest, ALaunchDuringTheOwnersExitRoadWaitsForItToEnd) {
    struct Case {
        const char* name;
        QString exitRoad;
        QStringList laterArguments;
        QByteArray outcome;
    };
    const Case cases[] = {
        {"an exit road of 2 s", u"exit-road=2000"_qs, {u"answer-wait=200"_qs}, "owner"},
        {"an exit road longer than the wait", u"exit-road=20000"_qs,
         {u"answer-wait=200"_qs, u"exit-wait=500"_qs}, "not-answering"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess first;
        ASSERT_EQ(launch(first, {c.exitRoad}), "owner");
        first.closeWriteChannel();
        ASSERT_TRUE(waitFor([&] { return first.canReadLine(); }, 30000));
        ASSERT_EQ(first.readLine().trimmed(), "exit-road");

        QProcess later;
        EXPECT_EQ(launch(later, c.laterArguments), c.outcome);
        // The first had ended by then: it had still a second of its road left were there two owners.
        if (c.outcome == "owner") {
            EXPECT_TRUE(first.state() == QProcess::NotRunning || first.waitForFinished(1000))
                << "two owners at once";
        }
        end(later);
        end(first);
    }
}
