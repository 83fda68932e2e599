/*
 * Drives AppState's task and repository removals against real git repositories in a sandbox. It
 * checks which conditions block a removal and with which message, that a refused removal changes
 * neither state nor disk, and how git's worktree records, branches and the main checkout fare. It
 * also checks that sessions and observed repositories leave with their workspaces and that the
 * selection is repaired. The fixture owns an AppStateHarness that startAfresh replaces after
 * settle lets background readers finish. Helpers create tasks through AppState and wait until
 * every workspace's git snapshot is read, and because removals are asynchronous each removal
 * helper waits for isPerformingTaskOperation to turn false.
 */
#include "support/AppStateDocumentBuilder.h"
#include "support/AppStateTestSupport.h"
#include "support/StoreTestSupport.h"
#include "support/TerminalTestSupport.h"
#include "support/WorktreeGitGate.h"

#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/hooks/HookServer.h"
#include "services/stores/AppStateStore.h"
#include "state/GitMonitor.h"
#include "terminal/KestrumTerminalView.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace kestrum;
using terminaltest::processExists;

namespace {

using Builder = AppStateDocumentBuilder;

// Holds the harness in a unique_ptr so a test can replace it mid-test (startAfresh) without
// building a new fixture.
class AppStateRemovalTest : public ::testing::Test {
protected:
    // Every test begins with a fresh harness and /bin/sh as the shell.
    void SetUp() override { startAfresh(); }
    // Lets the sandbox's readers (git, and gh as far as their snapshots show) finish before its folders go.
    void settle() {
        // Before the first harness exists there is nothing to wait for.
        if (!owned)
            return;
        // The result of waitFor is ignored: if some pull request snapshot never arrives, teardown
        // still goes ahead.
        waitFor([&] {
            return std::all_of(state().workspaces().cbegin(), state().workspaces().cend(),
                               [](const auto& w) { return w->pullRequest().lastUpdated.has_value(); });
        });
        // Drains both thread pools so no queued job still reads the old sandbox's folders when
        // they are deleted.
        utilityPool().waitForDone();
        userInitiatedPool().waitForDone();
    }

    // A new sandbox with nothing registered; sessions run /bin/sh as the user's shell.
    void startAfresh() {
        settle();
        // The old harness is destroyed before the new one is built, so two sandboxes never exist
        // at once.
        owned.reset();
        owned = std::make_unique<AppStateHarness>();
        harness().sandbox().setEnvironment("SHELL", QByteArray("/bin/sh"));
    }

    AppStateHarness& harness() { return *owned; }
    AppState& state() { return harness().state(); }

    // A registered repository with tasks made by the state itself; every snapshot has been read once.
    RepositoryRecord addRepository(const QString& relative, const QStringList& taskNames = {}) {
        const TempGitRepository created = harness().makeRepository(relative);
        harness().registerFolder(created.path());
        // The repository just registered is the last in the list.
        const QUuid id = state().repositories().last().id;
        for (const QString& name : taskNames) {
            // Each task branches from "main" with prefix "task"; a task named "Dirty work" gets
            // branch "task/dirty-work", as the later tests check.
            state().createTask(id, name, QStringLiteral("main"), QStringLiteral("task"));
            // Each creation must finish before the next starts, because a second task operation is
            // refused while one is running.
            EXPECT_TRUE(waitFor([&] { return !state().isPerformingTaskOperation(); }));
            EXPECT_FALSE(state().taskOperationError());
        }
        // Block-reason checks depend on snapshots, so none is made before every workspace has been
        // read once.
        waitUntilRead();
        // Returns a fresh copy so that `taskIds` includes the tasks just created.
        return repository(id);
    }

