/*
 * Tests how AppState registers repository folders, reports problems on its status line, offers and
 * creates task worktrees, and winds up an unfinished creation when the app exits. Each test drives
 * a real git repository through the AppStateHarness fixture. Asynchronous work is awaited by
 * polling with waitFor. Results are checked against the in-memory state, the store's save counter
 * and the decoded state file. FailingGit makes chosen git commands fail. WorktreeGitGate holds a
 * creation midway, and a post-checkout hook keeps git busy for the exit tests.
 */
#include "support/AppStateTestSupport.h"
#include "support/LiveProcessGroup.h"
#include "support/StoreTestSupport.h"
#include "support/WorktreeGitGate.h"

#include "platform/FileUrl.h"
#include "services/stores/AppStateStore.h"
#include "services/git/GitWorktreeService.h"

#include <QDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace kestrum;

namespace {

// The prefix made from the login name of the password database, as the sheet offers it by default.
QString loginPrefix() {
    // The name comes from the password database entry of the real user id. When branchPrefix
    // rejects that name by throwing GitWorktreeServiceError, the test expects the literal prefix
    // "task" instead.
    const passwd* entry = getpwuid(getuid());
    try {
        return GitWorktreeService::branchPrefix(QString::fromLocal8Bit(entry->pw_name));
    } catch (const GitWorktreeServiceError&) {
        return QStringLiteral("task");
    }
}

// Points the application's git at a wrapper that fails the commands whose words contain `pattern`.
class FailingGit {
public:
    // The case pattern wraps both the arguments and the pattern in spaces, so the pattern must
    // match whole space-separated words. For example, "branch --show-current" fails `git branch
    // --show-current` with exit 128, while any other command is passed on unchanged to
    // /usr/bin/git.
    explicit FailingGit(const QByteArray& pattern) {
        const QString script = m_dir.path() + QStringLiteral("/git");
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\ncase \" $* \" in *\" " + pattern +
                   " \"*) echo 'fatal: refused' >&2; exit 128;; esac\nexec /usr/bin/git \"$@\"\n");
        file.close();
        // Without the owner execute bit the wrapper could not be run as git.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The override lasts as long as this object, so a FailingGit declared in a block affects
        // only the calls made inside that block.
        m_executable = std::make_unique<ScopedGitExecutable>(script);
    }

private:
    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first: git stops pointing at the script before the
    // temporary folder holding it is deleted.
    std::unique_ptr<ScopedGitExecutable> m_executable;
};

class AppStateRepositoriesTest : public ::testing::Test {
protected:
    AppState& state() { return harness.state(); }

    // Uses EXPECT rather than ASSERT, so a wrong count is recorded and the test still goes on to
    // read the first record.
    const RepositoryRecord& onlyRepository() {
        EXPECT_EQ(state().repositories().size(), 1);
        return state().repositories().first();
    }

