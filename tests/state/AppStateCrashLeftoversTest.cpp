#include "support/AppStateTestSupport.h"
#include "support/StoreTestSupport.h"

#include "platform/FileUrl.h"
#include "platform/Uuid.h"
#include "services/git/TaskCreationNotes.h"
#include "services/stores/AppStateStore.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace kestrum;

namespace {

// A registered repository "app" and what a creation cut short would have left: git's worktree and
// branch, and the note written before git started, with no task in state.json.
class AppStateCrashLeftoversTest : public ::testing::Test {
protected:
    AppStateCrashLeftoversTest() : repository(harness.makeRepository(u"repos/app"_qs))
    {
        harness.registerFolder(repository.path());
        base = repository.git({u"rev-parse"_qs, u"main"_qs});
    }

    TaskCreationNotes notes() const { return TaskCreationNotes(harness.applicationSupport() + u"/task-creations"); }
    QString worktree(const QString& slug) const { return harness.applicationSupport() + u"/Worktrees/app/" + slug; }

    TaskCreationNote cutShort(const QString& name, const QString& slug)
    {
        const TaskCreationNote note{QUuid::createUuid(), name,
                                    PlannedWorktree{repository.path(), worktree(slug), u"me/"_qs + slug, true, base}};
        EXPECT_FALSE(notes().write(note));
        repository.git({u"worktree"_qs, u"add"_qs, u"-q"_qs, u"-b"_qs, note.planned.branch, worktree(slug), base});
        return note;
    }

    void relaunch()
    {
        harness.relaunch();
        harness.state().restoreState();
        ASSERT_TRUE(waitFor([&] { return !harness.state().isPerformingTaskOperation(); }));
    }

    QString branches() { return repository.git({u"branch"_qs, u"--list"_qs, u"me/*"_qs}); }

    AppStateHarness harness;
    TempGitRepository repository;
    QString base;
};

} // namespace

TEST_F(AppStateCrashLeftoversTest, CreationsTheStateDoesNotRecordAreTakenBackAtLaunch)
{
    cutShort(u"Plain"_qs, u"plain"_qs);
    const TaskCreationNote moved = cutShort(u"Moved on"_qs, u"moved-on"_qs);
    TempGitRepository::at(worktree(u"moved-on"_qs)).commitFile(u"work.txt"_qs, "kept\n", u"by a hook"_qs);

    relaunch();
    EXPECT_FALSE(QFileInfo::exists(worktree(u"plain"_qs)));
    EXPECT_FALSE(QFileInfo::exists(worktree(u"moved-on"_qs)));
    EXPECT_EQ(repository.git({u"worktree"_qs, u"list"_qs, u"--porcelain"_qs}).count(u"worktree "), 1);
    EXPECT_EQ(branches(), u"me/moved-on"_qs) << "a branch with new commits is the user's";
    EXPECT_TRUE(notes().takeStock().isEmpty());
    // One sentence per creation taken back.
    const QString message = harness.state().statusMessage().value_or(QString());
    const QString sentences[] = {
        u"Task \u201cMoved on\u201d was being created when Kestrum last ended; Kestrum removed its worktree "_qs +
            worktree(u"moved-on"_qs) + u"; its branch me/moved-on was kept: it has commits made since.",
        u"Task \u201cPlain\u201d was being created when Kestrum last ended; Kestrum removed its worktree "_qs +
            worktree(u"plain"_qs) + u" and deleted its branch me/plain.",
    };
    for (const QString& sentence : sentences)
        EXPECT_TRUE(message.contains(sentence)) << message.toStdString();
    EXPECT_EQ(message.size(), sentences[0].size() + 1 + sentences[1].size()) << moved.taskName.toStdString();
    // The name is free again.
    harness.state().createTask(harness.state().repositories().first().id, u"Plain"_qs, u"main"_qs, u"me"_qs);
    ASSERT_TRUE(waitFor([&] { return !harness.state().isPerformingTaskOperation(); }));
    EXPECT_EQ(harness.state().tasks().size(), 1);
    EXPECT_TRUE(notes().takeStock().isEmpty()) << "a recorded creation leaves no note";
}

TEST_F(AppStateCrashLeftoversTest, ARecordedCreationKeepsItsWorktreeAndOnlyItsNoteGoes)
{
    harness.state().createTask(harness.state().repositories().first().id, u"Done"_qs, u"main"_qs, u"me"_qs);
    ASSERT_TRUE(waitFor([&] { return !harness.state().isPerformingTaskOperation(); }));
    ASSERT_EQ(harness.state().tasks().size(), 1);
    // A crash between the save and the note's removal.
    const TaskRecord task = harness.state().tasks().first();
    ASSERT_FALSE(notes().write({task.id, task.name,
                                PlannedWorktree{repository.path(), worktree(u"done"_qs), task.branch, true, base}}));

    relaunch();
    EXPECT_TRUE(QFileInfo::exists(worktree(u"done"_qs) + u"/.git"));
    EXPECT_EQ(branches(), u"+ me/done"_qs);
    EXPECT_EQ(harness.state().tasks().size(), 1);
    EXPECT_TRUE(notes().takeStock().isEmpty());
    EXPECT_FALSE(harness.state().statusMessage());
}

TEST_F(AppStateCrashLeftoversTest, SaveTemporariesAndSettingsOfEndedSessionsGo)
{
    const QString data = harness.applicationSupport();
    const QString settingsFolder = harness.sandbox().path(u"runtime/kestrum-claude-settings"_qs);
    QDir().mkpath(settingsFolder);
    auto write = [](const QString& path, const QDateTime& modified) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
        file.flush();
        file.setFileTime(modified, QFileDevice::FileModificationTime);
    };
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QString ended = uuidText(QUuid::createUuid()) + u".json";
    const QString running = uuidText(QUuid::createUuid()) + u".json";
    const QString starting = uuidText(QUuid::createUuid()) + u".json";
    write(data + u"/.state.json.Ab12Cd", old);
    write(data + u"/.settings.yaml.x9Y8z7", old);
    write(data + u"/.state.json.notours", old);
    write(settingsFolder + u'/' + ended, old);
    write(settingsFolder + u'/' + running, old);
    write(settingsFolder + u'/' + starting, QDateTime::currentDateTimeUtc());
    write(settingsFolder + u"/notes.json", old);

    // A session that runs: its shell leads a session of its own and names the file in its command.
    QProcess session;
    session.start(u"setsid"_qs, {u"-w"_qs, u"sh"_qs, u"-c"_qs,
                                 u"sleep 300; : '"_qs + settingsFolder + u'/' + running + u"'"});
    ASSERT_TRUE(session.waitForStarted());

    relaunch();
    auto exists = [](const QString& path) { return QFileInfo::exists(path); };
    EXPECT_FALSE(exists(data + u"/.state.json.Ab12Cd"));
    EXPECT_FALSE(exists(data + u"/.settings.yaml.x9Y8z7"));
    EXPECT_TRUE(exists(data + u"/.state.json.notours"));
    EXPECT_TRUE(exists(settingsFolder + u"/notes.json"));
    EXPECT_TRUE(exists(settingsFolder + u'/' + running));
    EXPECT_TRUE(exists(settingsFolder + u'/' + starting));
    EXPECT_TRUE(waitFor([&] { return !exists(settingsFolder + u'/' + ended); }));
    EXPECT_TRUE(exists(harness.stateFilePath()));
    session.kill();
    session.waitForFinished();
}
