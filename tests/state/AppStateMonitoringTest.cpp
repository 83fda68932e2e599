#include "platform/BootClockTimer.h"
#include "platform/FileUrl.h"
#include "platform/Uuid.h"
#include "services/stores/AppStateStore.h"
#include "state/GitMonitor.h"
#include "state/PullRequestMonitor.h"
#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateMonitoringTestSupport.h"
#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace kestrum;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Access = AppStateCoreTestAccess;

namespace {

int loopCount(const GitMonitor& monitor) {
    return int(monitor.findChildren<QObject*>(u"gitMonitoringLoop"_s, Qt::FindDirectChildrenOnly).size());
}

// Long enough for a stray gh run through the login shell to have logged itself.
constexpr int quietPeriodMs = 300;

// A registered repository whose monitoring has settled: its first git reading is stored and
// its pull-request reads are done.
class AppStateMonitoringTest : public ::testing::Test {
protected:
    AppStateMonitoringTest() : repository(harness.makeRepository(u"repos/main"_s)) {
        harness.registerFolder(repository.path());
        workspace = state().selectedWorkspace();
        // The read of the start, and one for the first reading's branch: no branch was known before.
        settleGh(2);
        EXPECT_EQ(harness.gh().recordedFolders(), QStringList(2, repository.path()));
        harness.gh().clearRecordedCalls();
    }

    AppState& state() { return harness.state(); }
    QStringList ghFolders() { return harness.gh().recordedFolders(); }

    // Waits for `count` gh runs, then a little longer to see that no further one comes.
    void settleGh(int count) {
        EXPECT_TRUE(waitFor([&] { return ghFolders().size() >= count; }))
            << "gh runs: " << ghFolders().size();
        QTest::qWait(quietPeriodMs);
        EXPECT_EQ(ghFolders().size(), count);
    }

    ObservedRepositoryRuntime* observe(const TempGitRepository& observed) {
        return workspace->addObservedRepository(observed.url(), QDateTime::currentDateTimeUtc());
    }

    static void setHidden(ObservedRepositoryRuntime& repository, bool hidden) {
        ObservedRepositoryRecord record = repository.record();
        record.isHidden = hidden;
        repository.setRecord(record);
    }

    AppStateHarness harness;
    TempGitRepository repository;
    WorkspaceRuntime* workspace = nullptr;
};

} // namespace

TEST_F(AppStateMonitoringTest, MonitoringStartsOncePerWorkspace) {
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->git().branch, u"main"_s);
    EXPECT_EQ(loopCount(state().gitMonitor()), 1);

    state().selectWorkspace(workspace->id());
    state().selectWorkspace(workspace->id());
    state().createSession(SessionKind::terminal, workspace->id());
    ASSERT_EQ(state().sessions().size(), 1);
    SessionRuntime* session = state().sessions().first().get();
    EXPECT_EQ(session->record().state, SessionState::running);
    harness.registerFolder(repository.path());
    harness.registerFolder(repository.path() + u"/."_s);

    settleGh(0);
    EXPECT_EQ(state().workspaces().size(), 1);
    EXPECT_EQ(loopCount(state().gitMonitor()), 1);
    EXPECT_EQ(Access::monitoredWorkspaceIds(state()), QSet<QUuid>{workspace->id()});
    EXPECT_EQ(Access::branchObservationKeys(state()),
              QStringList{u"workspace-"_s + uuidText(workspace->id())});
    state().closeSession(*session, true);
}

TEST_F(AppStateMonitoringTest, OnlyABranchSwitchReadsThePullRequestAgain) {
    QSignalSpy readings(workspace, &WorkspaceRuntime::gitChanged);
    auto readGit = [&] {
        const qsizetype before = readings.count();
        Access::refreshRepositories(state(), *workspace);
        EXPECT_TRUE(waitFor([&] { return readings.count() > before; }));
    };

    readGit();
    settleGh(0);

    repository.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
    readGit();
    EXPECT_EQ(workspace->git().branch, u"feature"_s);
    settleGh(1);
    readGit();
    settleGh(1);

    repository.git({u"checkout"_s, u"-q"_s, u"main"_s});
    readGit();
    settleGh(2);
    EXPECT_EQ(ghFolders(), QStringList(2, repository.path()));
}

TEST_F(AppStateMonitoringTest, ObservedBranchSwitchReadsOnlyThatRepository) {
    const TempGitRepository other = harness.makeRepository(u"repos/other"_s);
    ObservedRepositoryRuntime* observed = observe(other);
    QSignalSpy readings(observed, &ObservedRepositoryRuntime::gitChanged);
    Access::startMonitoring(state(), *observed);
    settleGh(2);
    EXPECT_EQ(ghFolders(), QStringList(2, other.path()));
    harness.gh().clearRecordedCalls();

    other.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
    const qsizetype before = readings.count();
    state().gitMonitor().refresh(observed);
    EXPECT_TRUE(waitFor([&] { return readings.count() > before; }));
    settleGh(1);
    EXPECT_EQ(ghFolders(), QStringList{other.path()});
}