    // The callback may run later, so the result is polled. If waitFor times out, nullopt is
    // returned, and it compares unequal to any expected options.
    std::optional<TaskCreationOptions> optionsFor(const QUuid& repositoryId) {
        std::optional<TaskCreationOptions> result;
        state().taskCreationOptions(repositoryId, [&](TaskCreationOptions options) { result = options; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result;
    }

    // Returns true once no task operation is running, whether the creation succeeded, failed or
    // was refused. Callers check tasks, taskOperationError or statusMessage to learn which.
    bool createTaskAndWait(const QUuid& repositoryId, const QString& name,
                           const QString& base = QStringLiteral("main"),
                           const QString& prefix = QStringLiteral("task")) {
        state().createTask(repositoryId, name, base, prefix);
        return waitFor([&] { return !state().isPerformingTaskOperation(); });
    }

    AppStateHarness harness;
};

TEST_F(AppStateRepositoriesTest, AnyFolderOfARegisteredRepositorySelectsItsMainCheckout) {
    const TempGitRepository alpha = harness.makeRepository(QStringLiteral("repos/alpha"));
    const TempGitRepository beta = harness.makeRepository(QStringLiteral("repos/beta"));
    alpha.writeFile(QStringLiteral("src/deep/file.txt"), "x\n");
    QDir().mkpath(harness.sandbox().path(QStringLiteral("links")));
    ASSERT_TRUE(QFile::link(alpha.path(), harness.sandbox().path(QStringLiteral("links/alpha"))));
    ASSERT_TRUE(
        QFile::link(alpha.path() + u"/src", harness.sandbox().path(QStringLiteral("links/alpha-src"))));
    harness.registerFolder(alpha.path());
    harness.registerFolder(beta.path());
    ASSERT_EQ(state().workspaces().size(), 2);
    const QUuid alphaWorkspace = state().workspaces()[0]->id();
    const QUuid betaWorkspace = state().workspaces()[1]->id();

    // Covers the root, a nested folder, a path with "..", a link to the root and a link to a
    // subfolder. Every one must resolve to alpha's existing main checkout rather than add a
    // repository.
    const QStringList chosen{alpha.path(), alpha.path() + u"/src/deep", alpha.path() + u"/src/../src",
                             harness.sandbox().path(QStringLiteral("links/alpha")),
                             harness.sandbox().path(QStringLiteral("links/alpha-src"))};
    for (const QString& folder : chosen) {
        SCOPED_TRACE(folder.toStdString());
        // Beta is selected first so that selecting alpha is an observable change on every pass.
        state().selectWorkspace(betaWorkspace);
        const int saves = harness.stateStore->saves;
        harness.registerFolder(folder);
        EXPECT_EQ(state().repositories().size(), 2);
        EXPECT_EQ(state().workspaces().size(), 2);
        EXPECT_EQ(state().selectedWorkspaceId(), alphaWorkspace);
        // Re-registering an existing repository still saves exactly once, for the changed
        // selection.
        EXPECT_EQ(harness.stateStore->saves, saves + 1);
    }
    EXPECT_FALSE(state().statusMessage());
}

TEST_F(AppStateRepositoriesTest, NewRepositoriesAreAppendedSelectedMonitoredAndSaved) {
    // Two folders of the same name, and a task's worktree: each is a repository of its own.
    const TempGitRepository first = harness.makeRepository(QStringLiteral("one/app"));
    const TempGitRepository second = harness.makeRepository(QStringLiteral("two/app"));
    harness.registerFolder(first.path());
    ASSERT_TRUE(createTaskAndWait(onlyRepository().id, QStringLiteral("Fix it")));
    ASSERT_EQ(state().tasks().size(), 1);
    // The newest workspace is the task's worktree; its folder is registered below as a repository
    // of its own.
    const QString worktree = urlPath(state().workspaces().last()->record().path);
    harness.registerFolder(second.path());
    harness.registerFolder(worktree);

    ASSERT_EQ(state().repositories().size(), 3);
    EXPECT_EQ(state().repositories()[0].name, u"app");
    EXPECT_EQ(state().repositories()[1].name, u"app");
    // The worktree's repository is named after its folder, "fix-it", not after the repository it
    // was created from.
    EXPECT_EQ(state().repositories()[2].name, u"fix-it");
    ASSERT_EQ(state().workspaces().size(), 4);
    // The worktree path appears twice: once as the task workspace of the first repository and once
    // as the main checkout of the third.
    const QStringList expectedPaths{first.path(), worktree, second.path(), worktree};
    for (qsizetype index = 0; index < 4; ++index)
        EXPECT_EQ(urlPath(state().workspaces()[index]->record().path), expectedPaths[index]);
    const WorkspaceRuntime& added = *state().workspaces().last();
    EXPECT_TRUE(added.record().kind.isMainCheckout());
    EXPECT_EQ(added.record().repositoryId, state().repositories()[2].id);
    EXPECT_EQ(state().repositories()[2].mainWorkspaceId, added.id());
    EXPECT_TRUE(state().repositories()[2].taskIds.isEmpty());
    EXPECT_EQ(state().selectedWorkspaceId(), added.id());
    // Git status is refreshed asynchronously, so the branch is read only after lastUpdated is set.
    EXPECT_TRUE(waitFor([&] { return added.git().lastUpdated.has_value(); }));
    EXPECT_EQ(added.git().branch, u"task/fix-it");

    // Decoding the written file checks that what was saved matches the in-memory repositories.
    const AppStateDocument saved = AppStateStore::decode(test::readStoreFile(harness.stateFilePath()));
    EXPECT_EQ(saved.repositories, state().repositories());
    EXPECT_EQ(saved.workspaces.size(), 4);
}

TEST_F(AppStateRepositoriesTest, AFolderOutsideAnyRepositoryIsReportedInTheGeneralErrorLine) {
    const QString outside = harness.sandbox().path(QStringLiteral("plain folder"));
    QDir().mkpath(outside);
    harness.registerFolder(outside);
    EXPECT_EQ(state().statusMessage(), outside + u" is not inside a Git repository.");
    EXPECT_TRUE(state().repositories().isEmpty());
    // A failed registration saves nothing.
    EXPECT_EQ(harness.stateStore->saves, 0);

    // A cancelled chooser leaves it; a registration that succeeds clears it.
    harness.chosenFolder.reset();
    state().chooseRepository();
    EXPECT_EQ(state().statusMessage(), outside + u" is not inside a Git repository.");
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/ok"));
    harness.registerFolder(repository.path());
    EXPECT_EQ(state().repositories().size(), 1);
    EXPECT_FALSE(state().statusMessage());
    EXPECT_EQ(harness.stateStore->saves, 1);
}

// The status line holds the newest message only: one that was replaced never comes back.
TEST_F(AppStateRepositoriesTest, TheStatusLineShowsTheNewestMessageOnly) {
    // Two tasks are made first: "Existing" provides a name collision later, and "Other" keeps one
    // task left after the removal below.
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/app"));
    harness.registerFolder(repository.path());
    const QUuid id = onlyRepository().id;
    ASSERT_TRUE(createTaskAndWait(id, QStringLiteral("Existing")));
    ASSERT_TRUE(createTaskAndWait(id, QStringLiteral("Other")));
    ASSERT_EQ(state().tasks().size(), 2);

    const QString outside = harness.sandbox().path(QStringLiteral("notgit"));
    QDir().mkpath(outside);
    harness.registerFolder(outside);
    EXPECT_EQ(state().statusMessage(), outside + u" is not inside a Git repository.");
    // "!!!" is refused for having no letter or digit. The helper still returns true, because the
    // operation has ended.
    ASSERT_TRUE(createTaskAndWait(id, QStringLiteral("!!!")));
    EXPECT_EQ(state().statusMessage(), u"Task name must contain at least one letter or number.");
    ASSERT_TRUE(createTaskAndWait(id, QStringLiteral("Existing")));
    // The colliding folder is the slug of the name, "existing", under Worktrees/<repository folder
    // name> in the application support folder.
    EXPECT_EQ(state().statusMessage(), u"A managed worktree already exists at " + harness.applicationSupport() +
                                           u"/Worktrees/app/existing.");

    state().removeTask(state().tasks().last());
    ASSERT_TRUE(waitFor([&] { return !state().isPerformingTaskOperation(); }));
    EXPECT_EQ(state().tasks().size(), 1);
    // A successful removal clears whatever message was showing.
    EXPECT_FALSE(state().statusMessage());
    EXPECT_FALSE(state().shouldShowServerStatus());
}

TEST_F(AppStateRepositoriesTest, TaskChoicesFallBackWhenGitCannotAnswer) {
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/app"));
    // A second local branch, so that a listing has two entries to order.
    repository.git({QStringLiteral("branch"), QStringLiteral("develop")});
    harness.registerFolder(repository.path());
    const QUuid id = onlyRepository().id;

    // Expected for an unknown repository id: no branches, base "main", and the login-derived
    // prefix.
    const TaskCreationOptions fallback{{}, QStringLiteral("main"), loginPrefix()};
    EXPECT_EQ(optionsFor(id), (TaskCreationOptions{{"develop", "main"}, "main", loginPrefix()}));
    EXPECT_EQ(optionsFor(QUuid::createUuid()), fallback);

    // The stored prefix is normalized: "Feature/" becomes "feature".
    state().updateTaskBranchPrefix(QStringLiteral("Feature/"));
    EXPECT_EQ(optionsFor(id), (TaskCreationOptions{{"develop", "main"}, "main", "feature"}));
    {
        // Listing fails: nothing listed, so "main".
        FailingGit git("for-each-ref");
        EXPECT_EQ(optionsFor(id), (TaskCreationOptions{{}, "main", "feature"}));
    }
    {
        // Listed, but the default cannot be found: the first listed branch, not the current one.
        repository.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"),
                        QStringLiteral("release")});
        repository.git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("main")});
        // After main is deleted the current branch, "release", is the default.
        EXPECT_EQ(optionsFor(id), (TaskCreationOptions{{"develop", "release"}, "release", "feature"}));
        FailingGit git("branch --show-current");
        // With the current branch unreadable as well, the first listed branch, "develop", is used.
        EXPECT_EQ(optionsFor(id), (TaskCreationOptions{{"develop", "release"}, "develop", "feature"}));
    }
    // The main checkout is gone: the login name's prefix even though one is remembered.
    ASSERT_TRUE(QDir(repository.path()).removeRecursively());
    EXPECT_EQ(optionsFor(id), fallback);
}

