// A repository whose every git command blocks (its configuration includes a named pipe nobody writes, as a
// hung network file system would): each reading ends at its time limit with a message that says so, and
// nothing waits on the GUI thread meanwhile.

#include "support/AppStateTestSupport.h"

#include "platform/FileUrl.h"
#include "services/git/GitReadingQueue.h"
#include "services/git/GitRepositoryResolver.h"
#include "services/git/GitWorkers.h"
#include "services/git/GitWorktreeService.h"
#include "state/GitMonitor.h"
#include "state/WorkspaceRuntime.h"

#include <gtest/gtest.h>

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace kestrum;
using namespace std::chrono_literals;

namespace {

// Short, yet long enough for a healthy git on a loaded machine.
constexpr std::chrono::milliseconds timeLimit = 1s;
const QString hungMessage = QStringLiteral("git did not answer within 1 s");

} // namespace

// Each reading on a thread of its own: they wait out their time limits side by side.
TEST(HungGit, ReadingsFailWithTheTimeLimit) {
    TempGitSandbox sandbox;
    const auto repository = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    repository.commitFile(QStringLiteral("a.txt"), "a\n");
    repository.hangEveryGitCommand();
    const ScopedGitTimeLimit limit(timeLimit);
    const GitWorktreeService service(fileUrl(sandbox.path(QStringLiteral("Worktrees")), true));

    const std::function<void()> readings[] = {
        [&] {
            const GitSnapshot snapshot = GitMonitor::readSnapshot(repository.path());
            EXPECT_EQ(snapshot.error, hungMessage);
            EXPECT_TRUE(snapshot.lastUpdated.has_value());
            EXPECT_TRUE(snapshot.branch.isEmpty());
        },
        [&] {
            bool timedOut = false;
            EXPECT_EQ(GitMonitor::readSnapshot(repository.path(), timedOut).error, hungMessage);
            EXPECT_TRUE(timedOut);
        },
        [&] {
            try {
                GitRepositoryResolver::repositoryRoot(repository.url());
                ADD_FAILURE() << "resolved a repository whose git never answers";
            } catch (const GitRepositoryResolverError& error) {
                EXPECT_EQ(error.kind(), GitRepositoryResolverError::Kind::gitFailed);
                EXPECT_EQ(error.description(), hungMessage);
            }
        },
        [&] { EXPECT_EQ(GitRepositoryResolver::repositoryRootIfPresent(repository.url()), std::nullopt); },
        [&] {
            try {
                service.localBranches(repository.url());
                ADD_FAILURE() << "listed branches of a repository whose git never answers";
            } catch (const GitWorktreeServiceError& error) {
                EXPECT_EQ(error.description(), hungMessage);
            }
        },
        [&] {
            try {
                service.createTask(repository.url(), QUuid::createUuid(), QStringLiteral("hung"),
                                   QStringLiteral("main"), QStringLiteral("me"));
                ADD_FAILURE() << "created a task in a repository whose git never answers";
            } catch (const GitWorktreeServiceError& error) {
                EXPECT_EQ(error.description(),
                          QStringLiteral("Could not inspect git ref refs/heads/me/hung. ") + hungMessage + u'.');
            }
        },
    };
    std::vector<std::thread> threads;
    for (const auto& reading : readings)
        threads.emplace_back(reading);
    for (std::thread& thread : threads)
        thread.join();

    // Once git answers, a reading no longer says it timed out.
    repository.releaseHungGit();
    bool timedOut = true;
    EXPECT_EQ(GitMonitor::readSnapshot(repository.path(), timedOut).error, std::nullopt);
    EXPECT_FALSE(timedOut);
}

