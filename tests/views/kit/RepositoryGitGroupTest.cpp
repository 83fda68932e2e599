/*
 * Tests how a workspace's repositories become display groups: the primary checkout first, then
 * observed repositories sorted by name, with ids and roots taken from resolved paths. Real
 * repositories are created in a sandbox, read into git snapshots and attached to workspace
 * runtimes. The grouping, the changed-group filter, the totals, the latest update and the issue
 * message are therefore checked against actual git readings. Hidden observed repositories are left
 * out of every list and total but can still be looked up. A refresh coordinator keeps one build of
 * the groups for a whole pass.
 */
#include "views/kit/RepositoryGitGroup.h"
#include "views/window/WindowRefreshCoordinator.h"

#include "support/AppStateTestSupport.h"
#include "support/TempGitRepository.h"

#include "platform/FileUrl.h"
#include "state/GitMonitor.h"
#include "state/WorkspaceRuntime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace kestrum;

namespace {

// A workspace runtime over a real repository, with observed repositories in real folders beside it.
class GroupsFixture : public ::testing::Test {
protected:
    // The sandbox is declared before main, so it already exists when main's initializer uses it.
    // The first commit gives the primary repository a base that later edits diff against.
    GroupsFixture() : main(TempGitRepository::init(sandbox.path(QStringLiteral("work/main")))) {
        main.commitFile(QStringLiteral("README.md"), "one\ntwo\n", QStringLiteral("initial"));
    }

    std::unique_ptr<WorkspaceRuntime> workspaceAt(const QString& path) {
        // Each runtime gets fresh random ids, so several workspaces over the same folder in one
        // test stay distinct.
        return std::make_unique<WorkspaceRuntime>(WorkspaceRecord{
            QUuid::createUuid(), QUuid::createUuid(), WorkspaceKind::mainCheckout(), fileUrl(path, true)});
    }

    // A repository with one commit under observed/<name>, added to the workspace as observed.
    ObservedRepositoryRuntime* observe(WorkspaceRuntime& workspace, const QString& name) {
        // A name holding slashes gives nested folders. The committed file means a later edit or
        // deletion shows up as a change.
        const TempGitRepository repository =
            TempGitRepository::init(sandbox.path(QStringLiteral("observed/") + name));
        repository.commitFile(QStringLiteral("file.txt"), "content\n", QStringLiteral("initial"));
        return workspace.addObservedRepository(fileUrl(repository.path(), true),
                                               QDateTime::currentDateTimeUtc());
    }

    static QStringList names(const QList<RepositoryGitGroup>& groups) {
        QStringList result;
        for (const RepositoryGitGroup& group : groups)
            result.append(group.name);
        return result;
    }

    TempGitSandbox sandbox;
    TempGitRepository main;
};

} // namespace

TEST_F(GroupsFixture, ObservedGroupsSortByNameIgnoringCaseStablyAndDigitsAsText) {
    // Names equal when case is ignored keep discovery order, as the first two cases show. Digits
    // compare as characters, so "repo10" sorts before "repo2" because '1' < '2'.
    const struct {
        QStringList discovered;
        QStringList expected;
    } cases[] = {
        {{"beta", "Alpha", "alpha"}, {"main", "Alpha", "alpha", "beta"}},
        {{"alpha", "Alpha", "beta"}, {"main", "alpha", "Alpha", "beta"}},
        {{"repo2", "repo10"}, {"main", "repo10", "repo2"}},
    };
    // Each case gets its own folder prefix (0/, 1/, 2/) so repositories from earlier rounds in the
    // shared sandbox don't collide. The group name is still only the last folder.
    int round = 0;
    for (const auto& example : cases) {
        auto workspace = workspaceAt(main.path());
        for (const QString& name : example.discovered)
            ASSERT_TRUE(observe(*workspace, QString::number(round) + u'/' + name));
        const QList<RepositoryGitGroup> groups = repositoryGroups(*workspace);
        EXPECT_EQ(names(groups), example.expected) << example.discovered.join(u", ").toStdString();
        EXPECT_EQ(groups.first().role, ObservedRepositoryRole::primary);
        EXPECT_FALSE(groups.first().observedRepositoryId);
        for (qsizetype i = 1; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].role, ObservedRepositoryRole::observed);
            // Observed ids are "observed-" followed by the root's path.
            EXPECT_EQ(groups[i].id, u"observed-" + urlPath(groups[i].root));
            EXPECT_TRUE(groups[i].observedRepositoryId);
        }
        ++round;
    }
}

