#include "support/AppStateTestSupport.h"
#include "support/StoreTestSupport.h"

#include "platform/FileUrl.h"
#include "platform/Uuid.h"
#include "services/git/TaskCreationNotes.h"
#include "services/stores/AppStateStore.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>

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
                                    PlannedWorktree{repository.path(), worktree(slug), u"me/"_qs + slug, true, base},
                                    std::nullopt};
        EXPECT_FALSE(notes().write(note));
        // The repository's managed folder, as the creation prepared it.
        QDir().mkpath(harness.applicationSupport() + u"/Worktrees/app");
        QFile marker(harness.applicationSupport() + u"/Worktrees/app/.kestrum-repository");
        EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write((normalizedPath(repository.path()) + u'\n').toUtf8());
        marker.close();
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

// A creation cut short goes again unless its worktree holds work: then it is a task, and nothing new
// is selected.
TEST_F(AppStateCrashLeftoversTest, UnfinishedCreationsAreTakenBackUnlessTheyHoldWork)
{
    cutShort(u"Plain"_qs, u"plain"_qs);
    const TaskCreationNote moved = cutShort(u"Moved on"_qs, u"moved-on"_qs);
    TempGitRepository::at(worktree(u"moved-on"_qs)).commitFile(u"work.txt"_qs, "kept\n", u"by a hook"_qs);

    relaunch();
    AppState& state = harness.state();
    EXPECT_FALSE(QFileInfo::exists(worktree(u"plain"_qs)));
    EXPECT_TRUE(QFileInfo::exists(worktree(u"moved-on"_qs) + u"/work.txt"));
    EXPECT_EQ(repository.git({u"worktree"_qs, u"list"_qs, u"--porcelain"_qs}).count(u"worktree "), 2);
    EXPECT_EQ(branches(), u"+ me/moved-on"_qs);
    ASSERT_EQ(state.tasks().size(), 1);
    const TaskRecord task = state.tasks().first();
    EXPECT_EQ(task.id, moved.taskId);
    EXPECT_EQ(task.name, u"Moved on"_qs);
    EXPECT_EQ(task.branch, u"me/moved-on"_qs);
    EXPECT_EQ(urlPath(state.workspace(task.workspaceId)->record().path), worktree(u"moved-on"_qs));
    EXPECT_EQ(state.repositories().first().taskIds, QList<QUuid>{task.id});
    EXPECT_EQ(state.selectedWorkspaceId(), state.repositories().first().mainWorkspaceId);
    EXPECT_EQ(AppStateStore::decode(test::readStoreFile(harness.stateFilePath())).tasks, QList<TaskRecord>{task});
    EXPECT_TRUE(notes().takeStock().isEmpty());
    EXPECT_EQ(state.statusMessage(),
              u"Put back task \u201cMoved on\u201d; took back unfinished task \u201cPlain\u201d. Put back task "
              u"\u201cMoved on\u201d, whose creation was cut short when Kestrum last ended: its worktree "_qs +
                  worktree(u"moved-on"_qs) +
                  u" was kept because it has commits beyond its base. Took back task \u201cPlain\u201d, whose "
                  u"creation was cut short when Kestrum last ended: removed its worktree " +
                  worktree(u"plain"_qs) + u" and deleted its branch me/plain.");
    EXPECT_FALSE(state.statusMessageIsNotice()) << "a worktree kept for its work is the user's to look at";
    // The name is free again.
    state.createTask(state.repositories().first().id, u"Plain"_qs, u"main"_qs, u"me"_qs);
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }));
    EXPECT_EQ(state.tasks().size(), 2);
    EXPECT_TRUE(notes().takeStock().isEmpty()) << "a recorded creation leaves no note";
}