TEST_F(AppStateRepositoriesTest, CreatesATaskFromTrimmedChoicesAndRemembersThePrefix) {
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/app"));
    harness.registerFolder(repository.path());
    const RepositoryRecord registered = onlyRepository();
    const int saves = harness.stateStore->saves;

    // Surrounding whitespace is trimmed from every field. The name "Add Login Page" becomes the
    // slug "add-login-page" under the prefix "feature", giving "feature/add-login-page".
    state().createTask(registered.id, QStringLiteral("  Add Login Page \n"), QStringLiteral(" main\t"),
                       QStringLiteral(" Feature/ "));
    // Creation runs asynchronously, but the busy flag is already set when createTask returns.
    EXPECT_TRUE(state().isPerformingTaskOperation());
    ASSERT_TRUE(waitFor([&] { return !state().isPerformingTaskOperation(); }));

    EXPECT_FALSE(state().taskOperationError());
    ASSERT_EQ(state().tasks().size(), 1);
    const TaskRecord task = state().tasks().first();
    EXPECT_EQ(task.name, u"Add Login Page");
    EXPECT_EQ(task.branch, u"feature/add-login-page");
    EXPECT_EQ(task.repositoryId, registered.id);
    EXPECT_EQ(onlyRepository().taskIds, QList<QUuid>{task.id});
    ASSERT_EQ(state().workspaces().size(), 2);
    const WorkspaceRuntime& workspace = *state().workspaces().last();
    EXPECT_EQ(workspace.id(), task.workspaceId);
    EXPECT_EQ(workspace.record().kind, WorkspaceKind::task(task.id));
    EXPECT_EQ(workspace.record().repositoryId, registered.id);
    EXPECT_TRUE(workspace.pathExists());
    // The new worktree really has the task branch checked out.
    EXPECT_EQ(testGit(urlPath(workspace.record().path),
                      {QStringLiteral("branch"), QStringLiteral("--show-current")}),
              u"feature/add-login-page");
    EXPECT_EQ(state().selectedWorkspaceId(), task.workspaceId);
    EXPECT_EQ(state().appSettings().taskBranchPrefix, u"feature");
    // Creating the task and remembering the prefix are saved together, once.
    EXPECT_EQ(harness.stateStore->saves, saves + 1);
    const AppStateDocument saved = AppStateStore::decode(test::readStoreFile(harness.stateFilePath()));
    EXPECT_EQ(saved.tasks, state().tasks());
    EXPECT_EQ(saved.repositories, state().repositories());
    EXPECT_TRUE(waitFor([&] { return workspace.git().lastUpdated.has_value(); }));
}