TEST_F(GroupsFixture, RootsAndIdsFollowResolvedPaths) {
    // The workspace reached through a link, with "." and ".." in its path.
    const QString link = sandbox.path(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(sandbox.path(QStringLiteral("work")), link));
    // The link points at the work folder, so link/./main/../main resolves to main's own path. Both
    // the root and the id use that resolved form.
    auto throughLink = workspaceAt(link + QStringLiteral("/./main/../main"));
    RepositoryGitGroup primary = repositoryGroups(*throughLink).first();
    EXPECT_EQ(urlPath(primary.root), main.path());
    EXPECT_EQ(primary.id, u"primary-" + main.path());
    EXPECT_EQ(primary.name, QStringLiteral("main"));
    EXPECT_EQ(primary.repositoryName, QStringLiteral("main")) << "before a reading: the folder's name";
    EXPECT_EQ(primary.worktreeName, QStringLiteral("main"));

    // A reading's root wins over the workspace folder (a workspace in a subfolder of its repository).
    QDir().mkpath(main.path() + QStringLiteral("/sub"));
    auto subfolder = workspaceAt(main.path() + QStringLiteral("/sub"));
    EXPECT_EQ(repositoryGroups(*subfolder).first().id, u"primary-" + main.path() + u"/sub");
    // Once a snapshot is read from the subfolder, its repository root replaces the workspace
    // folder in the id.
    subfolder->setGit(GitMonitor::readSnapshot(main.path() + QStringLiteral("/sub")));
    EXPECT_EQ(repositoryGroups(*subfolder).first().id, u"primary-" + main.path());

    // A restored record as the state file held it: trailing slash, no resolving again.
    ObservedRepositoryRecord restored;
    restored.id = QUuid::createUuid();
    restored.workspaceId = throughLink->id();
    restored.root = QUrl(QStringLiteral("file:///srv/shared%20repos/tool/"));
    restored.lastObservedAt = QDateTime::currentDateTimeUtc();
    throughLink->appendObservedRepository(std::make_unique<ObservedRepositoryRuntime>(restored));
    const RepositoryGitGroup observed = repositoryGroups(*throughLink).last();
    // The stored URL is used as it stands, without resolving. The trailing slash is dropped and
    // %20 becomes a space, and the name is the last path part.
    EXPECT_EQ(observed.id, QStringLiteral("observed-/srv/shared repos/tool"));
    EXPECT_EQ(observed.name, QStringLiteral("tool"));
    EXPECT_EQ(observed.lastObservedAt, restored.lastObservedAt);
}

TEST_F(GroupsFixture, HiddenRepositoriesCountNowhereAndStayFindable) {
    auto workspace = workspaceAt(main.path());
    workspace->setGit(GitMonitor::readSnapshot(main.path()));
    ObservedRepositoryRuntime* visible = observe(*workspace, QStringLiteral("visible"));
    ObservedRepositoryRuntime* hidden = observe(*workspace, QStringLiteral("hidden"));
    // Deleting the committed file makes the hidden repository dirty with one deleted line. If
    // hidden repositories counted, this would change the changed list and the deletion total.
    QFile::remove(sandbox.path(QStringLiteral("observed/hidden/file.txt")));
    QTest::qWait(20); // a later reading time than the others
    hidden->setGit(GitMonitor::readSnapshot(sandbox.path(QStringLiteral("observed/hidden"))));
    ASSERT_EQ(hidden->git().dirtyFileCount, 1);
    ObservedRepositoryRecord record = hidden->record();
    record.isHidden = true;
    hidden->setRecord(record);

    const QList<RepositoryGitGroup> groups = repositoryGroups(*workspace);
    EXPECT_EQ(names(groups), (QStringList{"main", "visible"}));
    EXPECT_TRUE(changedRepositoryGroups(*workspace).isEmpty());
    // This equals the primary's own time even though the hidden reading is later, so the hidden
    // reading is skipped.
    EXPECT_EQ(latestGitUpdate(*workspace), workspace->git().lastUpdated);
    EXPECT_EQ(totalDeletions(*workspace), 0);

    EXPECT_EQ(observedRepository(groups[1], *workspace), visible);
    EXPECT_EQ(observedRepository(groups[0], *workspace), nullptr) << "the primary group has no runtime";
    RepositoryGitGroup hiddenGroup = groups[1];
    // The group is the visible one's with only the hidden id swapped in, yet the lookup returns
    // the hidden runtime, so it goes by that id.
    hiddenGroup.observedRepositoryId = hidden->id();
    EXPECT_EQ(observedRepository(hiddenGroup, *workspace), hidden) << "hidden ones are still found";
    workspace->removeObservedRepository(visible->id());
    EXPECT_EQ(observedRepository(groups[1], *workspace), nullptr) << "no longer observed";
}