    void waitUntilRead() {
        // Waits until every workspace, main checkouts and task worktrees alike, has a git snapshot
        // with a reading time.
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(state().workspaces().cbegin(), state().workspaces().cend(),
                               [](const auto& w) { return w->git().lastUpdated.has_value(); });
        }));
    }

    // Looks the record up by id each time, so callers see its current `taskIds`; if it is absent
    // the test fails and an empty record is returned.
    RepositoryRecord repository(const QUuid& id) {
        for (const RepositoryRecord& record : state().repositories()) {
            if (record.id == id)
                return record;
        }
        ADD_FAILURE() << "no such repository";
        return {};
    }

    // Tasks are found by display name, so each test keeps its task names unique.
    TaskRecord task(const QString& name) {
        for (const TaskRecord& record : state().tasks()) {
            if (record.name == name)
                return record;
        }
        ADD_FAILURE() << "no task " << name.toStdString();
        return {};
    }

    WorkspaceRuntime& workspaceOf(const TaskRecord& task) { return *state().workspace(task.workspaceId); }
    // The workspace's folder as a local path, taken from its stored file URL.
    QString folderOf(const TaskRecord& task) { return urlPath(workspaceOf(task).record().path); }
    QString mainFolder(const RepositoryRecord& repository) {
        return urlPath(state().workspace(repository.mainWorkspaceId)->record().path);
    }

    // Rewrites state.json with an edit and launches again from it, as after a relaunch.
    void relaunchWith(const std::function<void(AppStateDocument&)>& edit) {
        // Starts from what the state would save now, so the edit only adds to the current records.
        AppStateDocument document = state().stateDocument();
        edit(document);
        test::writeStoreFile(harness().stateFilePath(), AppStateStore::encode(document));
        // The new process-level state is built before restoreState reads the edited file.
        harness().relaunch();
        state().restoreState();
        waitUntilRead();
    }

    AppStateDocument savedDocument() {
        // Decodes the file directly, so checks see what was written, not the in-memory state.
        return AppStateStore::decode(test::readStoreFile(harness().stateFilePath()));
    }

    void removeTaskAndWait(const TaskRecord& task) {
        state().removeTask(task);
        // Removal is asynchronous; the helper returns once the operation has ended, whether it
        // succeeded or was refused.
        EXPECT_TRUE(waitFor([&] { return !state().isPerformingTaskOperation(); }));
    }

    void removeRepositoryAndWait(const RepositoryRecord& repository, bool removeWorktrees, bool terminate) {
        state().removeRepository(repository, removeWorktrees, terminate);
        EXPECT_TRUE(waitFor([&] { return !state().isPerformingTaskOperation(); }));
    }

    // Lists the short names of branches under refs/heads/task, e.g. "task/one"; empty lines are
    // skipped, so no branches gives an empty list.
    static QStringList taskBranches(const QString& mainFolder) {
        return testGit(mainFolder,
                       {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname:short)"),
                        QStringLiteral("refs/heads/task")})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    SessionRuntime* startTerminal(const QUuid& workspaceId) {
        state().createSession(SessionKind::terminal, workspaceId);
        // The new session is taken to be the last one; if none was created the result is null and
        // the check below fails.
        SessionRuntime* session = state().sessions().isEmpty() ? nullptr : state().sessions().last().get();
        // Only a session whose terminal process is running counts as started.
        EXPECT_TRUE(session && session->hasActiveProcess() && session->terminalView()->isProcessRunning());
        return session;
    }

    std::unique_ptr<AppStateHarness> owned;
};