TEST_F(AppStateRepositoriesTest, AFailedCreationChangesNothingButTheErrorText) {
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/app"));
    // This branch matches the one the creation below would make, so the creation fails.
    repository.git({QStringLiteral("branch"), QStringLiteral("feature/add-login")});
    harness.registerFolder(repository.path());
    const RepositoryRecord registered = onlyRepository();
    const int saves = harness.stateStore->saves;

    ASSERT_TRUE(createTaskAndWait(registered.id, QStringLiteral("Add login"), QStringLiteral("main"),
                                  QStringLiteral("feature")));
    EXPECT_EQ(
        state().taskOperationError(),
        GitWorktreeServiceError::branchAlreadyExists(QStringLiteral("feature/add-login")).description());
    EXPECT_TRUE(state().tasks().isEmpty());
    EXPECT_EQ(state().workspaces().size(), 1);
    EXPECT_EQ(onlyRepository(), registered);
    // A failed creation does not remember the prefix it was given.
    EXPECT_FALSE(state().appSettings().taskBranchPrefix);
    EXPECT_EQ(harness.stateStore->saves, saves);

    // The next attempt clears the text when it starts.
    state().createTask(registered.id, QStringLiteral("Other"), QStringLiteral("main"),
                       QStringLiteral("feature"));
    // The previous error is cleared synchronously, before the asynchronous work finishes.
    EXPECT_FALSE(state().taskOperationError());
    ASSERT_TRUE(waitFor([&] { return !state().isPerformingTaskOperation(); }));
    EXPECT_EQ(state().tasks().size(), 1);
}

