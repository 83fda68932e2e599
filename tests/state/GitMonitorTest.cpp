#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "services/git/DiffSummaryParser.h"
#include "state/GitMonitor.h"
#include "state/ObservedRepositoryRuntime.h"
#include "state/WorkspaceRuntime.h"
#include "support/TempGitRepository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace kestrum;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class GitMonitorTest : public ::testing::Test {
protected:
    TempGitRepository committedRepository(const QString& name)
    {
        TempGitRepository repo = TempGitRepository::init(m_sandbox.path(name));
        repo.writeFile(u"a.txt"_s, "one\ntwo\nthree\n");
        repo.writeFile(u"d.txt"_s, "moved\n");
        repo.commitAll(u"base"_s);
        return repo;
    }

    static void expectFailure(const GitSnapshot& snapshot, const QString& error)
    {
        EXPECT_EQ(snapshot.error, error);
        EXPECT_TRUE(snapshot.lastUpdated.has_value());
        GitSnapshot rest = snapshot;
        rest.error.reset();
        rest.lastUpdated.reset();
        EXPECT_EQ(rest, GitSnapshot::empty());
    }

    static int loopCount(const GitMonitor& monitor)
    {
        return int(monitor.findChildren<QObject*>(u"gitMonitoringLoop"_s, Qt::FindDirectChildrenOnly).size());
    }

    static WorkspaceRecord workspaceRecord(const QString& path)
    {
        return {QUuid::createUuid(), QUuid::createUuid(), WorkspaceKind::mainCheckout(), fileUrl(path, true)};
    }

    static ObservedRepositoryRecord observedRecord(const QString& root)
    {
        return {QUuid::createUuid(), QUuid::createUuid(), fileUrl(root, true),
                QDateTime::currentDateTimeUtc(), false};
    }

    TempGitSandbox m_sandbox;
};

} // namespace

TEST_F(GitMonitorTest, ReadsBranchChangesWorktreesAndDiff)
{
    TempGitRepository repo = committedRepository(u"project"_s);
    repo.writeFile(u"a.txt"_s, "one\n2\nthree\n");          // modified, not staged
    repo.writeFile(u"b.txt"_s, "new\n");
    repo.git({u"add"_s, u"b.txt"_s});                       // staged
    repo.git({u"mv"_s, u"d.txt"_s, u"e.txt"_s});            // renamed
    repo.writeFile(u"untracked.txt"_s, "not in the diff\n"); // untracked

    const GitSnapshot snapshot = GitMonitor::readSnapshot(repo.path());
    EXPECT_FALSE(snapshot.error.has_value()) << snapshot.error->toStdString();
    EXPECT_TRUE(snapshot.lastUpdated.has_value());
    EXPECT_EQ(snapshot.repoRoot, repo.path());
    EXPECT_EQ(snapshot.repositoryName, u"project"_s);
    EXPECT_EQ(snapshot.worktreeName, u"project"_s);
    EXPECT_EQ(snapshot.branch, u"main"_s);
    EXPECT_EQ(snapshot.changedFiles,
              QList<QString>({u"a.txt"_s, u"b.txt"_s, u"d.txt -> e.txt"_s, u"untracked.txt"_s}));
    EXPECT_EQ(snapshot.dirtyFileCount, 4);
    EXPECT_EQ(snapshot.worktrees, QList<QString>({repo.path()}));

    QStringList diffedPaths;
    for (const DiffFile& file : DiffSummaryParser::parse(snapshot.diff).files)
        diffedPaths.append(file.path);
    EXPECT_EQ(diffedPaths, QStringList({u"a.txt"_s, u"b.txt"_s, u"e.txt"_s}));
}

