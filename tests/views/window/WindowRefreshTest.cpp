/*
 * Tests that WindowRefreshCoordinator turns AppState change signals into deferred passes,
 * announced by WindowRefresh::pass, and checks what a handler of that signal can ask during one.
 * Within a pass, pathExists and sessions give one answer per workspace for the whole pass, and
 * changedWorkspaces names the workspaces whose runtime or sessions changed; outside a pass it is
 * empty. Folder existence is read apart from passes: on first ask, with a git reading, on
 * application activation and through recheckFolders. Passes run later on the event loop, so each
 * test waits with settle or waitFor before counting them.
 */
#include "views/window/WindowRefreshCoordinator.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateDocumentBuilder.h"
#include "support/AppStateTestSupport.h"
#include "support/StoreTestSupport.h"

#include "platform/FileUrl.h"
#include "services/stores/AppStateStore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

using namespace kestrum;

namespace {

// Lets queued work and timers run for a while.
void settle(int ms = 100) {
    // qWait keeps processing events, so the scheduled pass and any timers can fire before the
    // caller counts passes.
    QTest::qWait(ms);
}

} // namespace

TEST(WindowRefresh, BurstsCoalesceIntoOnePassAndAChangeDuringAPassGivesExactlyOneMore) {
    AppStateHarness harness;
    AppState& state = harness.state();
    WindowRefreshCoordinator refresh(state);
    int passes = 0;
    bool changeDuringPass = false;
    QObject::connect(&refresh, &WindowRefresh::pass, [&] {
        ++passes;
        // The handler runs only inside a pass, so the coordinator must report one as running.
        EXPECT_TRUE(refresh.isPassRunning());
        // On the second round the handler emits five changes from inside its own pass; they must
        // be held back and merged into one later pass.
        if (changeDuringPass) {
            changeDuringPass = false;
            for (int i = 0; i < 5; ++i)
                Q_EMIT state.changed();
        }
    });

    // A thousand synchronous changes in one turn must collapse into the single pass counted after
    // settle.
    for (int i = 0; i < 1000; ++i)
        Q_EMIT state.changed();
    EXPECT_EQ(passes, 0) << "nothing runs inside the turn that changed";
    settle();
    EXPECT_EQ(passes, 1);

    changeDuringPass = true;
    Q_EMIT state.changed();
    settle();
    // One pass for the change just emitted, plus exactly one for the five emitted during it: 1 + 1
    // + 1 = 3.
    EXPECT_EQ(passes, 3);
    settle();
    EXPECT_EQ(passes, 3) << "quiet without changes";
}

TEST(WindowRefresh, AWorkspaceWithoutSessionsIsWatchedByItself) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    // Built before registration, so the coordinator has to notice a workspace that appears later.
    WindowRefreshCoordinator refresh(state);
    harness.registerFolder(repository.path());
    WorkspaceRuntime* workspace = state.selectedWorkspace();
    ASSERT_TRUE(workspace);
    int passes = 0;
    QObject::connect(&refresh, &WindowRefresh::pass, [&] { ++passes; });
    // Registration changed the state: the pass that follows starts watching the new workspace.
    ASSERT_TRUE(waitFor([&] { return passes > 0 && !workspace->git().branch.isEmpty(); }));
    settle();
    // Reset once registration's passes have run, so only passes caused by the git reading below
    // are counted.
    passes = 0;

    GitSnapshot reading = workspace->git();
    reading.branch = QStringLiteral("feature");
    // The workspace has no sessions, so exactly one pass here shows the coordinator listens to the
    // workspace runtime itself.
    workspace->setGit(reading);
    EXPECT_TRUE(waitFor([&] { return passes == 1; }));
}

TEST(WindowRefresh, APassAsksTheFileSystemOncePerWorkspaceAndGroupsSessionsOnce) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.registerFolder(repository.path());
    WorkspaceRuntime* workspace = state.selectedWorkspace();
    ASSERT_TRUE(workspace);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Added later-first; the expectation below wants them back as earlier, later, that is, in
    // order of their time rather than of insertion.
    SessionRuntime* later = AppStateCoreTestAccess::addSession(state, workspace->id(), now.addSecs(60));
    SessionRuntime* earlier = AppStateCoreTestAccess::addSession(state, workspace->id(), now);

    WindowRefreshCoordinator refresh(state);
    std::optional<bool> before;
    std::optional<bool> after;
    QList<SessionRuntime*> sessions;
    QObject::connect(&refresh, &WindowRefresh::pass, [&] {
        before = refresh.pathExists(*workspace);
        // Deleting the folder between two questions in the same pass must not change the answer,
        // because the first answer is kept for the pass.
        QDir(repository.path()).removeRecursively();
        after = refresh.pathExists(*workspace);
        sessions = refresh.sessions(*workspace);
    });
    refresh.schedule();
    ASSERT_TRUE(waitFor([&] { return after.has_value(); }));
    EXPECT_TRUE(*before);
    EXPECT_TRUE(*after) << "one answer per pass";
    EXPECT_EQ(sessions, (QList<SessionRuntime*>{earlier, later}));
    // Once the pass is over the cached answer is gone, so the deletion shows.
    EXPECT_FALSE(refresh.pathExists(*workspace)) << "outside a pass the file system answers";

    after.reset();
    refresh.schedule();
    ASSERT_TRUE(waitFor([&] { return after.has_value(); }));
    // before is read at the start of the new pass, so false means the cache was not carried over.
    EXPECT_FALSE(*before) << "the next pass asks again";
}

