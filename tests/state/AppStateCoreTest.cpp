/*
 * Checks AppState's lookups, selection rules and what construction and destruction do, using a
 * test harness and a test-access helper that insert repositories, workspaces, tasks and sessions
 * directly. Most tests share a fixture whose folders do not exist. This lets workspace and session
 * ordering, active-session filtering and selection be checked without git doing any work. Two
 * tests instead use a real temporary repository and a scripted gh, to see that construction loads
 * and starts nothing and that readings still running at destruction store nothing. Monitoring is
 * observed through the git monitor's loop children, the monitored workspace ids and the gh call
 * log. Persistence is observed through the stores' save counters and the state file's bytes.
 */
#include "platform/FileUrl.h"
#include "services/stores/AppSettingsStore.h"
#include "state/GitMonitor.h"
#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateMonitoringTestSupport.h"
#include "support/AppStateTestSupport.h"
#include "support/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace kestrum;
using namespace Qt::StringLiterals;
using Access = AppStateCoreTestAccess;

namespace {

// Whole seconds, as creation times read back from the state file have.
QDateTime at(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

// Keeps the order the lookup returned, so comparing with a list of ids checks ordering as well as
// membership.
QList<QUuid> ids(const QList<WorkspaceRuntime*>& workspaces) {
    QList<QUuid> result;
    for (const WorkspaceRuntime* workspace : workspaces)
        result.append(workspace->id());
    return result;
}

// Each monitoring loop is a direct child of the git monitor with this object name, so the count
// tells how many loops selection has started; deeper descendants are not counted.
int loopCount(const AppState& state) {
    return int(
        state.gitMonitor().findChildren<QObject*>(u"gitMonitoringLoop"_s, Qt::FindDirectChildrenOnly).size());
}

// Two repositories: alpha with its main checkout and a task, beta with its main checkout. The
// folders do not exist, so monitoring reads fail at once without running git or gh.
class AppStateCoreTest : public ::testing::Test {
protected:
    // Each main workspace takes the id its repository record already names as mainWorkspaceId, so
    // lookups from the repository find it. Alpha is added first, so alphaMain leads `workspaces`,
    // which the "first workspace" selection case relies on.
    AppStateCoreTest() {
        alpha = Access::addRepository(state(), u"alpha"_s);
        alphaMain = Access::addWorkspace(state(), alpha.mainWorkspaceId, alpha.id,
                                         WorkspaceKind::mainCheckout(), missingFolder(u"alpha"_s));
        beta = Access::addRepository(state(), u"beta"_s);
        betaMain = Access::addWorkspace(state(), beta.mainWorkspaceId, beta.id, WorkspaceKind::mainCheckout(),
                                        missingFolder(u"beta"_s));
    }

    AppState& state() { return harness.state(); }
    QUrl missingFolder(const QString& name) {
        // Only the path is built; nothing creates the folder.
        return fileUrl(harness.sandbox().path(u"missing/"_s + name), true);
    }

    AppStateHarness harness;
    RepositoryRecord alpha;
    RepositoryRecord beta;
    WorkspaceRuntime* alphaMain = nullptr;
    WorkspaceRuntime* betaMain = nullptr;
};

} // namespace

// The first half makes a real launch leave a state file, a settings file with a non-default branch
// prefix, and a gh call. The second half relaunches and checks that constructing AppState alone
// loads none of it and starts nothing; restoreState is a separate call.
TEST(AppStateConstruction, ReadsNothingAndStartsNothing) {
    AppStateHarness harness;
    const TempGitRepository repository = harness.makeRepository(u"repos/alpha"_s);
    harness.registerFolder(repository.path());
    AppSettingsDocument settings = AppSettingsDocument::defaultValue();
    settings.taskBranchPrefix = u"alice"_s;
    AppSettingsStore(fileUrl(harness.applicationSupport() + u"/settings.yaml"_s)).save(settings);
    // Waiting until gh has recorded a folder proves the first launch's monitoring ran, so a quiet
    // second launch is meaningful.
    ASSERT_TRUE(waitFor([&] { return !harness.gh().recordedFolders().isEmpty(); }));
    // Kept to compare at the end: construction must not rewrite the file.
    const QByteArray stateFile = test::readStoreFile(harness.stateFilePath());
    ASSERT_FALSE(stateFile.isEmpty());

    harness.relaunch();
    // Cleared after the relaunch, so only calls made by the new state object can appear in the
    // final check.
    harness.gh().clearRecordedCalls();
    AppState& state = harness.state();
    QCoreApplication::processEvents();

    EXPECT_TRUE(state.repositories().isEmpty());
    EXPECT_TRUE(state.tasks().isEmpty());
    EXPECT_TRUE(state.workspaces().isEmpty());
    EXPECT_TRUE(state.sessions().isEmpty());
    EXPECT_FALSE(state.selectedWorkspaceId());
    EXPECT_FALSE(state.selectedSessionId());
    EXPECT_EQ(state.selectedWorkspace(), nullptr);
    EXPECT_EQ(state.selectedSession(), nullptr);
    EXPECT_FALSE(state.hookServerPort());
    EXPECT_FALSE(state.hookServerRestartPort());
    EXPECT_FALSE(state.statusMessage());
    EXPECT_FALSE(state.isRestartingHookServer());
    EXPECT_FALSE(state.stateStoreError());
    EXPECT_FALSE(state.settingsStoreError());
    EXPECT_FALSE(state.taskOperationError());
    EXPECT_FALSE(state.isPerformingTaskOperation());
    EXPECT_TRUE(state.promptOnQuitOnlyForRunningCommands());
    // A settings file with prefix "alice" exists, yet the settings equal the defaults, so
    // construction does not read them.
    EXPECT_EQ(state.appSettings(), AppSettingsDocument::defaultValue());
    EXPECT_EQ(loopCount(state), 0);
    EXPECT_TRUE(Access::monitoredWorkspaceIds(state).isEmpty());
    EXPECT_EQ(harness.stateStore->saves, 0);
    EXPECT_EQ(harness.settingsStore->saves, 0);
    // Gives any timer or queued start time to fire before the gh log is checked.
    QTest::qWait(100);
    EXPECT_TRUE(harness.gh().recordedCalls().isEmpty());
    EXPECT_EQ(test::readStoreFile(harness.stateFilePath()), stateFile);
}

TEST_F(AppStateCoreTest, SelectionReadsFollowTheSelectedIds) {
    const QUuid dangling = QUuid::createUuid();
    // Stored out of creation order: the tab list keeps the order of `sessions`.
    SessionRuntime* later = Access::addSession(state(), alphaMain->id(), at(60));
    SessionRuntime* other = Access::addSession(state(), betaMain->id(), at(0));
    SessionRuntime* earlier = Access::addSession(state(), alphaMain->id(), at(0));

    struct Case {
        const char* name;
        std::optional<QUuid> workspaceId;
        std::optional<QUuid> sessionId;
        WorkspaceRuntime* workspace;
        QList<SessionRuntime*> tabs;
        SessionRuntime* session;
    };
    // With no workspace id, the first stored workspace (alphaMain) is chosen, but a dangling id
    // gives no workspace instead of falling back. The session resolves by its own id whatever the
    // workspace, so beta's `other` reads back while alpha is selected, and the tabs stay the
    // selected workspace's.
    const QList<Case> cases = {
        {"nothing selected: the first workspace",
         std::nullopt,
         std::nullopt,
         alphaMain,
         {later, earlier},
         nullptr},
        {"a valid id", betaMain->id(), other->id(), betaMain, {other}, other},
        {"a dangling workspace id is none, not the first", dangling, later->id(), nullptr, {}, later},
        {"a session of another workspace", alphaMain->id(), other->id(), alphaMain, {later, earlier}, other},
        {"a dangling session id", betaMain->id(), dangling, betaMain, {other}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Access::setSelection(state(), c.workspaceId, c.sessionId);
        EXPECT_EQ(state().selectedWorkspace(), c.workspace);
        // Tabs are in storage order, {later, earlier}, although `earlier` was created first;
        // sessions(workspace) sorts, this does not.
        EXPECT_EQ(state().selectedWorkspaceSessions(), c.tabs);
        EXPECT_EQ(state().selectedSession(), c.session);
    }
}

// With an empty state, arbitrary ids leave both selections empty, and refreshGitNow has no
// workspace to read, so gh is never called.
TEST(AppStateSelection, NoWorkspacesSelectNothing) {
    AppStateHarness harness;
    AppState& state = harness.state();
    EXPECT_EQ(state.selectedWorkspace(), nullptr);
    EXPECT_TRUE(state.selectedWorkspaceSessions().isEmpty());
    EXPECT_EQ(state.selectedSession(), nullptr);
    EXPECT_EQ(state.workspace(std::nullopt), nullptr);
    EXPECT_EQ(state.workspace(QUuid::createUuid()), nullptr);
    state.selectWorkspace(QUuid::createUuid());
    state.selectSession(QUuid::createUuid());
    state.refreshGitNow();
    EXPECT_FALSE(state.selectedWorkspaceId());
    EXPECT_FALSE(state.selectedSessionId());
    QTest::qWait(50);
    EXPECT_TRUE(harness.gh().recordedCalls().isEmpty());
}

TEST_F(AppStateCoreTest, WorkspaceAndRepositoryLookupsKeepTheirOrder) {
    // A task of alpha listed in the repository, and one whose id the repository's taskIds lack;
    // beta's main checkout sits between them.
    const TaskRecord listed = Access::addTask(state(), alpha, missingFolder(u"listed"_s));
    // The false argument leaves this task's id out of alpha's taskIds, as the assertion below
    // confirms.
    const TaskRecord unlisted = Access::addTask(state(), alpha, missingFolder(u"unlisted"_s), false);
    WorkspaceRuntime* listedWorkspace = state().workspace(listed.workspaceId);
    WorkspaceRuntime* unlistedWorkspace = state().workspace(unlisted.workspaceId);
    ASSERT_TRUE(listedWorkspace && unlistedWorkspace);
    ASSERT_EQ(state().repositories().first().taskIds, QList<QUuid>{listed.id});

    EXPECT_EQ(state().workspace(alphaMain->id()), alphaMain);
    EXPECT_EQ(state().workspace(std::nullopt), nullptr);
    // The unlisted task's workspace still appears, so taskIds do not limit workspaces(repository).
    // The order is storage order: main, listed, unlisted.
    EXPECT_EQ(ids(state().workspaces(alpha)),
              (QList<QUuid>{alphaMain->id(), listed.workspaceId, unlisted.workspaceId}));
    EXPECT_EQ(ids(state().workspaces(beta)), QList<QUuid>{betaMain->id()});
    // tasks(repository) likewise includes the task missing from taskIds.
    EXPECT_EQ(state().tasks(alpha), (QList<TaskRecord>{listed, unlisted}));
    EXPECT_TRUE(state().tasks(beta).isEmpty());

    // A main checkout has no task.
    EXPECT_FALSE(state().task(*alphaMain));
    EXPECT_EQ(state().task(*unlistedWorkspace), unlisted);
    // The workspace stays but its task record goes, and task() then finds nothing: the lookup
    // needs the record itself.
    Access::removeTaskRecord(state(), listed.id);
    EXPECT_FALSE(state().task(*listedWorkspace));
}

TEST_F(AppStateCoreTest, MainCheckoutIsNotMovedToTheFront) {
    // A repository whose task workspace comes before its main checkout in `workspaces`.
    RepositoryRecord gamma = Access::addRepository(state(), u"gamma"_s);
    const TaskRecord task = Access::addTask(state(), gamma, missingFolder(u"gamma-task"_s));
    Access::addWorkspace(state(), gamma.mainWorkspaceId, gamma.id, WorkspaceKind::mainCheckout(),
                         missingFolder(u"gamma"_s));
    // addTask stored the task workspace before the main checkout was added, and that storage order
    // is returned unchanged.
    EXPECT_EQ(ids(state().workspaces(gamma)), (QList<QUuid>{task.workspaceId, gamma.mainWorkspaceId}));
}

TEST_F(AppStateCoreTest, SessionLookupsSortOnlyByWorkspace) {
    const TaskRecord task = Access::addTask(state(), alpha, missingFolder(u"task"_s), false);
    SessionRuntime* first = Access::addSession(state(), alphaMain->id(), at(10));
    SessionRuntime* inTask = Access::addSession(state(), task.workspaceId, at(0));
    SessionRuntime* oldest = Access::addSession(state(), alphaMain->id(), at(5));
    SessionRuntime* inBeta = Access::addSession(state(), betaMain->id(), at(0));
    SessionRuntime* sameTime = Access::addSession(state(), alphaMain->id(), at(10));

    // Oldest first; equal creation times keep the order of `sessions`.
    EXPECT_EQ(state().sessions(*alphaMain), (QList<SessionRuntime*>{oldest, first, sameTime}));
    // A repository's sessions stay in the order of `sessions`, across its workspaces.
    EXPECT_EQ(state().sessions(alpha), (QList<SessionRuntime*>{first, inTask, oldest, sameTime}));
    // Alpha's sessions, including the task's, do not leak into beta.
    EXPECT_EQ(state().sessions(beta), QList<SessionRuntime*>{inBeta});
}

TEST_F(AppStateCoreTest, ActiveSessionsAreLiveAndNeitherStoppedNorFailed) {
    struct Case {
        SessionState state;
        bool historical;
        bool active;
    };
    // The four live states count; stopped and error do not; a historical session never counts,
    // even while running.
    const QList<Case> cases = {
        {SessionState::starting, false, true},       {SessionState::running, false, true},
        {SessionState::waitingForUser, false, true}, {SessionState::runningCommand, false, true},
        {SessionState::stopped, false, false},       {SessionState::error, false, false},
        {SessionState::running, true, false},        {SessionState::stopped, true, false},
    };
    QList<SessionRuntime*> expected;
    for (const Case& c : cases) {
        SessionRuntime* session = Access::addSession(state(), alphaMain->id(), at(0), SessionKind::claudeCode,
                                                     c.state, c.historical);
        if (c.active)
            expected.append(session);
    }
    // A running session in beta is left out, so activeSessions also filters by repository.
    Access::addSession(state(), betaMain->id(), at(0), SessionKind::terminal, SessionState::running);
    EXPECT_EQ(state().activeSessions(alpha), expected);
}

TEST_F(AppStateCoreTest, SelectWorkspacePicksTheMostRecentlyActiveSession) {
    SessionRuntime* a = Access::addSession(state(), alphaMain->id(), at(0));
    SessionRuntime* b = Access::addSession(state(), alphaMain->id(), at(0));
    SessionRuntime* inBeta = Access::addSession(state(), betaMain->id(), at(0));
    SessionRuntime* c = Access::addSession(state(), alphaMain->id(), at(0), SessionKind::claudeCode,
                                           SessionState::stopped, true);
    SessionRuntime* d = Access::addSession(state(), alphaMain->id(), at(0));
    a->setLastActivityAt(at(10));
    b->setLastActivityAt(at(20));
    inBeta->setLastActivityAt(at(99));
    c->setLastActivityAt(at(20)); // equal to b: the earlier in `sessions` stays
    d->setLastActivityAt(at(5));

    // Selecting `a` first shows that selectWorkspace replaces the selection. Alpha's times are a
    // 10, b 20, c 20, d 5, and inBeta's 99 belongs to another workspace. b wins the tie with c
    // because it is stored earlier.
    state().selectSession(a->id());
    state().selectWorkspace(alphaMain->id());
    EXPECT_EQ(state().selectedWorkspaceId(), alphaMain->id());
    EXPECT_EQ(state().selectedSession(), b);

    // A historical session with a strictly later time wins.
    c->setLastActivityAt(at(21));
    state().selectWorkspace(alphaMain->id());
    EXPECT_EQ(state().selectedSession(), c);

    // A workspace without sessions selects none, whatever was selected before.
    WorkspaceRuntime* empty =
        Access::addWorkspace(state(), QUuid::createUuid(), beta.id, WorkspaceKind::task(QUuid::createUuid()),
                             missingFolder(u"e"_s));
    state().selectWorkspace(empty->id());
    EXPECT_EQ(state().selectedWorkspace(), empty);
    EXPECT_FALSE(state().selectedSessionId());
}

TEST_F(AppStateCoreTest, SelectWorkspaceStartsMonitoringOnceAndSelectSessionNever) {
    SessionRuntime* inBeta = Access::addSession(state(), betaMain->id(), at(0));
    const QDateTime activity = inBeta->lastActivityAt();
    QSignalSpy changes(&state(), &AppState::changed);

    // An unknown id changes nothing: no selection, no changed signal, no loop.
    state().selectWorkspace(QUuid::createUuid());
    EXPECT_FALSE(state().selectedWorkspaceId());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(loopCount(state()), 0);

    state().selectWorkspace(alphaMain->id());
    // Selecting the same workspace again adds no second loop and no second branch observation key.
    state().selectWorkspace(alphaMain->id());
    EXPECT_EQ(Access::monitoredWorkspaceIds(state()), QSet<QUuid>{alphaMain->id()});
    EXPECT_EQ(loopCount(state()), 1);
    EXPECT_EQ(Access::branchObservationKeys(state()),
              QStringList{u"workspace-"_s + uuidText(alphaMain->id())});
    // At least one change per selection; the exact count is left open.
    EXPECT_GE(changes.count(), 2);

    // Selecting a session moves the workspace selection along and starts nothing.
    state().selectSession(inBeta->id());
    EXPECT_EQ(state().selectedWorkspaceId(), betaMain->id());
    EXPECT_EQ(state().selectedSessionId(), inBeta->id());
    // Selecting a session leaves its lastActivityAt untouched.
    EXPECT_EQ(inBeta->lastActivityAt(), activity);
    EXPECT_EQ(Access::monitoredWorkspaceIds(state()), QSet<QUuid>{alphaMain->id()});
    EXPECT_EQ(loopCount(state()), 1);

    // An unknown session id leaves both selections as they were.
    state().selectSession(QUuid::createUuid());
    EXPECT_EQ(state().selectedWorkspaceId(), betaMain->id());
    EXPECT_EQ(state().selectedSessionId(), inBeta->id());
    // None of these selection changes caused a state save.
    EXPECT_EQ(harness.stateStore->saves, 0);
}

TEST(AppStateDestruction, WorkFinishingLaterTouchesNothing) {
    AppStateHarness harness;
    const TempGitRepository repository = harness.makeRepository(u"repos/alpha"_s);
    const TempGitRepository observed = harness.makeRepository(u"repos/observed"_s);
    harness.registerFolder(repository.path());
    // Waiting until monitoring has read a branch ensures a workspace is selected and its git
    // readings work.
    ASSERT_TRUE(waitFor([&] { return !harness.state().selectedWorkspace()->git().branch.isEmpty(); }));
    WorkspaceRuntime* workspace = harness.state().selectedWorkspace();
    ObservedRepositoryRuntime* extra =
        workspace->addObservedRepository(observed.url(), QDateTime::currentDateTimeUtc());

    // Slow git and gh, so that every reading finishes after the state object is gone.
    LoggingGitCommand git(harness.gh().callLogPath(), "0.05");
    // gh sleeps 0.3 s before answering, far beyond the 50 ms wait before the relaunch, so its
    // readings are still running when the state object is destroyed.
    harness.gh().setScript("sleep 0.3; echo {}");
    harness.gh().clearRecordedCalls();
    // Starts every kind of reading: observed-repository monitoring, repository refresh,
    // pull-request refresh and an immediate git refresh.
    Access::startMonitoring(harness.state(), *extra);
    Access::refreshRepositories(harness.state(), *workspace);
    Access::refreshPullRequests(harness.state(), *workspace);
    harness.state().refreshGitNow();
    // Processing events and waiting briefly lets the readings actually launch before the relaunch.
    QCoreApplication::processEvents();
    QTest::qWait(50);

    harness.relaunch();
    // The readings still run to their end; their results find nothing to store.
    QTest::qWait(800);
    // 800 ms is well past the 0.3 s gh sleep. The non-empty log shows readings ran after the
    // relaunch, and the empty workspace list shows none of their results reached the new state.
    EXPECT_FALSE(harness.gh().recordedCalls().isEmpty());
    EXPECT_TRUE(harness.state().workspaces().isEmpty());
}