// The save that would record a new task fails (a full disk); the user then works in its worktree, and
// Kestrum is killed before any save holds the task. The next launch puts it back with the work.
TEST_F(AppStateCrashLeftoversTest, ATaskWhoseSaveFailedIsPutBackWithItsWork)
{
    harness.stateStore->failSaves = true;
    AppState& first = harness.state();
    first.createTask(first.repositories().first().id, u"Full2"_qs, u"main"_qs, u"me"_qs);
    ASSERT_TRUE(waitFor([&] { return !first.isPerformingTaskOperation(); }));
    ASSERT_EQ(first.tasks().size(), 1);
    EXPECT_EQ(first.statusMessage(), u"Could not save Kestrum state: The disk is full."_qs);
    TempGitRepository::at(worktree(u"full2"_qs)).writeFile(u"work.txt"_qs, "the user's work\n");
    const TaskRecord created = first.tasks().first();

    relaunch();
    AppState& state = harness.state();
    ASSERT_EQ(state.tasks().size(), 1);
    const TaskRecord task = state.tasks().first();
    EXPECT_EQ(task.id, created.id);
    EXPECT_EQ(task.name, u"Full2"_qs);
    EXPECT_EQ(task.branch, u"me/full2"_qs);
    EXPECT_EQ(urlPath(state.workspace(task.workspaceId)->record().path), worktree(u"full2"_qs));
    EXPECT_EQ(state.selectedWorkspaceId(), state.repositories().first().mainWorkspaceId);
    EXPECT_TRUE(QFileInfo::exists(worktree(u"full2/work.txt"_qs)));
    EXPECT_EQ(branches(), u"+ me/full2"_qs);
    EXPECT_EQ(state.statusMessage(), u"Put back task \u201cFull2\u201d: Kestrum had created it but could not "
                                     u"record it before it last ended."_qs);
    EXPECT_TRUE(state.statusMessageIsNotice()) << "nothing left to look at";
    EXPECT_EQ(AppStateStore::decode(test::readStoreFile(harness.stateFilePath())).tasks, QList<TaskRecord>{task});
    EXPECT_TRUE(notes().takeStock().isEmpty());
}

// A failed save is tried again while it fails, and the creation's note goes only with a save that
// holds the task; the exit road tries once more.
TEST_F(AppStateCrashLeftoversTest, AFailedSaveIsTriedAgainUntilItHolds)
{
    AppStateHarnessOptions options;
    options.stateSaveRetryInterval = std::chrono::milliseconds(50);
    AppStateHarness local(options);
    const TempGitRepository app = local.makeRepository(u"repos/app"_qs);
    local.registerFolder(app.path());
    AppState& state = local.state();
    const TaskCreationNotes noted(local.applicationSupport() + u"/task-creations");

    local.stateStore->failSaves = true;
    state.createTask(state.repositories().first().id, u"Later"_qs, u"main"_qs, u"me"_qs);
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }));
    const int failed = local.stateStore->saves;
    ASSERT_TRUE(waitFor([&] { return local.stateStore->saves >= failed + 2; }));
    EXPECT_EQ(state.statusMessage(), u"Could not save Kestrum state: The disk is full."_qs);
    const QList<TaskCreationNote> waiting = noted.takeStock();
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting.first().stage, TaskCreationNote::Stage::finished);

    local.stateStore->failSaves = false;
    ASSERT_TRUE(waitFor([&] { return !state.stateStoreError(); }));
    EXPECT_EQ(state.statusMessage(), u"Kestrum state is saved again."_qs);
    EXPECT_TRUE(state.statusMessageIsNotice());
    EXPECT_EQ(AppStateStore::decode(test::readStoreFile(local.stateFilePath())).tasks.size(), 1);
    EXPECT_TRUE(noted.takeStock().isEmpty());
    const int saved = local.stateStore->saves;
    QTest::qWait(200);
    EXPECT_EQ(local.stateStore->saves, saved) << "no retry once a save holds";

    local.stateStore->failSaves = true;
    state.setRepositoryCollapsed(state.repositories().first(), true);
    local.stateStore->failSaves = false;
    state.retryFailedStateSaveForAppExit();
    EXPECT_TRUE(AppStateStore::decode(test::readStoreFile(local.stateFilePath())).repositories.first().isCollapsed);
    const int afterExit = local.stateStore->saves;
    state.retryFailedStateSaveForAppExit();
    EXPECT_EQ(local.stateStore->saves, afterExit) << "nothing to try again";
}

TEST_F(AppStateCrashLeftoversTest, ARecordedCreationKeepsItsWorktreeAndOnlyItsNoteGoes)
{
    harness.state().createTask(harness.state().repositories().first().id, u"Done"_qs, u"main"_qs, u"me"_qs);
    ASSERT_TRUE(waitFor([&] { return !harness.state().isPerformingTaskOperation(); }));
    ASSERT_EQ(harness.state().tasks().size(), 1);
    // A crash between the save and the note's removal.
    const TaskRecord task = harness.state().tasks().first();
    ASSERT_FALSE(notes().write({task.id, task.name,
                                PlannedWorktree{repository.path(), worktree(u"done"_qs), task.branch, true, base},
                                task.repositoryId}));

    relaunch();
    EXPECT_TRUE(QFileInfo::exists(worktree(u"done"_qs) + u"/.git"));
    EXPECT_EQ(branches(), u"+ me/done"_qs);
    EXPECT_EQ(harness.state().tasks().size(), 1);
    EXPECT_TRUE(notes().takeStock().isEmpty());
    EXPECT_FALSE(harness.state().statusMessage());
}