TEST_F(AppStateMonitoringTest, RefreshGitNowReadsOneAfterAnotherThenPullRequests) {
    const TempGitRepository first = harness.makeRepository(u"repos/first"_s);
    const TempGitRepository hiddenDuringRun = harness.makeRepository(u"repos/hidden-during-run"_s);
    const TempGitRepository hiddenBefore = harness.makeRepository(u"repos/hidden-before"_s);
    const TempGitRepository last = harness.makeRepository(u"repos/last"_s);
    ObservedRepositoryRuntime* firstRuntime = observe(first);
    ObservedRepositoryRuntime* duringRuntime = observe(hiddenDuringRun);
    ObservedRepositoryRuntime* beforeRuntime = observe(hiddenBefore);
    ObservedRepositoryRuntime* lastRuntime = observe(last);
    setHidden(*beforeRuntime, true);

    LoggingGitCommand git(harness.gh().callLogPath());
    // What each reading found in the log when its snapshot was stored.
    QStringList logAtFirstStored;
    QStringList logAtLastStored;
    QObject::connect(firstRuntime, &ObservedRepositoryRuntime::gitChanged, [&] {
        logAtFirstStored = harness.gh().recordedCalls();
        state().hideObservedRepository(*duringRuntime);
    });
    QObject::connect(lastRuntime, &ObservedRepositoryRuntime::gitChanged,
                     [&] { logAtLastStored = harness.gh().recordedCalls(); });

    state().refreshGitNow();
    settleGh(3);

    const QStringList calls = harness.gh().recordedCalls();
    const QStringList gitFolders = LoggingGitCommand::folders(calls, u"git"_s);
    const QStringList expected =
        QStringList(6, repository.path()) + QStringList(6, first.path()) + QStringList(6, last.path());
    EXPECT_EQ(gitFolders, expected);
    // The last repository's read started only after the first one's snapshot was stored...
    EXPECT_EQ(LoggingGitCommand::folders(logAtFirstStored, u"git"_s), expected.mid(0, 12));
    // ...and gh only after the last snapshot was stored.
    EXPECT_EQ(logAtLastStored, calls.mid(0, expected.size()));
    EXPECT_TRUE(LoggingGitCommand::folders(logAtLastStored, u"gh"_s).isEmpty());
    QStringList ghRead = ghFolders();
    ghRead.sort();
    QStringList ghExpected{repository.path(), first.path(), last.path()};
    ghExpected.sort();
    EXPECT_EQ(ghRead, ghExpected);
    EXPECT_FALSE(duringRuntime->git().lastUpdated);
    EXPECT_FALSE(beforeRuntime->git().lastUpdated);
}

TEST_F(AppStateMonitoringTest, HideShowAndStopObserving) {
    const TempGitRepository other = harness.makeRepository(u"repos/other"_s);
    const TempGitRepository visibleRepository = harness.makeRepository(u"repos/visible"_s);
    ObservedRepositoryRuntime* observed = observe(other);
    ObservedRepositoryRuntime* visible = observe(visibleRepository);
    const QString key = u"observed-"_s + uuidText(observed->id());
    Access::startMonitoring(state(), *observed);
    settleGh(2);
    harness.gh().clearRecordedCalls();
    EXPECT_EQ(loopCount(state().gitMonitor()), 2);
    CountingStateStore& store = *harness.stateStore;
    const int savesBefore = store.saves;

    state().hideObservedRepository(*observed);
    EXPECT_TRUE(observed->record().isHidden);
    EXPECT_EQ(store.saves, savesBefore + 1);
    EXPECT_FALSE(Access::monitoredObservedRepositoryIds(state()).contains(observed->id()));
    EXPECT_FALSE(Access::branchObservationKeys(state()).contains(key));
    state().hideObservedRepository(*observed);
    state().unhideObservedRepository(*visible);
    EXPECT_EQ(store.saves, savesBefore + 1);
    EXPECT_EQ(workspace->observedRepositories(), (QList<ObservedRepositoryRuntime*>{observed, visible}));
    EXPECT_TRUE(
        AppStateStore(fileUrl(harness.stateFilePath())).load()->observedRepositories.first().isHidden);

    // Hidden: no branch observation, skipped by the workspace's refreshes.
    QSignalSpy readings(observed, &ObservedRepositoryRuntime::gitChanged);
    other.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
    state().gitMonitor().refresh(observed);
    EXPECT_TRUE(waitFor([&] { return readings.count() == 1; }));
    Access::refreshRepositories(state(), *workspace);
    Access::refreshPullRequests(state(), *workspace);
    QSignalSpy visibleReadings(visible, &ObservedRepositoryRuntime::gitChanged);
    EXPECT_TRUE(waitFor([&] { return visibleReadings.count() == 1; }));
    settleGh(2);
    QStringList read = ghFolders();
    read.sort();
    EXPECT_EQ(read, (QStringList{repository.path(), visibleRepository.path()}));
    EXPECT_EQ(readings.count(), 1);
    harness.gh().clearRecordedCalls();

    // Shown again before its loop's next turn: one pull-request read, the same one loop.
    state().unhideObservedRepository(*observed);
    EXPECT_FALSE(observed->record().isHidden);
    EXPECT_EQ(store.saves, savesBefore + 2);
    EXPECT_TRUE(Access::monitoredObservedRepositoryIds(state()).contains(observed->id()));
    EXPECT_TRUE(Access::branchObservationKeys(state()).contains(key));
    settleGh(1);
    EXPECT_EQ(ghFolders(), QStringList{other.path()});
    EXPECT_EQ(loopCount(state().gitMonitor()), 2);
    EXPECT_TRUE(waitFor([&] { return readings.count() == 2; })); // the loop reads again at once

    // A runtime that no workspace holds changes nothing.
    ObservedRepositoryRecord strayRecord = observed->record();
    strayRecord.id = QUuid::createUuid();
    ObservedRepositoryRuntime stray(strayRecord);
    state().stopObservingRepository(stray);
    EXPECT_EQ(store.saves, savesBefore + 2);

    const QUuid id = observed->id();
    state().stopObservingRepository(*observed);
    EXPECT_EQ(store.saves, savesBefore + 3);
    EXPECT_EQ(workspace->observedRepositories(), QList<ObservedRepositoryRuntime*>{visible});
    EXPECT_FALSE(Access::monitoredObservedRepositoryIds(state()).contains(id));
    EXPECT_FALSE(Access::branchObservationKeys(state()).contains(key));
    const QList<ObservedRepositoryRecord> saved =
        AppStateStore(fileUrl(harness.stateFilePath())).load()->observedRepositories;
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().id, visible->id());
    // Its loop ends once the runtime is gone.
    EXPECT_TRUE(waitFor([&] { return loopCount(state().gitMonitor()) == 1; }));
}