TEST_F(AppStateRepositoriesTest, CreationNeedsAnExistingRepositoryAndMainCheckoutFolder) {
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/app"));
    harness.registerFolder(repository.path());
    const QUuid id = onlyRepository().id;

    // An unknown repository id is ignored silently: no operation starts and no error is set.
    state().createTask(QUuid::createUuid(), QStringLiteral("Work"), QStringLiteral("main"),
                       QStringLiteral("task"));
    EXPECT_FALSE(state().isPerformingTaskOperation());
    EXPECT_FALSE(state().taskOperationError());

    ASSERT_TRUE(QDir(repository.path()).removeRecursively());
    // With the main checkout folder gone, the error is set at once and no operation starts.
    state().createTask(id, QStringLiteral("Work"), QStringLiteral("main"), QStringLiteral("task"));
    EXPECT_FALSE(state().isPerformingTaskOperation());
    EXPECT_EQ(state().taskOperationError(), u"Workspace path no longer exists: " + repository.path());
    EXPECT_TRUE(state().tasks().isEmpty());
}

TEST_F(AppStateRepositoriesTest, ASecondRequestDuringACreationIsIgnored) {
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/app"));
    harness.registerFolder(repository.path());
    const RepositoryRecord registered = onlyRepository();
    {
        // The gate holds git's worktree add until release, keeping the first creation running.
        WorktreeGitGate gate(QStringLiteral("add"));
        state().createTask(registered.id, QStringLiteral("First"), QStringLiteral("main"),
                           QStringLiteral("task"));
        ASSERT_TRUE(gate.waitUntilHeld());
        EXPECT_TRUE(state().isPerformingTaskOperation());

        // A second creation during a running one is dropped without an error.
        state().createTask(registered.id, QStringLiteral("Second"), QStringLiteral("main"),
                           QStringLiteral("task"));
        EXPECT_FALSE(state().taskOperationError());
        // Removing a repository is also refused, but it does report an error, and the repository
        // stays.
        state().removeRepository(registered, false, false);
        EXPECT_EQ(state().taskOperationError(), u"Task operation already in progress.");
        EXPECT_EQ(state().repositories().size(), 1);

        gate.release();
        ASSERT_TRUE(waitFor([&] { return !state().isPerformingTaskOperation(); }));
    }
    ASSERT_EQ(state().tasks().size(), 1);
    EXPECT_EQ(state().tasks().first().name, u"First");
    // Only the first task's branch exists. The "+" is how git marks a branch checked out in
    // another worktree.
    EXPECT_EQ(testGit(repository.path(),
                      {QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("task/*")}),
              u"+ task/first");

    // The guard was released: the next request runs.
    ASSERT_TRUE(createTaskAndWait(registered.id, QStringLiteral("Second")));
    EXPECT_EQ(state().tasks().size(), 2);
}

