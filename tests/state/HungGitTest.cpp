// A repository whose every git command blocks (its configuration includes a named pipe nobody writes, as a
// hung network file system would): each reading ends at its time limit with a message that says so, and
// nothing waits on the GUI thread meanwhile.

#include "support/AppStateTestSupport.h"

#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/git/GitRepositoryResolver.h"
#include "services/git/GitWorktreeService.h"
#include "state/GitMonitor.h"
#include "state/WorkspaceRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kestrum;
using namespace std::chrono_literals;

namespace {

// Short, yet long enough for a healthy git on a loaded machine.
constexpr std::chrono::milliseconds timeLimit = 1s;
const QString hungMessage = QStringLiteral("git did not answer within 1 s");

} // namespace

TEST(HungGit, ReadingsFailWithTheTimeLimit) {
    TempGitSandbox sandbox;
    const auto repository = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    repository.commitFile(QStringLiteral("a.txt"), "a\n");
    repository.hangEveryGitCommand();
    const ScopedGitTimeLimit limit(timeLimit);

    const GitSnapshot snapshot = GitMonitor::readSnapshot(repository.path());
    EXPECT_EQ(snapshot.error, hungMessage);
    EXPECT_TRUE(snapshot.lastUpdated.has_value());
    EXPECT_TRUE(snapshot.branch.isEmpty());

    try {
        GitRepositoryResolver::repositoryRoot(repository.url());
        ADD_FAILURE() << "resolved a repository whose git never answers";
    } catch (const GitRepositoryResolverError& error) {
        EXPECT_EQ(error.kind(), GitRepositoryResolverError::Kind::gitFailed);
        EXPECT_EQ(error.description(), hungMessage);
    }
    EXPECT_EQ(GitRepositoryResolver::repositoryRootIfPresent(repository.url()), std::nullopt);

    const GitWorktreeService service(fileUrl(sandbox.path(QStringLiteral("Worktrees")), true));
    try {
        service.localBranches(repository.url());
        ADD_FAILURE() << "listed branches of a repository whose git never answers";
    } catch (const GitWorktreeServiceError& error) {
        EXPECT_EQ(error.description(), hungMessage);
    }
}

TEST(HungGit, AMonitoredRepositoryThatHangsLeavesTheOthersRead) {
    TempGitSandbox sandbox;
    const auto hung = TempGitRepository::init(sandbox.path(QStringLiteral("hung")));
    hung.hangEveryGitCommand();
    const auto healthy = TempGitRepository::init(sandbox.path(QStringLiteral("healthy")));
    healthy.commitFile(QStringLiteral("a.txt"), "a\n");
    const ScopedGitTimeLimit limit(timeLimit);

    // More hung readings than the pool has threads, as a burst of hook events in such a folder makes.
    GitMonitor monitor(300s);
    std::vector<std::unique_ptr<WorkspaceRuntime>> hungWorkspaces;
    for (int i = 0; i < 3 * utilityPool().maxThreadCount(); ++i) {
        hungWorkspaces.push_back(std::make_unique<WorkspaceRuntime>(WorkspaceRecord{
            QUuid::createUuid(), QUuid::createUuid(), WorkspaceKind::mainCheckout(), hung.url()}));
        monitor.refreshNow(hungWorkspaces.back().get(), {});
    }
    WorkspaceRuntime workspace(WorkspaceRecord{QUuid::createUuid(), QUuid::createUuid(),
                                               WorkspaceKind::mainCheckout(), healthy.url()});
    bool read = false;
    monitor.refreshNow(&workspace, [&] { read = true; });
    ASSERT_TRUE(waitFor([&] { return read; }, 60'000));
    EXPECT_EQ(workspace.git().branch, u"main");
    EXPECT_EQ(workspace.git().error, std::nullopt);
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(hungWorkspaces.begin(), hungWorkspaces.end(),
                               [](const auto& w) { return w->git().error == hungMessage; });
        },
        60'000));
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