TEST(WindowRefresh, NoPassRunsOnceTheStateIsGone) {
    AppStateHarness harness;
    WindowRefreshCoordinator refresh(harness.state());
    int passes = 0;
    QObject::connect(&refresh, &WindowRefresh::pass, [&] { ++passes; });
    refresh.schedule();
    // One pass is scheduled before the relaunch and one after; both must be dropped, since the
    // state they belong to is gone.
    harness.relaunch();
    settle();
    refresh.schedule();
    settle();
    EXPECT_EQ(passes, 0);
}

TEST(WindowRefresh, APassNamesTheWorkspacesWhoseRuntimeOrSessionsChanged) {
    AppStateHarness harness;
    AppState& state = harness.state();
    // Workspaces without monitors: nothing reads them behind the test's back.
    const RepositoryRecord repository = AppStateCoreTestAccess::addRepository(state, QStringLiteral("alpha"));
    const auto folder = [&](const QString& name) {
        QDir().mkpath(harness.sandbox().path(name));
        return fileUrl(harness.sandbox().path(name), true);
    };
    WorkspaceRuntime* a = AppStateCoreTestAccess::addWorkspace(
        state, repository.mainWorkspaceId, repository.id, WorkspaceKind::mainCheckout(), folder("a"));
    const TaskRecord task = AppStateCoreTestAccess::addTask(state, repository, folder("b"));
    WorkspaceRuntime* b = state.workspace(task.workspaceId);
    SessionRuntime* session =
        AppStateCoreTestAccess::addSession(state, a->id(), QDateTime::currentDateTimeUtc());
    WindowRefreshCoordinator refresh(state);
    QList<QSet<QUuid>> passes;
    // Records what each pass reports as changed, so a step's effect can be checked after the fact.
    QObject::connect(&refresh, &WindowRefresh::pass, [&] { passes.append(refresh.changedWorkspaces()); });
    EXPECT_TRUE(refresh.changedWorkspaces().isEmpty()) << "nothing outside a pass";

    struct Step {
        const char* name;
        std::function<void()> act;
        // Asked once the step acted.
        std::function<QSet<QUuid>()> changed;
    };
    // Each step acts, then the sets of every pass it caused are unioned and compared, so a change
    // spread over two passes still matches.
    const QList<Step> steps{
        // The state announces a session's change itself (queued); here the test does.
        {"a session's state",
         [&] {
             session->setState(SessionState::waitingForUser);
             Q_EMIT state.changed();
         },
         [&] { return QSet<QUuid>{a->id()}; }},
        {"a git reading",
         [&] {
             GitSnapshot reading = b->git();
             reading.branch = QStringLiteral("feature");
             b->setGit(reading);
         },
         [&] { return QSet<QUuid>{b->id()}; }},
        {"a session added",
         [&] {
             AppStateCoreTestAccess::addSession(state, b->id(), QDateTime::currentDateTimeUtc());
             Q_EMIT state.changed();
         },
         [&] { return QSet<QUuid>{b->id()}; }},
        {"a workspace added",
         [&] {
             AppStateCoreTestAccess::addTask(state, repository, folder("c"));
             Q_EMIT state.changed();
         },
         [&] { return QSet<QUuid>{state.tasks().last().workspaceId}; }},
        {"nothing", [&] { refresh.schedule(); }, [] { return QSet<QUuid>(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        passes.clear();
        step.act();
        ASSERT_TRUE(waitFor([&] { return !passes.isEmpty(); }));
        // The first pass may not be the last one a step causes; 50 ms more lets any follow-up pass
        // land in the list.
        settle(50);
        QSet<QUuid> seen;
        for (const QSet<QUuid>& pass : passes)
            seen.unite(pass);
        EXPECT_EQ(seen, step.changed());
    }
}

TEST(WindowRefresh, AFolderIsReadWhenFirstAskedAtAGitReadingOnActivationAndWhenAskedAgain) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.registerFolder(repository.path());
    ASSERT_TRUE(waitFor([&] { return state.selectedWorkspace() != nullptr; }));
    WorkspaceRuntime& workspace = *state.selectedWorkspace();
    ASSERT_TRUE(waitFor([&] { return !workspace.git().branch.isEmpty(); })) << "the monitor's first reading";
    // Waits well past the monitor's first reading, so the coordinator starts from a quiet state
    // and later passes come from the test's steps.
    settle(300);
    WindowRefreshCoordinator refresh(state);
    QList<QSet<QUuid>> passes;
    QObject::connect(&refresh, &WindowRefresh::pass, [&] { passes.append(refresh.changedWorkspaces()); });
    const auto changedInAPass = [&] {
        return waitFor([&] {
            return std::any_of(passes.cbegin(), passes.cend(),
                               [&](const QSet<QUuid>& pass) { return pass.contains(workspace.id()); });
        });
    };

    EXPECT_TRUE(refresh.folderExists(workspace));
    // The first folderExists call above did the read; the count after it is the baseline that
    // passes must not raise.
    const qint64 reads = refresh.folderReadCount();
    ASSERT_TRUE(QDir(repository.path()).removeRecursively());
    for (int i = 0; i < 3; ++i) {
        refresh.schedule();
        settle(30);
    }
    // The folder is gone, yet three passes kept the old answer, because a pass never rereads
    // folders.
    EXPECT_TRUE(refresh.folderExists(workspace)) << "passes do not read it";
    EXPECT_EQ(refresh.folderReadCount(), reads);

    // Asked again (the rows in sight, now and then): the new reading marks the workspace changed.
    passes.clear();
    // A recheck reads the folder now; the answer changed from true to false, so a pass must follow
    // naming this workspace.
    refresh.recheckFolders({&workspace});
    EXPECT_FALSE(refresh.folderExists(workspace));
    EXPECT_TRUE(changedInAPass());

    // A git reading arrives: the folder is read with it.
    QDir().mkpath(repository.path());
    // The snapshot is set unchanged, yet it still counts as a reading and brings a fresh folder
    // read with it.
    workspace.setGit(workspace.git());
    EXPECT_TRUE(refresh.folderExists(workspace));

    // The application becomes active again.
    ASSERT_TRUE(QDir(repository.path()).removeRecursively());
    passes.clear();
    // Activation rereads the folder at once, as the next line checks, and the changed answer marks
    // the workspace in a pass.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(refresh.folderExists(workspace));
    EXPECT_TRUE(changedInAPass());
}

// A freed runtime's address is usually the next one's: the refresh must still see a new list.
TEST(WindowRefresh, ASessionInTheFreedPlaceOfAnotherIsSeenAsNew) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const RepositoryRecord repository = AppStateCoreTestAccess::addRepository(state, QStringLiteral("alpha"));
    const auto folder = [&](const QString& name) {
        QDir().mkpath(harness.sandbox().path(name));
        return fileUrl(harness.sandbox().path(name), true);
    };
    WorkspaceRuntime* w1 = AppStateCoreTestAccess::addWorkspace(
        state, repository.mainWorkspaceId, repository.id, WorkspaceKind::mainCheckout(), folder("w1"));
    WorkspaceRuntime* w2 =
        state.workspace(AppStateCoreTestAccess::addTask(state, repository, folder("w2")).workspaceId);
    SessionRuntime* a = AppStateCoreTestAccess::addSession(state, w1->id(), QDateTime::currentDateTimeUtc());
    WindowRefreshCoordinator refresh(state);
    QList<SessionRuntime*> inW1;
    QList<SessionRuntime*> inW2;
    QSet<QUuid> changed;
    int passes = 0;
    QObject::connect(&refresh, &WindowRefresh::pass, [&] {
        ++passes;
        inW1 = refresh.sessions(*w1);
        inW2 = refresh.sessions(*w2);
        changed = refresh.changedWorkspaces();
    });
    refresh.schedule();
    ASSERT_TRUE(waitFor([&] { return passes == 1; }));
    ASSERT_EQ(inW1, QList<SessionRuntime*>{a});

    // Closing then flushing deferred deletes frees a's memory, so b, created right after, may take
    // the same address.
    state.closeSession(*a, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SessionRuntime* b = AppStateCoreTestAccess::addSession(state, w2->id(), QDateTime::currentDateTimeUtc());
    Q_EMIT state.changed();
    ASSERT_TRUE(waitFor([&] { return passes == 2; }));
    EXPECT_EQ(inW2, QList<SessionRuntime*>{b});
    EXPECT_TRUE(inW1.isEmpty());
    // w1 lost its session and w2 gained one, so both are named even if b sits where a was.
    EXPECT_EQ(changed, (QSet<QUuid>{w1->id(), w2->id()}));

    // The new session is watched: its changes mark its own workspace.
    b->setState(SessionState::waitingForUser);
    Q_EMIT state.changed();
    ASSERT_TRUE(waitFor([&] { return passes == 3; }));
    // Only w2 is named, showing the coordinator watches b itself and not a's stale watcher on w1.
    EXPECT_EQ(changed, QSet<QUuid>{w2->id()});
}