TEST_F(AppStateRemovalTest, TaskBlockReasonsInTheirOrder) {
    const RepositoryRecord repository = addRepository(QStringLiteral("repos/app"), {QStringLiteral("Work")});
    const TaskRecord work = task(QStringLiteral("Work"));
    WorkspaceRuntime& workspace = workspaceOf(work);
    // Builds a snapshot that has been read, with a chosen git error and dirty-file count.
    auto snapshot = [](std::optional<QString> error, qint64 dirty) {
        GitSnapshot git = GitSnapshot::empty();
        git.error = std::move(error);
        git.dirtyFileCount = dirty;
        return git;
    };
    struct Row {
        const char* name;
        GitSnapshot git;
        std::optional<QString> reason;
    };
    // A never-read snapshot blocks nothing; when an error and dirty files both appear, the error
    // message is the one shown.
    const QList<Row> rows{
        {"never read", GitSnapshot::empty(), std::nullopt},
        {"a git error", snapshot(QStringLiteral("fatal: bad object"), 0),
         QStringLiteral("Resolve the workspace git error before removing this task: fatal: bad object")},
        {"pending changes", snapshot(std::nullopt, 3),
         QStringLiteral("Commit or discard pending changes before removing this task.")},
        {"the error comes first", snapshot(QStringLiteral("fatal: x"), 2),
         QStringLiteral("Resolve the workspace git error before removing this task: fatal: x")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the monitor's reading, so each row tests only the block logic.
        workspace.setGit(row.git);
        EXPECT_EQ(state().taskRemovalBlockReason(work), row.reason);
        if (row.reason) {
            // A refused removal shows the reason and changes nothing else.
            state().removeTask(work);
            // The refused removal reports the same text as taskRemovalBlockReason, and no
            // operation is left running.
            EXPECT_EQ(state().taskOperationError(), row.reason);
            EXPECT_FALSE(state().isPerformingTaskOperation());
            EXPECT_EQ(state().tasks().size(), 1);
        }
    }

    TaskRecord orphan = work;
    orphan.workspaceId = QUuid::createUuid();
    // A task whose workspace id matches nothing reports the missing workspace record.
    EXPECT_EQ(state().taskRemovalBlockReason(orphan), u"Task workspace record is missing.");
    TaskRecord unowned = work;
    unowned.repositoryId = QUuid::createUuid();
    // Resets the snapshot so no git reason comes first; the unknown repository then gives the
    // generic failure message.
    workspace.setGit(GitSnapshot::empty());
    state().removeTask(unowned);
    EXPECT_EQ(state().taskOperationError(), u"Task could not be removed.");

    // An active session blocks, also once the folder is gone; a gone folder otherwise does not.
    const SessionRuntime* session = startTerminal(work.workspaceId);
    ASSERT_TRUE(session);
    EXPECT_EQ(state().taskRemovalBlockReason(work), u"Stop active sessions before removing this task.");
    ASSERT_TRUE(QDir(folderOf(work)).removeRecursively());
    // The folder is gone and the snapshot claims an error and 4 dirty files, yet the session
    // reason still comes first.
    workspace.setGit(snapshot(QStringLiteral("fatal: not a git repository"), 4));
    EXPECT_EQ(state().taskRemovalBlockReason(work), u"Stop active sessions before removing this task.");
    state().closeSession(*state().sessions().last(), true);
    // With the session closed, the gone folder makes the stale git error irrelevant, so nothing
    // blocks.
    EXPECT_EQ(state().taskRemovalBlockReason(work), std::nullopt);
    // The record captured when the repository was added already lists the task.
    EXPECT_EQ(repository.taskIds, QList<QUuid>{work.id});
}

TEST_F(AppStateRemovalTest, ATaskWhoseFolderWasDeletedOutsideIsRemovedWithoutGit) {
    const RepositoryRecord repository =
        addRepository(QStringLiteral("repos/app"), {QStringLiteral("One"), QStringLiteral("Two")});
    // A second repository, so that the selection can start outside the task's repository.
    const RepositoryRecord other = addRepository(QStringLiteral("repos/other"));
    // Sessions of the main checkout, so that its most recently active one is selected afterwards.
    relaunchWith([&](AppStateDocument& document) {
        Builder builder;
        builder.session("m1", "main", SessionKind::claudeCode, 9)
            .session("m2", "main", SessionKind::claudeCode, 12)
            .session("m3", "main", SessionKind::codexCLI, 10);
        // The builder's sessions are moved onto the real main workspace before the edited file is
        // relaunched.
        for (SessionRecord record : builder.document.sessions) {
            record.workspaceId = repository.mainWorkspaceId;
            document.sessions.append(record);
        }
    });
    const TaskRecord one = task(QStringLiteral("One"));
    // Another repository's workspace is selected first; after the removal the task's own main
    // checkout and session m2 are expected instead.
    state().selectWorkspace(other.mainWorkspaceId);
    ASSERT_TRUE(QDir(folderOf(one)).removeRecursively());
    GitSnapshot dirty = GitSnapshot::empty();
    dirty.dirtyFileCount = 5;
    // The snapshot still claims 5 dirty files in the deleted folder; with the folder gone this
    // must not block.
    workspaceOf(one).setGit(dirty);
    const int saves = harness().stateStore->saves;

    // Points git at a path that does not exist, so any git call would fail; the removal succeeds
    // without git.
    ScopedGitExecutable noGit(harness().sandbox().path(QStringLiteral("no-such-git")));
    EXPECT_EQ(state().taskRemovalBlockReason(one), std::nullopt);
    removeTaskAndWait(one);

    EXPECT_FALSE(state().taskOperationError());
    EXPECT_EQ(state().tasks().size(), 1);
    EXPECT_EQ(state().tasks().first().name, u"Two");
    EXPECT_FALSE(state().workspace(one.workspaceId));
    EXPECT_EQ(this->repository(repository.id).taskIds, QList<QUuid>{task(QStringLiteral("Two")).id});
    EXPECT_EQ(state().selectedWorkspaceId(), repository.mainWorkspaceId);
    EXPECT_EQ(state().selectedSessionId(), Builder::id(QStringLiteral("m2")));
    // Exactly one save for the whole removal.
    EXPECT_EQ(harness().stateStore->saves, saves + 1);
    EXPECT_EQ(savedDocument().tasks, state().tasks());
}

// git's record of a worktree deleted by hand goes with its task, and no other: a record that another
// folder's loss left, or one the user locked, stays.
TEST_F(AppStateRemovalTest, GitsRecordOfAFolderDeletedByHandGoesWithItsTask) {
    const RepositoryRecord repository = addRepository(
        QStringLiteral("repos/app"), {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    const QString main = mainFolder(repository);
    const TaskRecord one = task(QStringLiteral("One"));
    const TaskRecord two = task(QStringLiteral("Two"));
    const TaskRecord three = task(QStringLiteral("Three"));
    // Locks the third worktree with a reason, so git does not report it as prunable.
    testGit(main, {u"worktree"_qs, u"lock"_qs, u"--reason"_qs, u"on a stick"_qs, folderOf(three)});
    // Normalised the way git prints worktree paths in its porcelain listing.
    const QString onePath = normalizedPath(folderOf(one));
    for (const TaskRecord& gone : {one, two, three})
        ASSERT_TRUE(QDir(folderOf(gone)).removeRecursively());
    auto listed = [&] { return testGit(main, {u"worktree"_qs, u"list"_qs, u"--porcelain"_qs}); };
    // With all three folders deleted, only "One" and "Two" are prunable; the locked "Three" is
    // not.
    ASSERT_EQ(listed().count(u"prunable"), 2);

    removeTaskAndWait(one);
    EXPECT_FALSE(state().taskOperationError());
    const QString after = listed();
    EXPECT_FALSE(after.contains(u"worktree " + onePath + u'\n'));
    // The main checkout, "Two" and "Three" stay listed; only "One"'s record went.
    EXPECT_EQ(after.count(u"worktree "), 3) << after.toStdString();
    EXPECT_EQ(after.count(u"prunable"), 1);
    EXPECT_TRUE(after.contains(u"locked on a stick"));

    // Removing "Three" drops the task but leaves git's locked record alone.
    removeTaskAndWait(three);
    EXPECT_FALSE(state().taskOperationError());
    EXPECT_EQ(state().tasks(), QList<TaskRecord>{two});
    EXPECT_TRUE(listed().contains(u"locked on a stick")) << "a locked record is the user's";
    // Deleting worktrees with the repository takes "Two"'s unlocked record.
    removeRepositoryAndWait(this->repository(repository.id), true, false);
    // What is left is the main checkout and the locked record of "Three".
    EXPECT_EQ(listed().count(u"worktree "), 2) << "the unlocked one goes with its repository";
    EXPECT_EQ(taskBranches(main).size(), 3) << "branches stay";
}

TEST_F(AppStateRemovalTest, ChangesTheSnapshotHasNotSeenRefuseTheRemoval) {
    const RepositoryRecord repository = addRepository(QStringLiteral("repos/app"), {QStringLiteral("Work")});
    const TaskRecord work = task(QStringLiteral("Work"));
    const QString main = mainFolder(repository);
    TempGitRepository::at(folderOf(work)).writeFile(QStringLiteral("u"), "new\n");
    const int saves = harness().stateStore->saves;
    ASSERT_EQ(state().taskRemovalBlockReason(work), std::nullopt);

    removeTaskAndWait(work);
    EXPECT_EQ(state().taskOperationError(), u"Task has uncommitted changes: ?? u.");
    EXPECT_EQ(state().tasks().size(), 1);
    EXPECT_EQ(state().workspaces().size(), 2);
    EXPECT_EQ(this->repository(repository.id).taskIds, QList<QUuid>{work.id});
    EXPECT_TRUE(QFileInfo(folderOf(work)).isDir());
    // A refused removal saves nothing.
    EXPECT_EQ(harness().stateStore->saves, saves);

    // Cleaned up, the same task goes; its branch stays.
    QFile::remove(folderOf(work) + u"/u");
    // Captured before the removal, because the workspace record is gone afterwards.
    const QString folder = folderOf(work);
    removeTaskAndWait(work);
    EXPECT_FALSE(state().taskOperationError());
    EXPECT_TRUE(state().tasks().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The worktree goes but its branch "task/work" stays.
    EXPECT_EQ(taskBranches(main), QStringList{"task/work"});
}

// Untracked files hidden by status.showUntrackedFiles=no (in the user's or the repository's
// configuration) still block both removals and still count as pending changes.
TEST_F(AppStateRemovalTest, UntrackedFilesBlockRemovalWhateverTheConfigurationHides) {
    struct Row {
        const char* name;
        bool inRepositoryConfig;
        bool removeRepository;
    };
    // Each place the setting can live is tried with both a task removal and a repository removal.
    const Row rows[] = {
        {"user configuration, task removal", false, false},
        {"user configuration, repository removal", false, true},
        {"repository configuration, task removal", true, false},
        {"repository configuration, repository removal", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh harness per row, so configuration written by an earlier row does not carry over.
        startAfresh();
        const RepositoryRecord repository =
            addRepository(QStringLiteral("repos/app"), {QStringLiteral("Work")});
        const TaskRecord work = task(QStringLiteral("Work"));
        const QString folder = folderOf(work);
        if (row.inRepositoryConfig) {
            testGit(mainFolder(repository),
                    {QStringLiteral("config"), QStringLiteral("status.showUntrackedFiles"),
                     QStringLiteral("no")});
        } else {
            // The sandbox's home, so the setting acts as the user's global git configuration.
            QFile config(harness().sandbox().home() + u"/.gitconfig");
            ASSERT_TRUE(config.open(QIODevice::Append));
            config.write("[status]\n\tshowUntrackedFiles = no\n");
        }
        TempGitRepository::at(folder).writeFile(QStringLiteral("f"), "the user's new work\n");
        // Proves the setting works: plain git status shows nothing for the new file.
        ASSERT_EQ(testGit(folder, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());

        // Written after the last reading: the removal's own check finds it.
        ASSERT_EQ(state().taskRemovalBlockReason(work), std::nullopt);
        if (row.removeRepository)
            removeRepositoryAndWait(repository, true, false);
        else
            removeTaskAndWait(work);
        // Both removals report the file although the configuration hides it from plain status.
        EXPECT_EQ(state().taskOperationError(), u"Task has uncommitted changes: ?? f.");
        EXPECT_TRUE(QFileInfo::exists(folder + u"/f"));
        ASSERT_EQ(state().tasks().size(), 1);

        // Once read, the file counts as a pending change.
        bool refreshed = false;
        // Forces one reading of this workspace; the callback marks that it has finished.
        state().gitMonitor().refreshNow(&workspaceOf(work), [&] { refreshed = true; });
        ASSERT_TRUE(waitFor([&] { return refreshed; }));
        EXPECT_EQ(workspaceOf(work).git().changedFiles, QList<QString>{QStringLiteral("f")});
        EXPECT_EQ(state().taskRemovalBlockReason(work),
                  QStringLiteral("Commit or discard pending changes before removing this task."));
        // Repository removal names the blocking task in its message.
        EXPECT_EQ(
            state().repositoryRemovalBlockReason(repository, true, false),
            QStringLiteral("Commit or discard pending changes in Work before deleting managed worktrees."));
    }
}

// Historical sessions and observed repositories, hidden ones included, leave with their workspaces.
TEST_F(AppStateRemovalTest, EverythingOfTheRemovedWorkspacesLeavesTheStateFile) {
    struct Row {
        const char* name;
        bool removeRepository;
        QStringList sessionsLeft;
        QStringList observedLeft;
    };
    // Task removal keeps main's session h2, other's h3 and main's observed o3; repository removal
    // keeps only other's h3.
    const QList<Row> rows{
        {"task removal", false, {"h2", "h3"}, {"o3"}},
        {"repository removal", true, {"h3"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startAfresh();
        const RepositoryRecord repository =
            addRepository(QStringLiteral("repos/app"), {QStringLiteral("Work")});
        const RepositoryRecord other = addRepository(QStringLiteral("repos/other"));
        const TaskRecord work = task(QStringLiteral("Work"));
        const QString workFolder = folderOf(work);
        // A real repository path for the observed records to point at.
        const QString seen = harness().makeRepository(QStringLiteral("repos/seen")).path();
        relaunchWith([&](AppStateDocument& document) {
            const Builder builder = Builder()
                                        .session("h1", "task")
                                        .session("h2", "main", SessionKind::codexCLI)
                                        .session("h3", "other")
                                        .observed("o1", "task", seen, true)
                                        .observed("o2", "task", seen)
                                        .observed("o3", "main", seen, true);
            // Maps the builder's label ids for "task", "main" and "other" onto the real workspace
            // ids.
            const QHash<QUuid, QUuid> workspaceIds{
                {Builder::id(QStringLiteral("task")), work.workspaceId},
                {Builder::id(QStringLiteral("main")), repository.mainWorkspaceId},
                {Builder::id(QStringLiteral("other")), other.mainWorkspaceId}};
            for (SessionRecord record : builder.document.sessions) {
                record.workspaceId = workspaceIds.value(record.workspaceId);
                document.sessions.append(record);
            }
            for (ObservedRepositoryRecord record : builder.document.observedRepositories) {
                record.workspaceId = workspaceIds.value(record.workspaceId);
                document.observedRepositories.append(record);
            }
        });
        ASSERT_EQ(state().taskRemovalBlockReason(work), std::nullopt);
        ASSERT_EQ(state().repositoryRemovalBlockReason(repository, true, false), std::nullopt);

        if (row.removeRepository)
            removeRepositoryAndWait(repository, true, false);
        else
            removeTaskAndWait(work);
        EXPECT_FALSE(state().taskOperationError());
        // labelsOf turns ids back into these labels, so the results compare as readable lists.
        const QStringList labels{"h1", "h2", "h3", "o1", "o2", "o3"};
        const AppStateDocument saved = savedDocument();
        EXPECT_EQ(labelsOf(saved.sessions, labels, [](const SessionRecord& r) { return r.id; }),
                  row.sessionsLeft);
        // The in-memory sessions must match what was saved.
        EXPECT_EQ(labelsOf(state().sessions(), labels, [](const auto& s) { return s->id(); }),
                  row.sessionsLeft);
        EXPECT_EQ(labelsOf(saved.observedRepositories, labels,
                           [](const ObservedRepositoryRecord& r) { return r.id; }),
                  row.observedLeft);
        EXPECT_EQ(saved.repositories, state().repositories());
        EXPECT_EQ(saved.tasks, state().tasks());
        // The task's worktree folder is deleted in both cases.
        EXPECT_FALSE(QFileInfo::exists(workFolder));
    }
}

TEST_F(AppStateRemovalTest, RepositoryRemovalStopsAtTheFirstRefusingWorktree) {
    const RepositoryRecord repository =
        addRepository(QStringLiteral("repos/app"), {QStringLiteral("One"), QStringLiteral("Two")});
    const TaskRecord one = task(QStringLiteral("One"));
    const TaskRecord two = task(QStringLiteral("Two"));
    const QString oneFolder = folderOf(one);
    const QString twoFolder = folderOf(two);
    const QString main = mainFolder(repository);
    // The second worktree gets an untracked file its snapshot has not seen, so the block check
    // passes.
    TempGitRepository::at(twoFolder).writeFile(QStringLiteral("u"), "new\n");
    const int saves = harness().stateStore->saves;
    ASSERT_EQ(state().repositoryRemovalBlockReason(repository, true, false), std::nullopt);

    // The first worktree is deleted before the second one refuses, and the removal stops there.
    removeRepositoryAndWait(repository, true, false);
    EXPECT_EQ(state().taskOperationError(), u"Task has uncommitted changes: ?? u.");
    EXPECT_FALSE(QFileInfo::exists(oneFolder));
    EXPECT_TRUE(QFileInfo(twoFolder).isDir());
    EXPECT_EQ(state().repositories().size(), 1);
    // Although its folder is gone, task "One" stays registered: nothing in the state changes and
    // nothing is saved.
    EXPECT_EQ(state().tasks().size(), 2);
    EXPECT_EQ(state().workspaces().size(), 3);
    EXPECT_EQ(harness().stateStore->saves, saves);
    const QString worktreesBefore = testGit(main, {QStringLiteral("worktree"), QStringLiteral("list")});
    // git still lists only the main checkout and the second worktree; "One" left git's list with
    // its folder.
    EXPECT_EQ(worktreesBefore.count(u'\n'), 1) << worktreesBefore.toStdString();

    // After the clean-up exactly the second worktree is deleted; the branches and the main checkout stay.
    QFile::remove(twoFolder + u"/u");
    removeRepositoryAndWait(repository, true, false);
    EXPECT_FALSE(state().taskOperationError());
    EXPECT_TRUE(state().repositories().isEmpty());
    EXPECT_TRUE(state().tasks().isEmpty());
    EXPECT_TRUE(state().workspaces().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(twoFolder));
    EXPECT_EQ(testGit(main, {QStringLiteral("worktree"), QStringLiteral("list")}).count(u'\n'), 0);
    EXPECT_TRUE(QFileInfo::exists(main + u"/README.md"));
    // Both task branches survive the repository's removal.
    EXPECT_EQ(testGit(main, {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname:short)"),
                             QStringLiteral("refs/heads/task")}),
              u"task/one\ntask/two");
    EXPECT_EQ(harness().stateStore->saves, saves + 1);
    EXPECT_TRUE(savedDocument().repositories.isEmpty());
}

TEST_F(AppStateRemovalTest, WithoutWorktreeDeletionGitStateDoesNotMatterAndNothingOnDiskChanges) {
    const RepositoryRecord repository =
        addRepository(QStringLiteral("repos/app"), {QStringLiteral("Dirty work")});
    const TaskRecord dirty = task(QStringLiteral("Dirty work"));
    const QString folder = folderOf(dirty);
    const QString main = mainFolder(repository);
    // Changes a tracked file, then forces a reading until the snapshot counts it.
    TempGitRepository::at(folder).writeFile(QStringLiteral("README.md"), "changed\n");
    state().refreshGitNow();
    ASSERT_TRUE(waitFor([&] { return workspaceOf(dirty).git().dirtyFileCount == 1; }));

    // With worktree deletion, the dirty task blocks the removal.
    EXPECT_EQ(state().repositoryRemovalBlockReason(repository, true, true),
              u"Commit or discard pending changes in Dirty work before deleting managed worktrees.");
    GitSnapshot broken = workspaceOf(dirty).git();
    broken.error = QStringLiteral("fatal: index corrupt");
    workspaceOf(dirty).setGit(broken);
    // An added git error outranks the pending changes.
    EXPECT_EQ(state().repositoryRemovalBlockReason(repository, true, true),
              u"Resolve the workspace git error before deleting managed worktrees: fatal: index corrupt");
    state().removeRepository(repository, true, true);
    // The refusal is immediate: the message is set and no operation starts.
    EXPECT_EQ(state().taskOperationError(),
              u"Resolve the workspace git error before deleting managed worktrees: fatal: index corrupt");
    EXPECT_FALSE(state().isPerformingTaskOperation());
    // Without worktree deletion neither the error nor the dirty files matter.
    EXPECT_EQ(state().repositoryRemovalBlockReason(repository, false, false), std::nullopt);

    removeRepositoryAndWait(repository, false, false);
    EXPECT_FALSE(state().taskOperationError());
    EXPECT_TRUE(state().repositories().isEmpty());
    EXPECT_TRUE(state().workspaces().isEmpty());
    // The worktree's change is left on disk untouched.
    EXPECT_EQ(TempGitRepository::at(folder).git({QStringLiteral("status"), QStringLiteral("--porcelain")}),
              u"M README.md");
    EXPECT_EQ(taskBranches(main), QStringList{"task/dirty-work"});
}

TEST_F(AppStateRemovalTest, WorktreesNeedTheMainCheckoutOnlyWhileOneOfThemExists) {
    const RepositoryRecord repository = addRepository(QStringLiteral("repos/app"), {QStringLiteral("Work")});
    const TaskRecord work = task(QStringLiteral("Work"));
    const QString main = mainFolder(repository);
    // Moves the main checkout away while a worktree still needs it.
    ASSERT_TRUE(QDir().rename(main, main + u"-moved"));

    removeRepositoryAndWait(repository, true, false);
    // With a worktree to delete, the missing main checkout refuses the removal and the worktree
    // stays.
    EXPECT_EQ(state().taskOperationError(), u"Restore the main checkout before deleting managed worktrees.");
    EXPECT_EQ(state().repositories().size(), 1);
    EXPECT_TRUE(QFileInfo(folderOf(work)).isDir());

    ASSERT_TRUE(QDir(folderOf(work)).removeRecursively());
    // With the worktree folder gone there is nothing to delete, so the missing main checkout no
    // longer matters.
    removeRepositoryAndWait(repository, true, false);
    EXPECT_FALSE(state().taskOperationError());
    EXPECT_TRUE(state().repositories().isEmpty());

    RepositoryRecord unknown = repository;
    unknown.mainWorkspaceId = QUuid::createUuid();
    state().removeRepository(unknown, false, false);
    // An unknown main workspace id reports the missing workspace record.
    EXPECT_EQ(state().taskOperationError(), u"Repository workspace record is missing.");
}

TEST_F(AppStateRemovalTest, RepositoryRemovalRepairsTheSelection) {
    struct Row {
        const char* name;
        Builder document;
        QString selectBefore; // a session, or else a workspace
        QString expectedWorkspace;
        QString expectedSession;
    };
    const QString x = harness().sandbox().path(QStringLiteral("x"));
    const QString y = harness().sandbox().path(QStringLiteral("y"));
    const QString z = harness().sandbox().path(QStringLiteral("z"));
    // X has a main checkout X0 and a task workspace X1 with session x1; Y's main checkout Y0 has
    // sessions y1 and y2.
    const Builder twoRepositories = Builder()
                                        .repository("X", "X0", {"XT"})
                                        .mainCheckout("X0", "X", x)
                                        .task("XT", "X", "X1", x + u"-task")
                                        .repository("Y", "Y0")
                                        .mainCheckout("Y0", "Y", y)
                                        .session("x1", "X1")
                                        .session("y1", "Y0", SessionKind::claudeCode, 9)
                                        .session("y2", "Y0", SessionKind::codexCLI, 12);
    // Each row removes X. Selecting x1 moves to Y0 and its first session, y1; selecting y2 keeps
    // it; selecting X0 moves to Y0, which has no sessions; removing the only repository leaves no
    // selection.
    const QList<Row> rows{
        {"the first workspace left and its first session", twoRepositories, "x1", "Y0", "y1"},
        {"another repository's selection stays", twoRepositories, "y2", "Y0", "y2"},
        {"a first workspace without sessions",
         Builder()
             .repository("X", "X0")
             .mainCheckout("X0", "X", x)
             .repository("Y", "Y0")
             .mainCheckout("Y0", "Y", y)
             .repository("Z", "Z0")
             .mainCheckout("Z0", "Z", z)
             .session("z1", "Z0"),
         "X0", "Y0", "none"},
        {"nothing left", Builder().repository("X", "X0").mainCheckout("X0", "X", x).session("x1", "X0"), "x1",
         "none", "none"},
    };
    const QStringList labels{"X0", "X1", "Y0", "Z0", "x1", "y1", "y2", "z1"};
    // Maps a selected id to its label, or to "none" when nothing is selected.
    auto label = [&](const std::optional<QUuid>& id) {
        return id ? labelsOf(QList<QUuid>{*id}, labels, [](const QUuid& u) { return u; }).first()
                  : QStringLiteral("none");
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row uses its own harness, restored from its built document, instead of the
        // fixture's.
        AppStateHarness local;
        test::writeStoreFile(local.stateFilePath(), AppStateStore::encode(row.document.document));
        AppState& state = local.state();
        state.restoreState();
        const QUuid target = Builder::id(row.selectBefore);
        // The label names either a session, which is selected with its workspace, or a workspace.
        if (state.session(target))
            state.selectSession(target);
        else
            state.selectWorkspace(target);

        // Removes X, the first repository in every row, without deleting worktrees or ending
        // sessions.
        state.removeRepository(state.repositories().first(), false, false);
        ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }));
        EXPECT_EQ(label(state.selectedWorkspaceId()), row.expectedWorkspace);
        EXPECT_EQ(label(state.selectedSessionId()), row.expectedSession);
    }
}

TEST_F(AppStateRemovalTest, ActiveSessionsAreEndedOnlyWhenTheRemovalMayEndThem) {
    const RepositoryRecord repository = addRepository(QStringLiteral("repos/app"), {QStringLiteral("Work")});
    SessionRuntime* session = startTerminal(task(QStringLiteral("Work")).workspaceId);
    ASSERT_TRUE(session);
    const pid_t pid = session->terminalView()->processId();

    // Without permission to end sessions, the removal is refused and the terminal process keeps
    // running.
    removeRepositoryAndWait(repository, true, false);
    EXPECT_EQ(state().taskOperationError(),
              u"Active sessions will be terminated before this repository is removed from Kestrum.");
    EXPECT_EQ(state().sessions().size(), 1);
    EXPECT_TRUE(processExists(pid));

    // With permission, the session ends and its process goes away within the wait.
    removeRepositoryAndWait(repository, true, true);
    EXPECT_FALSE(state().taskOperationError());
    EXPECT_TRUE(state().sessions().isEmpty());
    EXPECT_TRUE(state().repositories().isEmpty());
    EXPECT_TRUE(waitFor([&] { return !processExists(pid); }, 4000));
}

TEST_F(AppStateRemovalTest, ASecondTaskOperationDuringARemovalDoesNotStart) {
    const RepositoryRecord repository = addRepository(QStringLiteral("repos/app"), {QStringLiteral("Work")});
    const TaskRecord work = task(QStringLiteral("Work"));
    const QString main = mainFolder(repository);
    // Holds git's worktree removal until release, so the test can act while the removal is
    // running.
    WorktreeGitGate gate(QStringLiteral("remove"));
    state().removeRepository(repository, true, false);
    ASSERT_TRUE(gate.waitUntilHeld());

    // Still registered and selectable while git works.
    EXPECT_EQ(state().repositories().size(), 1);
    state().selectWorkspace(work.workspaceId);
    EXPECT_EQ(state().selectedWorkspaceId(), work.workspaceId);
    // A second repository removal is refused while the first is running.
    state().removeRepository(repository, false, true);
    EXPECT_EQ(state().taskOperationError(), u"Task operation already in progress.");
    // A task removal during it fails with the generic message.
    state().removeTask(work);
    EXPECT_EQ(state().taskOperationError(), u"Task could not be removed.");
    // Task creation is not started either; after the release neither the task "More" nor its
    // branch exists.
    state().createTask(repository.id, QStringLiteral("More"), QStringLiteral("main"), QStringLiteral("task"));
    EXPECT_TRUE(state().isPerformingTaskOperation());

    gate.release();
    ASSERT_TRUE(waitFor([&] { return !state().isPerformingTaskOperation(); }));
    EXPECT_TRUE(state().repositories().isEmpty());
    EXPECT_TRUE(state().tasks().isEmpty());
    // Only the removed task's branch remains; no branch was made for "More".
    EXPECT_EQ(taskBranches(main), QStringList{"task/work"});
}

// A session started in a workspace while its removal waits for git is ended with it: its process
// group is signalled and its settings file deleted, not left running on a dropped terminal.
TEST_F(AppStateRemovalTest, ASessionStartedDuringARemovalIsEndedNotOrphaned) {
    const QString bin = harness().sandbox().path(QStringLiteral("bin"));
    const QString pidFile = harness().sandbox().path(QStringLiteral("agent.pid"));
    QDir().mkpath(bin);
    // The script ignores hang-up, writes its pid to a file and loops, so it ends only by a signal
    // it does not trap.
    test::writeStoreFile(bin + u"/claude", "#!/bin/sh\ntrap '' HUP\necho $$ > '" + pidFile.toUtf8() +
                                               "'\nwhile :; do sleep 0.05; done\n");
    QFile::setPermissions(bin + u"/claude", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The login shell's profile resets PATH; the user's own profile puts the agent back on it.
    test::writeStoreFile(harness().sandbox().home() + u"/.profile",
                         "PATH='" + bin.toUtf8() + "':$PATH\nexport PATH\n");

    // The hook server must have a port before sessions of this kind are started.
    state().startHookServer();
    ASSERT_TRUE(waitFor([&] { return state().hookServerPort().has_value(); }));
    struct Row {
        const char* name;
        bool removeRepository;
    };
    // One harness serves both rows, so each row registers its repository under a different folder.
    for (const Row row : {Row{"task removal", false}, Row{"repository removal", true}}) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's pid file so the wait below sees only this row's process.
        QFile::remove(pidFile);
        const RepositoryRecord repository =
            addRepository(row.removeRepository ? QStringLiteral("repos/r") : QStringLiteral("repos/t"),
                          {QStringLiteral("Work")});
        const TaskRecord work = task(QStringLiteral("Work"));

        WorktreeGitGate gate(QStringLiteral("remove"));
        if (row.removeRepository)
            state().removeRepository(repository, true, false);
        else
            state().removeTask(work);
        ASSERT_TRUE(gate.waitUntilHeld());

        // Starts the session in the very workspace whose removal is waiting on git.
        state().createSession(SessionKind::claudeCode, work.workspaceId);
        ASSERT_FALSE(state().sessions().isEmpty());
        const SessionRuntime& session = *state().sessions().last();
        ASSERT_TRUE(session.configurationUrl());
        const QString settingsFile = urlPath(*session.configurationUrl());
        EXPECT_TRUE(QFile::exists(settingsFile));
        // Waits until the script has written its pid, so the process to check is known.
        ASSERT_TRUE(
            waitFor([&] { return QFile::exists(pidFile) && !test::readStoreFile(pidFile).isEmpty(); }));
        const pid_t agent = test::readStoreFile(pidFile).trimmed().toInt();

        gate.release();
        ASSERT_TRUE(waitFor([&] { return !state().isPerformingTaskOperation(); }));
        EXPECT_FALSE(state().taskOperationError());
        // After the removal, the session is gone and its settings file is deleted.
        EXPECT_TRUE(state().sessions().isEmpty());
        EXPECT_FALSE(QFile::exists(settingsFile));
        const bool ended = waitFor([&] { return !processExists(agent); }, 4000);
        EXPECT_TRUE(ended);
        // Kills a surviving process so a failed row does not leave it running.
        if (!ended)
            ::kill(agent, SIGKILL);
    }
}

} // namespace
