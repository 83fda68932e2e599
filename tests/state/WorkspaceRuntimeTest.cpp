/*
 * Checks WorkspaceRuntime: its folder check, and its list of observed repositories, where roots
 * that resolve to the same canonical path share one runtime. Changes to a repository's record are
 * forwarded to the workspace's changed signal until that repository is removed.
 */
#include "platform/FileUrl.h"
#include "state/WorkspaceRuntime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace kestrum;

namespace {

WorkspaceRecord workspaceAt(const QString& path)
{
    return {QUuid::createUuid(), QUuid::createUuid(), WorkspaceKind::mainCheckout(), fileUrl(path, true)};
}

} // namespace

// pathExists holds only for an existing directory; a regular file and a missing path both give
// false.
TEST(WorkspaceRuntime, PathExistsOnlyForDirectories)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"file"_qs));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(WorkspaceRuntime(workspaceAt(dir.path())).pathExists());
    EXPECT_FALSE(WorkspaceRuntime(workspaceAt(dir.filePath(u"file"_qs))).pathExists());
    EXPECT_FALSE(WorkspaceRuntime(workspaceAt(dir.filePath(u"missing"_qs))).pathExists());
}

// A symbolic link and a path containing sub/.. both resolve to repo. Adding either returns the
// runtime already there and moves its lastObservedAt to the later time, leaving one entry.
TEST(WorkspaceRuntime, ObservedRootsMatchAfterResolvingLinks)
{
    QTemporaryDir dir;
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    QDir(real).mkpath(u"repo/sub"_qs);
    QFile::link(real + u"/repo", real + u"/link");

    WorkspaceRuntime workspace(workspaceAt(real));
    const QDateTime first = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const QDateTime second = first.addSecs(60);
    ObservedRepositoryRuntime* added = workspace.addObservedRepository(fileUrl(real + u"/repo", true), first);
    EXPECT_EQ(added->record().workspaceId, workspace.id());
    EXPECT_FALSE(added->record().isHidden);

    QSignalSpy workspaceChanges(&workspace, &WorkspaceRuntime::changed);
    EXPECT_EQ(workspace.addObservedRepository(fileUrl(real + u"/link", true), second), added);
    EXPECT_EQ(workspace.addObservedRepository(fileUrl(real + u"/repo/sub/..", true), second), added);
    EXPECT_EQ(added->record().lastObservedAt, second);
    EXPECT_EQ(workspace.observedRepositories().size(), 1);
    // Each of the two re-adds counts once here.
    EXPECT_EQ(workspaceChanges.count(), 2); // forwarded from the repository's record changes

    // Two roots that no longer exist must stay apart.
    ObservedRepositoryRuntime* goneA = workspace.addObservedRepository(fileUrl(real + u"/gone/a", true), first);
    ObservedRepositoryRuntime* goneB = workspace.addObservedRepository(fileUrl(real + u"/gone/b", true), first);
    EXPECT_NE(goneA, goneB);
    EXPECT_EQ(workspace.observedRepository(fileUrl(real + u"/link/../gone/b", true)), goneB);
    EXPECT_EQ(workspace.observedRepositories().size(), 3);
}

// While a repository is listed, its record changes reach the workspace. After
// removeObservedRepository they no longer do, and the runtime is deleted later instead of at once.
TEST(WorkspaceRuntime, RemovalEndsForwarding)
{
    WorkspaceRuntime workspace(workspaceAt(u"/nonexistent-kestrum"_qs));
    ObservedRepositoryRuntime* repository
        = workspace.addObservedRepository(fileUrl(u"/nonexistent-kestrum/r"_qs, true), QDateTime::currentDateTimeUtc());
    // The QPointer becomes null once the runtime is deleted, which shows when the deletion
    // happens.
    QPointer<ObservedRepositoryRuntime> guard(repository);
    QSignalSpy workspaceChanges(&workspace, &WorkspaceRuntime::changed);

    repository->setGit(GitSnapshot::empty());
    EXPECT_EQ(workspaceChanges.count(), 1);

    workspace.removeObservedRepository(repository->id());
    EXPECT_TRUE(workspace.observedRepositories().isEmpty());
    const int afterRemoval = workspaceChanges.count();
    // The removed runtime can still be used until the deferred deletion runs, but its changes are
    // no longer counted.
    repository->setPullRequest(PullRequestSnapshot::empty());
    EXPECT_EQ(workspaceChanges.count(), afterRemoval);
    // Running the pending deferred deletions is what finally destroys the removed runtime.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}