TEST_F(GitMonitorTest, NamesAndBranchesOfUnusualCheckouts)
{
    // Without any commit the diff against HEAD fails and the unstaged diff stands in.
    TempGitRepository fresh = TempGitRepository::init(m_sandbox.path(u"fresh"_s));
    fresh.writeFile(u"f.txt"_s, "staged\n");
    fresh.git({u"add"_s, u"f.txt"_s});
    fresh.writeFile(u"f.txt"_s, "staged\nthen changed\n");
    const GitSnapshot freshSnapshot = GitMonitor::readSnapshot(fresh.path());
    EXPECT_FALSE(freshSnapshot.error.has_value());
    EXPECT_EQ(freshSnapshot.branch, u"main"_s);
    EXPECT_EQ(freshSnapshot.changedFiles, QList<QString>({u"f.txt"_s}));
    EXPECT_TRUE(freshSnapshot.diff.contains(u"+then changed"_s));

    TempGitRepository detached = committedRepository(u"detached"_s);
    detached.git({u"checkout"_s, u"-q"_s, u"--detach"_s});
    EXPECT_EQ(GitMonitor::readSnapshot(detached.path()).branch, u"(detached)"_s);

    // A linked worktree is named after the main checkout.
    TempGitRepository main = committedRepository(u"main-checkout"_s);
    main.git({u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"task"_s, m_sandbox.path(u"task-one"_s)});
    const GitSnapshot linked = GitMonitor::readSnapshot(m_sandbox.path(u"task-one"_s));
    EXPECT_EQ(linked.repositoryName, u"main-checkout"_s);
    EXPECT_EQ(linked.worktreeName, u"task-one"_s);
    EXPECT_EQ(linked.branch, u"task"_s);
    EXPECT_EQ(linked.worktrees, QList<QString>({main.path(), m_sandbox.path(u"task-one"_s)}));

    // A bare repository's worktree and a separate git directory keep the checkout's own name.
    const QString store = m_sandbox.path(u"store.git"_s);
    testGit(m_sandbox.root(), {u"clone"_s, u"-q"_s, u"--bare"_s, main.path(), store});
    testGit(store, {u"worktree"_s, u"add"_s, u"-q"_s, m_sandbox.path(u"from-bare"_s)});
    const GitSnapshot fromBare = GitMonitor::readSnapshot(m_sandbox.path(u"from-bare"_s));
    EXPECT_EQ(fromBare.repositoryName, u"from-bare"_s);
    EXPECT_EQ(fromBare.worktreeName, u"from-bare"_s);

    testGit(m_sandbox.root(), {u"init"_s, u"-q"_s, u"--separate-git-dir"_s,
                               m_sandbox.path(u"elsewhere.git"_s), m_sandbox.path(u"separate"_s)});
    const GitSnapshot separate = GitMonitor::readSnapshot(m_sandbox.path(u"separate"_s));
    EXPECT_FALSE(separate.error.has_value());
    EXPECT_EQ(separate.repositoryName, u"separate"_s);
}

TEST_F(GitMonitorTest, UserConfigurationDoesNotChangeTheReading)
{
    TempGitRepository repo = TempGitRepository::init(m_sandbox.path(u"configured"_s));
    repo.writeFile(u"café.txt"_s, "old\n");
    repo.commitAll();
    repo.writeFile(u"café.txt"_s, "new\n");
    QFile config(m_sandbox.home() + u"/.gitconfig"_s);
    ASSERT_TRUE(config.open(QIODevice::Append));
    config.write("[color]\n\tui = always\n[diff]\n\tnoprefix = true\n\tmnemonicPrefix = true\n"
                 "[core]\n\tquotePath = true\n");
    config.close();

    const GitSnapshot snapshot = GitMonitor::readSnapshot(repo.path());
    EXPECT_EQ(snapshot.changedFiles, QList<QString>({u"café.txt"_s}));
    EXPECT_FALSE(snapshot.diff.contains(u'\x1b'));
    EXPECT_TRUE(snapshot.diff.startsWith(u"diff --git a/café.txt b/café.txt\n"_s))
        << snapshot.diff.toStdString();
    const DiffSummary summary = DiffSummaryParser::parse(snapshot.diff);
    ASSERT_EQ(summary.files.size(), 1);
    EXPECT_EQ(summary.files[0].path, u"café.txt"_s);
    EXPECT_EQ(summary.files[0].additions, 1);
    EXPECT_EQ(summary.files[0].deletions, 1);
}

TEST_F(GitMonitorTest, ReadsWithoutOptionalLocksOrQuotedPaths)
{
    // A git that records how it was called, then does the real work.
    TempGitRepository repo = committedRepository(u"locks"_s);
    const QString wrapper = m_sandbox.path(u"git-wrapper"_s);
    const QString log = m_sandbox.path(u"git-calls"_s);
    QFile script(wrapper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$GIT_OPTIONAL_LOCKS $*\" >> '" + log.toUtf8() +
                 "'\nexec /usr/bin/git \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScopedGitExecutable scoped(wrapper);

    EXPECT_FALSE(GitMonitor::readSnapshot(repo.path()).error.has_value());
    QFile calls(log);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(calls.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(u"0 -C "_s + repo.path() + u" -c core.quotePath=false "_s))
            << line.toStdString();
    }
    const QString diff = u"diff --no-ext-diff --no-color --src-prefix=a/ --dst-prefix=b/ --unified=3 HEAD"_s;
    EXPECT_TRUE(lines[5].contains(diff)) << lines[5].toStdString();
}

TEST_F(GitMonitorTest, DiffFileIsRemovedAndThePipeStandsIn)
{
    TempGitRepository repo = committedRepository(u"private"_s);
    repo.writeFile(u"a.txt"_s, "changed\n");
    const QString temporary = m_sandbox.path(u"runtime"_s);
    QDir().mkpath(temporary);
    AppPaths::setTemporaryOverride(temporary);
    GitSnapshot throughFile = GitMonitor::readSnapshot(repo.path());
    EXPECT_TRUE(QDir(temporary).isEmpty());

    AppPaths::setTemporaryOverride(m_sandbox.path(u"missing"_s));
    GitSnapshot throughPipe = GitMonitor::readSnapshot(repo.path());
    AppPaths::clearOverrides();

    EXPECT_TRUE(throughFile.diff.contains(u"+changed"_s));
    throughFile.lastUpdated.reset();
    throughPipe.lastUpdated.reset();
    EXPECT_EQ(throughFile, throughPipe);
}