// Notes under new task ids that name a recorded task's worktree, directly and through a link (a note
// of another data folder, or one made by hand), are dropped: git, the folder and its ignored files stay.
TEST_F(AppStateCrashLeftoversTest, NotesNamingARecordedWorkspaceAreNeverActedOn)
{
    AppState& first = harness.state();
    first.createTask(first.repositories().first().id, u"Done"_qs, u"main"_qs, u"me"_qs);
    ASSERT_TRUE(waitFor([&] { return !first.isPerformingTaskOperation(); }));
    ASSERT_EQ(first.tasks().size(), 1);
    QFile exclude(repository.path() + u"/.git/info/exclude");
    ASSERT_TRUE(exclude.open(QIODevice::Append));
    exclude.write(".env\n");
    exclude.close();
    TempGitRepository::at(worktree(u"done"_qs)).writeFile(u".env"_qs, "SECRET=1\n");
    ASSERT_TRUE(QFile::link(worktree(u"done"_qs), worktree(u"alias"_qs)));
    for (const QString& path : {worktree(u"done"_qs), worktree(u"alias"_qs)}) {
        ASSERT_FALSE(notes().write({QUuid::createUuid(), u"Stranger"_qs,
                                    PlannedWorktree{repository.path(), path, u"me/done"_qs, true, base},
                                    std::nullopt}));
    }

    relaunch();
    AppState& state = harness.state();
    EXPECT_TRUE(QFileInfo::exists(worktree(u"done/.env"_qs)));
    EXPECT_EQ(branches(), u"+ me/done"_qs);
    ASSERT_EQ(state.tasks().size(), 1);
    EXPECT_TRUE(state.workspace(state.tasks().first().workspaceId)->pathExists());
    EXPECT_EQ(repository.git({u"worktree"_qs, u"list"_qs, u"--porcelain"_qs}).count(u"worktree "), 2);
    EXPECT_TRUE(notes().takeStock().isEmpty());
    // In the order the notes were found.
    const QString message = state.statusMessage().value_or(QString());
    EXPECT_TRUE(message.startsWith(u"Left alone 2 tasks. Left alone task \u201cStranger\u201d"_qs))
        << message.toStdString();
    EXPECT_TRUE(state.statusMessageIsNotice());
    const QString cutShort =
        u"Left alone task \u201cStranger\u201d, whose creation was cut short when Kestrum last ended: "_qs;
    const QString records =
        u"the worktree of task \u201cDone\u201d, which Kestrum records; nothing of it was touched."_qs;
    EXPECT_TRUE(message.contains(cutShort + u"its worktree " + worktree(u"done"_qs) + u" is " + records))
        << message.toStdString();
    EXPECT_TRUE(message.contains(cutShort + u"its worktree " + worktree(u"alias"_qs) + u" leads to " +
                                 worktree(u"done"_qs) + u", " + records))
        << message.toStdString();
}

// With the disk still full at relaunch, the task put back cannot be saved: the line keeps saying so
// beside the recovery's message through every retry, until a save holds.
TEST_F(AppStateCrashLeftoversTest, AStandingSaveFailureStaysBesideTheRecoveryMessage)
{
    AppStateHarnessOptions options;
    options.stateSaveRetryInterval = std::chrono::milliseconds(50);
    AppStateHarness local(options);
    const TempGitRepository app = local.makeRepository(u"repos/app"_qs);
    local.registerFolder(app.path());
    local.stateStore->failSaves = true;
    local.state().createTask(local.state().repositories().first().id, u"Full"_qs, u"main"_qs, u"me"_qs);
    ASSERT_TRUE(waitFor([&] { return !local.state().isPerformingTaskOperation(); }));

    local.relaunch();
    AppState& state = local.state();
    state.restoreState();
    // The state file read, a folder takes its place: no save can replace it, whoever runs.
    const QString file = local.stateFilePath();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file + u"/in-the-way"));
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }));
    ASSERT_EQ(state.tasks().size(), 1);
    const QString recovery =
        u"Put back task \u201cFull\u201d: Kestrum had created it but could not record it "
        u"before it last ended."_qs;
    ASSERT_TRUE(state.stateStoreError());
    const QString failure = *state.stateStoreError();
    EXPECT_TRUE(failure.startsWith(u"Could not save Kestrum state: Could not replace "_qs))
        << failure.toStdString();
    EXPECT_EQ(state.statusMessage(), failure + u". " + recovery);
    const int saves = local.stateStore->saves;
    ASSERT_TRUE(waitFor([&] { return local.stateStore->saves >= saves + 2; }));
    EXPECT_EQ(state.statusMessage(), failure + u". " + recovery);

    ASSERT_TRUE(QDir(file).removeRecursively());
    ASSERT_TRUE(waitFor([&] { return !state.stateStoreError(); }));
    EXPECT_EQ(state.statusMessage(), u"Kestrum state is saved again. "_qs + recovery);
    EXPECT_TRUE(state.statusMessageIsNotice()) << "two notices";
    EXPECT_EQ(AppStateStore::decode(test::readStoreFile(file)).tasks.size(), 1);
    // As on its own, the next good save takes that back; the user's seeing them takes both.
    state.setRepositoryCollapsed(state.repositories().first(), true);
    EXPECT_EQ(state.statusMessage(), recovery);
    EXPECT_TRUE(state.statusMessageIsNotice());
    state.statusNoticesSeen();
    EXPECT_FALSE(state.statusMessage());
    // The next message replaces both.
    state.openDirectory(fileUrl(local.sandbox().path(u"gone"_qs), true), WorkspaceOpenApplication{});
    EXPECT_EQ(state.statusMessage(),
              u"Directory path no longer exists: "_qs + local.sandbox().path(u"gone"_qs));
}