TEST_F(GroupsFixture, ChangedGroupsAndTotalsComeFromTheReadings) {
    auto workspace = workspaceAt(main.path());
    EXPECT_EQ(latestGitUpdate(*workspace), std::nullopt) << "before any reading";
    // "one\ntwo\n" becomes "one\nzwei\nthree\n": two lines added and one removed, which are the
    // totals expected below.
    main.writeFile(QStringLiteral("README.md"), "one\nzwei\nthree\n");
    workspace->setGit(GitMonitor::readSnapshot(main.path()));
    ObservedRepositoryRuntime* untracked = observe(*workspace, QStringLiteral("untracked"));
    TempGitRepository::at(sandbox.path(QStringLiteral("observed/untracked")))
        .writeFile(QStringLiteral("new.txt"), "new\n");
    untracked->setGit(GitMonitor::readSnapshot(sandbox.path(QStringLiteral("observed/untracked"))));
    ObservedRepositoryRuntime* clean = observe(*workspace, QStringLiteral("clean"));
    clean->setGit(GitMonitor::readSnapshot(sandbox.path(QStringLiteral("observed/clean"))));
    ObservedRepositoryRuntime* failing = observe(*workspace, QStringLiteral("failing"));
    // Removing .git makes the reading fail. The failing repository has no dirty files, yet it
    // still counts as changed because of its error.
    QDir(sandbox.path(QStringLiteral("observed/failing/.git"))).removeRecursively();
    failing->setGit(GitMonitor::readSnapshot(sandbox.path(QStringLiteral("observed/failing"))));
    ASSERT_TRUE(failing->git().error);
    ASSERT_EQ(failing->git().dirtyFileCount, 0);

    ASSERT_EQ(untracked->git().dirtyFileCount, 1);
    ASSERT_TRUE(untracked->git().diff.isEmpty()) << "untracked files are not in the diff";
    // The primary comes first, then observed groups by name. The clean repository is left out. The
    // untracked one counts through its dirty file count, though its empty diff adds nothing to the
    // totals.
    EXPECT_EQ(names(changedRepositoryGroups(*workspace)), (QStringList{"main", "failing", "untracked"}));
    EXPECT_EQ(totalAdditions(*workspace), 2);
    EXPECT_EQ(totalDeletions(*workspace), 1);
    EXPECT_TRUE(latestGitUpdate(*workspace));
}

TEST_F(GroupsFixture, IssueMessageNamesTheMissingFolderElseTheWorkspacesOwnError) {
    auto workspace = workspaceAt(main.path());
    EXPECT_EQ(workspaceIssueMessage(*workspace), std::nullopt);
    ObservedRepositoryRuntime* broken = observe(*workspace, QStringLiteral("broken"));
    GitSnapshot failed = GitSnapshot::empty();
    // Only the observed repository fails here, and its error does not become the workspace's
    // issue.
    failed.error = QStringLiteral("fatal: not a git repository");
    broken->setGit(failed);
    EXPECT_EQ(workspaceIssueMessage(*workspace), std::nullopt) << "observed errors show in their groups";
    failed.error = QString();
    // The primary's reading now carries an empty error. The result is an engaged optional holding
    // an empty string, which is distinct from nullopt.
    workspace->setGit(failed);
    EXPECT_EQ(workspaceIssueMessage(*workspace), QString()) << "an empty error is still an error";

    // A missing workspace folder takes precedence over the reading's error, and the message names
    // the path.
    QDir(main.path()).removeRecursively();
    EXPECT_EQ(workspaceIssueMessage(*workspace), u"The folder no longer exists at " + main.path() +
                                                     u". Restore it before starting or resuming sessions.");
    EXPECT_EQ(repositoryGroups(*workspace).size(), 2) << "the groups are still built";
}

TEST(RepositoryGitGroup, WorktreeNameShowsOnlyWhenItDiffersBeyondCase) {
    const struct {
        QString worktree, repository, name;
        bool shown;
    } cases[] = {
        {"repo", "Repo", "folder", false}, {"feature-x", "repo", "folder", true},
        {"", "repo", "folder", false},     {"Folder", "", "folder", false},
        {"other", "", "folder", true},
    };
    for (const auto& example : cases) {
        RepositoryGitGroup group;
        group.worktreeName = example.worktree;
        group.repositoryName = example.repository;
        group.name = example.name;
        EXPECT_EQ(group.shouldShowWorktreeName(), example.shown) << example.worktree.toStdString();
    }
}

TEST_F(GroupsFixture, RefreshBuildsGroupsOncePerPassAndAfreshInTheNext) {
    AppStateHarness harness;
    harness.registerFolder(main.path());
    WorkspaceRuntime* workspace = harness.state().selectedWorkspace();
    ASSERT_TRUE(workspace);
    WindowRefreshCoordinator refresh(harness.state());
    QList<QStringList> seen;
    // Within one pass the coordinator hands back the same groups even after a repository is added
    // mid-pass. The addition appears only when the next pass builds the groups again.
    QObject::connect(&refresh, &WindowRefresh::pass, [&] {
        const QList<RepositoryGitGroup> first = refresh.repositoryGroups(*workspace);
        if (seen.isEmpty())
            observe(*workspace, QStringLiteral("late"));
        EXPECT_EQ(refresh.repositoryGroups(*workspace), first) << "one build per pass";
        seen.append(names(first));
    });
    refresh.schedule();
    // Waits until the pass signal has fired at least twice.
    ASSERT_TRUE(waitFor([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[0], QStringList{"main"});
    EXPECT_EQ(seen[1], (QStringList{"main", "late"})) << "the next pass builds anew";
}