// More repositories that hang than there are workers, all monitored before a healthy one: the healthy
// one is read while every hung reading still waits on git, and each hung repository holds one reading.
TEST(HungGit, HungRepositoriesNeverHoldUpTheReadingOfAHealthyOne) {
    TempGitSandbox sandbox;
    const auto healthy = TempGitRepository::init(sandbox.path(QStringLiteral("healthy")));
    healthy.commitFile(QStringLiteral("a.txt"), "a\n");
    // No hung reading ends on its own while the test looks.
    const ScopedGitTimeLimit limit(std::chrono::minutes(10));

    // However many cores the machine has.
    constexpr int workers = 4;
    GitMonitor monitor(300s, {}, workers);
    const int hungCount = 3 * workers;
    std::vector<TempGitRepository> hung;
    std::vector<std::unique_ptr<WorkspaceRuntime>> hungWorkspaces;
    for (int i = 0; i < hungCount; ++i) {
        hung.push_back(TempGitRepository::init(sandbox.path(QStringLiteral("hung-%1").arg(i))));
        hung.back().hangEveryGitCommand();
        hungWorkspaces.push_back(std::make_unique<WorkspaceRuntime>(WorkspaceRecord{
            QUuid::createUuid(), QUuid::createUuid(), WorkspaceKind::mainCheckout(), hung.back().url()}));
        monitor.startMonitoring(hungWorkspaces.back().get());
        // A stream of hook events naming it, and the user's refresh.
        monitor.refresh(hungWorkspaces.back().get());
        monitor.refreshNow(hungWorkspaces.back().get(), {});
    }
    WorkspaceRuntime workspace(WorkspaceRecord{QUuid::createUuid(), QUuid::createUuid(),
                                               WorkspaceKind::mainCheckout(), healthy.url()});
    monitor.startMonitoring(&workspace);
    ASSERT_TRUE(waitFor([&] { return workspace.git().lastUpdated.has_value(); }, 120'000));
    EXPECT_EQ(workspace.git().branch, u"main");
    EXPECT_EQ(workspace.git().error, std::nullopt);
    EXPECT_TRUE(std::none_of(hungWorkspaces.begin(), hungWorkspaces.end(), [](const auto& w) {
        return w->git().lastUpdated.has_value();
    })) << "a hung reading ended before the healthy one was read";
    EXPECT_EQ(monitor.workers().runningCount(), hungCount) << "one reading per hung repository";

    // Once git answers, the readings folded behind the hung ones run too.
    const auto allRead = [&] {
        bool all = true;
        for (size_t i = 0; i < hung.size(); ++i) {
            if (!hungWorkspaces[i]->git().lastUpdated) {
                hung[i].releaseHungGit();
                all = false;
            }
        }
        return all && monitor.workers().runningCount() == 0;
    };
    ASSERT_TRUE(waitFor(allRead, 120'000));
    for (const auto& w : hungWorkspaces)
        EXPECT_EQ(w->git().error, std::nullopt);
}

// One reading of a folder at a time, requests meanwhile folded into one more; after a timeout the next
// reading waits for a back-off that doubles, unless the user asks. The reader stands in for git: a
// hung one answers as readSnapshot does (ReadingsFailWithTheTimeLimit), only at once.
TEST(HungGit, AFolderThatTimedOutIsReadAgainOnlyAfterABackOffUnlessTheUserAsks) {
    using Clock = std::chrono::steady_clock;
    TempGitSandbox sandbox;
    const QString folder = sandbox.path(QStringLiteral("repo"));
    constexpr auto firstBackOff = 1500ms;

    GitWorkers workers;
    struct Reading {
        Clock::time_point start;
        Clock::time_point end;
    };
    QMutex mutex;
    QList<Reading> readings;
    std::atomic<bool> hung = true;
    GitReadingQueue queue(workers,
                          [&](const QString& read, bool& timedOut) {
                              const auto start = Clock::now();
                              GitSnapshot snapshot;
                              snapshot.lastUpdated = QDateTime::currentDateTimeUtc();
                              if (hung) {
                                  timedOut = true;
                                  snapshot.error = hungMessage;
                              } else {
                                  snapshot.repoRoot = read;
                              }
                              const QMutexLocker lock(&mutex);
                              readings.append({start, Clock::now()});
                              return snapshot;
                          },
                          {firstBackOff, 1h});
    const auto readingCount = [&] {
        const QMutexLocker lock(&mutex);
        return readings.size();
    };
    QList<GitSnapshot> answers;
    const auto answer = [&](const GitSnapshot& snapshot) { answers.append(snapshot); };

    for (int i = 0; i < 5; ++i)
        queue.read(folder, false, answer);
    ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }, 30'000));
    EXPECT_EQ(answers.first().error, hungMessage);
    EXPECT_TRUE(queue.isBackingOff(folder));
    EXPECT_FALSE(queue.claim(folder)) << "no other reading during the back-off";

    ASSERT_TRUE(waitFor([&] { return answers.size() == 5; }, 60'000));
    ASSERT_EQ(readingCount(), 2) << "the four requests made meanwhile are one reading";
    EXPECT_GE(readings[1].start - readings[0].end, firstBackOff);

    // The back-off is now twice as long; the user's request does not wait for it.
    const auto asked = Clock::now();
    queue.read(folder, true, answer);
    ASSERT_TRUE(waitFor([&] { return answers.size() == 6; }, 30'000));
    EXPECT_EQ(readingCount(), 3);
    EXPECT_LT(readings[2].start - asked, 2 * firstBackOff);

    // A reading that answers ends the back-off.
    hung = false;
    queue.read(folder, true, answer);
    ASSERT_TRUE(waitFor([&] { return answers.size() == 7; }, 30'000));
    EXPECT_EQ(answers.last().error, std::nullopt);
    EXPECT_FALSE(queue.isBackingOff(folder));
    ASSERT_TRUE(queue.claim(folder));
    EXPECT_FALSE(queue.claim(folder)) << "one at a time";
    queue.release(folder, false);
}

TEST(HungGit, ChoosingSuchAFolderNeitherFreezesTheWindowNorRegistersIt) {
    AppStateHarness harness;
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/app"));
    harness.registerFolder(repository.path());
    ASSERT_EQ(harness.state().repositories().size(), 1);
    const QUuid id = harness.state().repositories().first().id;
    const TempGitRepository other = harness.makeRepository(QStringLiteral("repos/other"));
    other.hangEveryGitCommand();
    repository.hangEveryGitCommand();
    const ScopedGitTimeLimit limit(timeLimit);

    harness.chosenFolder = other.url();
    harness.state().chooseRepository();
    // git runs elsewhere: the call has returned, and the window shows the wait.
    EXPECT_TRUE(harness.state().isResolvingRepository());
    harness.state().chooseRepository(); // a second request meanwhile is ignored
    ASSERT_TRUE(waitFor([&] { return !harness.state().isResolvingRepository(); }, 30'000));
    EXPECT_EQ(harness.state().statusMessage(), hungMessage);
    EXPECT_EQ(harness.state().repositories().size(), 1);

    // The task sheet's choices fall back as for any failing git.
    std::optional<TaskCreationOptions> options;
    harness.state().taskCreationOptions(id, [&](TaskCreationOptions o) { options = o; });
    ASSERT_TRUE(waitFor([&] { return options.has_value(); }, 30'000));
    EXPECT_TRUE(options->baseBranches.isEmpty());
    EXPECT_EQ(options->defaultBaseBranch, u"main");
}