// What a launch set right all by itself is a notice; a branch it had to keep stays a failure's message.
TEST_F(AppStateCrashLeftoversTest, OnlyARecoveryThatLeavesNothingToLookAtIsANotice)
{
    cutShort(u"Plain"_qs, u"plain"_qs);
    relaunch();
    EXPECT_TRUE(
        harness.state().statusMessage().value_or(QString()).startsWith(u"Took back task \u201cPlain\u201d"))
        << harness.state().statusMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(harness.state().statusMessageIsNotice());

    cutShort(u"Gone"_qs, u"gone"_qs);
    TempGitRepository::at(worktree(u"gone"_qs)).commitFile(u"work.txt"_qs, "kept\n", u"by a hook"_qs);
    repository.git({u"worktree"_qs, u"remove"_qs, u"--force"_qs, worktree(u"gone"_qs)});
    relaunch();
    EXPECT_TRUE(harness.state().statusMessage().value_or(QString()).startsWith(
        u"Kept the branch me/gone of task \u201cGone\u201d"))
        << harness.state().statusMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(harness.state().statusMessageIsNotice());

    // Its clean worktree goes, but its branch moved on while another branch was checked out there.
    cutShort(u"Switched"_qs, u"switched"_qs);
    const TempGitRepository switched = TempGitRepository::at(worktree(u"switched"_qs));
    switched.git({u"checkout"_qs, u"-q"_qs, u"-b"_qs, u"me/other"_qs});
    const QString beyond =
        switched.git({u"commit-tree"_qs, base + u"^{tree}", u"-p"_qs, base, u"-m"_qs, u"elsewhere"_qs});
    switched.git({u"update-ref"_qs, u"refs/heads/me/switched"_qs, beyond});
    relaunch();
    const QString message = harness.state().statusMessage().value_or(QString());
    EXPECT_TRUE(message.startsWith(u"Took back task \u201cSwitched\u201d"_qs)) << message.toStdString();
    EXPECT_TRUE(message.contains(u"kept its branch me/switched"_qs)) << message.toStdString();
    EXPECT_FALSE(harness.state().statusMessageIsNotice());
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

    // A session that runs: its shell leads a session of its own and names the file in its command. It
    // tells its id, which is also its process group's: the group ends with the test, whatever the
    // checks find. Ending the shell alone would leave its sleep behind, and ending both at once would
    // leave the sleep to an init that may never collect it: told to end, the shell waits for the sleep
    // that ends with it, then exits itself.
    QProcess session;
    session.start(u"setsid"_qs, {u"-w"_qs, u"sh"_qs, u"-c"_qs,
                                 u"trap 'exit 0' TERM; echo $$; sleep 300; : '"_qs + settingsFolder + u'/' +
                                     running + u"'"});
    ASSERT_TRUE(session.waitForStarted());
    while (!session.canReadLine() && session.waitForReadyRead(30000)) {
    }
    const pid_t group = session.readLine().trimmed().toInt();
    const auto endGroup = qScopeGuard([&] {
        if (group > 1)
            ::kill(-group, SIGTERM);
        if (!session.waitForFinished(30000) && group > 1)
            ::kill(-group, SIGKILL);
        session.kill();
        session.waitForFinished();
    });
    ASSERT_GT(group, 1);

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
}