TEST(GitMonitorLoops, OneLoopPerRuntimeThatAStartReArms) {
    TempGitSandbox sandbox;
    const TempGitRepository repository = TempGitRepository::init(sandbox.path(u"repo"_s));
    repository.commitFile(u"a.txt"_s, "a\n");
    // No turn of its own while the test looks: a reading comes from a start, or from a turn the test
    // brings forward.
    GitMonitor monitor(GitMonitor::defaultPeriod);
    ObservedRepositoryRuntime observed(
        {QUuid::createUuid(), QUuid::createUuid(), repository.url(), QDateTime::currentDateTimeUtc(), false});
    QSignalSpy readings(&observed, &ObservedRepositoryRuntime::gitChanged);
    auto setHidden = [&](bool hidden) {
        ObservedRepositoryRecord record = observed.record();
        record.isHidden = hidden;
        observed.setRecord(record);
    };
    // The loop's next turn, now: the timer its last reading armed fires at once.
    auto turnNow = [&] {
        const QList<QObject*> loops =
            monitor.findChildren<QObject*>(u"gitMonitoringLoop"_s, Qt::FindDirectChildrenOnly);
        ASSERT_EQ(loops.size(), 1);
        auto* timer = loops.first()->findChild<BootClockTimer*>();
        ASSERT_NE(timer, nullptr);
        ASSERT_TRUE(timer->isActive()) << "the loop waits for a next turn";
        timer->start(std::chrono::nanoseconds(0));
    };
    // Far within the period, so a reading seen this soon came from the start, not the timer.
    constexpr int soon = 60'000;

    monitor.startMonitoring(&observed);
    ASSERT_TRUE(waitFor([&] { return readings.count() == 1; }));
    // Started again while waiting: the same loop reads at once.
    monitor.startMonitoring(&observed);
    EXPECT_EQ(loopCount(monitor), 1);
    ASSERT_TRUE(waitFor([&] { return readings.count() == 2; }, soon));

    // Hidden and shown again before the next turn: still one loop, and it goes on reading.
    setHidden(true);
    setHidden(false);
    monitor.startMonitoring(&observed);
    EXPECT_EQ(loopCount(monitor), 1);
    ASSERT_TRUE(waitFor([&] { return readings.count() == 3; }, soon));
    ASSERT_NO_FATAL_FAILURE(turnNow());
    ASSERT_TRUE(waitFor([&] { return readings.count() == 4; }, 15000));
    EXPECT_EQ(loopCount(monitor), 1);

    // Hidden over a turn: the loop ends, and a later start makes a new one.
    setHidden(true);
    ASSERT_NO_FATAL_FAILURE(turnNow());
    ASSERT_TRUE(waitFor([&] { return loopCount(monitor) == 0; }, 15000));
    const qsizetype afterEnd = readings.count();
    setHidden(false);
    monitor.startMonitoring(&observed);
    EXPECT_EQ(loopCount(monitor), 1);
    ASSERT_TRUE(waitFor([&] { return readings.count() > afterEnd; }, soon));
}