TEST_F(GitMonitorTest, FailuresGiveTheEmptySnapshotWithTheirText)
{
    const QString gone = m_sandbox.path(u"gone"_s);
    expectFailure(GitMonitor::readSnapshot(gone), u"Workspace path no longer exists: "_s + gone);
    QFile file(m_sandbox.path(u"plain-file"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    expectFailure(GitMonitor::readSnapshot(file.fileName()),
                  u"Workspace path no longer exists: "_s + file.fileName());

    QDir().mkpath(m_sandbox.path(u"outside"_s));
    const GitSnapshot outside = GitMonitor::readSnapshot(m_sandbox.path(u"outside"_s));
    expectFailure(outside, u"fatal: not a git repository (or any of the parent directories): .git"_s);

    // A git that fails silently leaves an empty text; one that prints bytes that are not UTF-8
    // gives its exit status; one that cannot start gives the system's text.
    const QString fake = m_sandbox.path(u"fake-git"_s);
    auto writeFake = [&](const QByteArray& body) {
        QFile script(fake);
        script.open(QIODevice::WriteOnly | QIODevice::Truncate);
        script.write("#!/bin/sh\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    ScopedGitExecutable scoped(fake);
    writeFake("exit 1");
    expectFailure(GitMonitor::readSnapshot(m_sandbox.root()), QString());
    writeFake("printf '\\377\\376' >&2; exit 7");
    expectFailure(GitMonitor::readSnapshot(m_sandbox.root()), u"git exited with 7"_s);
    QFile::remove(fake);
    const GitSnapshot unstartable = GitMonitor::readSnapshot(m_sandbox.root());
    ASSERT_TRUE(unstartable.error.has_value());
    EXPECT_FALSE(unstartable.error->isEmpty());
}

TEST_F(GitMonitorTest, LoopsReadUntilTheirRuntimeIsGoneOrHidden)
{
    TempGitRepository repo = committedRepository(u"looped"_s);
    GitMonitor monitor(30ms);

    auto workspace = std::make_unique<WorkspaceRuntime>(workspaceRecord(repo.path()));
    QSignalSpy workspaceReads(workspace.get(), &WorkspaceRuntime::gitChanged);
    monitor.startMonitoring(workspace.get());
    ObservedRepositoryRuntime observed(observedRecord(repo.path()));
    QSignalSpy observedReads(&observed, &ObservedRepositoryRuntime::gitChanged);
    monitor.startMonitoring(&observed);
    EXPECT_EQ(loopCount(monitor), 2);

    // Each loop reads at once and again after its period.
    QTRY_VERIFY_WITH_TIMEOUT(workspaceReads.count() >= 2 && observedReads.count() >= 2, 10000);
    EXPECT_EQ(workspace->git().branch, u"main"_s);

    workspace.reset();
    ObservedRepositoryRecord hidden = observed.record();
    hidden.isHidden = true;
    observed.setRecord(hidden);
    QTRY_COMPARE_WITH_TIMEOUT(loopCount(monitor), 0, 10000);
    // At most the reading that was under way when it was hidden still lands.
    const qsizetype readsAtEnd = observedReads.count();
    QTest::qWait(200);
    EXPECT_EQ(observedReads.count(), readsAtEnd);
}

TEST_F(GitMonitorTest, RefreshesStoreOnceAndNeverTouchADroppedRuntime)
{
    TempGitRepository repo = committedRepository(u"refreshed"_s);
    GitMonitor monitor;
    WorkspaceRuntime workspace(workspaceRecord(repo.path()));
    QSignalSpy workspaceReads(&workspace, &WorkspaceRuntime::gitChanged);

    monitor.refresh(&workspace);
    EXPECT_EQ(workspaceReads.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(workspaceReads.count(), 1, 10000);
    EXPECT_EQ(loopCount(monitor), 0);

    // refreshNow continues only after the snapshot is stored.
    ObservedRepositoryRuntime observed(observedRecord(repo.path()));
    bool done = false;
    monitor.refreshNow(&observed, [&] {
        done = true;
        EXPECT_EQ(observed.git().repoRoot, repo.path());
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);

    auto dropped = std::make_unique<ObservedRepositoryRuntime>(observedRecord(repo.path()));
    bool droppedDone = false;
    monitor.refreshNow(dropped.get(), [&] { droppedDone = true; });
    monitor.refresh(dropped.get());
    QCoreApplication::processEvents();
    dropped.reset();
    QTRY_VERIFY_WITH_TIMEOUT(droppedDone, 10000);
}