// Quitting while git creates a worktree: the exit road waits for the creation and saves its task, or,
// when git's post-checkout hook takes too long, stops it and takes back the branch and the worktree.
TEST_F(AppStateRepositoriesTest, TheExitRoadWaitsForACreationOrTakesItBack) {
    // hookWork is appended to the post-checkout hook, wait is the time
    // finishTaskOperationForAppExit may block, and recorded says whether the task should end up
    // saved.
    struct Case {
        const char* name;
        QByteArray hookWork;
        std::chrono::milliseconds wait;
        bool recorded;
    };
    // A 2 s hook fits within the 60 s wait. A 60 s hook outlasts the 1 s wait, so that creation
    // must be taken back.
    const Case cases[] = {
        {"done within the wait", "sleep 2", std::chrono::seconds(60), true},
        {"still running at its end", "sleep 60", std::chrono::seconds(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh harness, so neither state nor repositories carry over between
        // cases.
        AppStateHarness local;
        const TempGitRepository repository = local.makeRepository(QStringLiteral("repos/app"));
        const QString started = local.sandbox().path(QStringLiteral("hook-started"));
        // The hook writes its shell's process id before doing its work. The file signals that git
        // has reached checkout, and later identifies the process to check.
        repository.setHook(u"post-checkout"_qs, "echo $$ > '" + started.toUtf8() + "'; " + c.hookWork);
        local.registerFolder(repository.path());
        AppState& state = local.state();
        state.createTask(state.repositories().first().id, QStringLiteral("Slow one"), QStringLiteral("main"),
                         QStringLiteral("me"));
        // Waits up to 30000 ms for the hook to start, so the exit call below meets a creation that
        // is truly running.
        ASSERT_TRUE(waitFor([&] { return QFileInfo(started).size() > 0; }, 30000));
        EXPECT_EQ(
            state.runningTaskOperationNote(),
            u"Task \u201cSlow one\u201d is still being created: quitting waits for it, and takes it back "
            "if it does not finish soon."_qs);

        // Blocks for at most c.wait, then either records the finished creation or stops it.
        state.finishTaskOperationForAppExit(c.wait);
        EXPECT_FALSE(state.isPerformingTaskOperation());
        EXPECT_FALSE(state.runningTaskOperationNote());
        // Recorded or taken back: nothing is left for the next launch to take back.
        EXPECT_TRUE(QDir(local.applicationSupport() + u"/task-creations"_qs).isEmpty());
        const AppStateDocument saved = AppStateStore::decode(test::readStoreFile(local.stateFilePath()));
        const QString folder = local.applicationSupport() + QStringLiteral("/Worktrees/app/slow-one");
        const QString worktrees = repository.git({u"worktree"_qs, u"list"_qs, u"--porcelain"_qs});
        if (c.recorded) {
            ASSERT_EQ(saved.tasks.size(), 1);
            EXPECT_EQ(saved.tasks.first().branch, u"me/slow-one");
            EXPECT_TRUE(worktrees.contains(u"worktree "_qs + folder)) << worktrees.toStdString();
            EXPECT_FALSE(state.taskOperationError());
        } else {
            EXPECT_TRUE(saved.tasks.isEmpty());
            EXPECT_EQ(state.taskOperationError(), u"Task creation was stopped.");
            // Only the main checkout remains in git's worktree list.
            EXPECT_EQ(worktrees.count(u"worktree "), 1) << worktrees.toStdString();
            EXPECT_EQ(repository.git({u"branch"_qs, u"--list"_qs, u"me/*"_qs}), QString());
            EXPECT_FALSE(QFileInfo::exists(folder));
            QFile pid(started);
            ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
            // The process id the hook wrote. Up to 10000 ms are then allowed for that process to
            // end.
            const pid_t hook = pid_t(pid.readAll().trimmed().toInt());
            EXPECT_TRUE(waitFor([&] { return !processRuns(hook); }, 10000)) << "the hook is ended with git";
        }
    }
}

} // namespace
