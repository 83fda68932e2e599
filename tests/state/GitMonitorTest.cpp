/*
 * Exercises GitMonitor against real temporary repositories. The static readSnapshot must report
 * branch, changed files, worktrees and diff correctly for ordinary and unusual checkouts, under
 * hostile user git configuration, for large diffs under a file size limit, and for several
 * failures. The monitoring loops, refresh and refreshNow must then store snapshots into
 * WorkspaceRuntime and ObservedRepositoryRuntime objects. A fixture owns a temporary sandbox and
 * builds committed repositories and runtime records inside it. Diffs are checked by parsing them
 * with DiffSummaryParser and comparing per-file counts against git's own numstat output.
 */
#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "services/git/DiffSummaryParser.h"
#include "state/GitMonitor.h"
#include "state/ObservedRepositoryRuntime.h"
#include "state/WorkspaceRuntime.h"
#include "support/StoreTestSupport.h"
#include "support/TempGitRepository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace kestrum;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The sandbox is a member, so it is destroyed after every repository created as a local in a test
// body.
class GitMonitorTest : public ::testing::Test {
protected:
    // Builds a repository whose one commit holds a.txt with three lines and d.txt, so HEAD exists
    // and tests can modify, stage or rename against it.
    TempGitRepository committedRepository(const QString& name)
    {
        TempGitRepository repo = TempGitRepository::init(m_sandbox.path(name));
        repo.writeFile(u"a.txt"_s, "one\ntwo\nthree\n");
        repo.writeFile(u"d.txt"_s, "moved\n");
        repo.commitAll(u"base"_s);
        return repo;
    }

    // Checks the failure shape: the given error text, a timestamp, and every other field equal to
    // GitSnapshot::empty(). It does this by clearing error and lastUpdated on a copy and comparing
    // the copy.
    static void expectFailure(const GitSnapshot& snapshot, const QString& error)
    {
        EXPECT_EQ(snapshot.error, error);
        EXPECT_TRUE(snapshot.lastUpdated.has_value());
        GitSnapshot rest = snapshot;
        rest.error.reset();
        rest.lastUpdated.reset();
        EXPECT_EQ(rest, GitSnapshot::empty());
    }

    // Counts only direct children named gitMonitoringLoop, which is how these tests see how many
    // loops are alive.
    static int loopCount(const GitMonitor& monitor)
    {
        return int(monitor.findChildren<QObject*>(u"gitMonitoringLoop"_s, Qt::FindDirectChildrenOnly).size());
    }

    // Builds a main-checkout record at path with two newly generated UUIDs, so each call gives a
    // distinct record.
    static WorkspaceRecord workspaceRecord(const QString& path)
    {
        return {QUuid::createUuid(), QUuid::createUuid(), WorkspaceKind::mainCheckout(), fileUrl(path, true)};
    }

    // Builds an observed record rooted at root, stamped with the current UTC time and with false
    // as its last field.
    static ObservedRepositoryRecord observedRecord(const QString& root)
    {
        return {QUuid::createUuid(), QUuid::createUuid(), fileUrl(root, true),
                QDateTime::currentDateTimeUtc(), false};
    }

    // Also supplies home(), whose .gitconfig the configuration tests rewrite and restore.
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
    // A rename shows as "old -> new". The untracked file is listed here even though the diff
    // leaves it out.
    EXPECT_EQ(snapshot.changedFiles,
              QList<QString>({u"a.txt"_s, u"b.txt"_s, u"d.txt -> e.txt"_s, u"untracked.txt"_s}));
    // The rename counts as one entry, so four entries come from five paths.
    EXPECT_EQ(snapshot.dirtyFileCount, 4);
    EXPECT_EQ(snapshot.worktrees, QList<QString>({repo.path()}));

    QStringList diffedPaths;
    for (const DiffFile& file : DiffSummaryParser::parse(snapshot.diff).files)
        diffedPaths.append(file.path);
    // The diff names the rename by its new path, e.txt, and holds only tracked changes, so
    // untracked.txt is missing.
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
    // The unborn branch is still reported by name even though HEAD points at no commit.
    EXPECT_EQ(freshSnapshot.branch, u"main"_s);
    EXPECT_EQ(freshSnapshot.changedFiles, QList<QString>({u"f.txt"_s}));
    // The line changed after staging shows in the diff, so the reading fell back as the comment
    // above says.
    EXPECT_TRUE(freshSnapshot.diff.contains(u"+then changed"_s));

    TempGitRepository detached = committedRepository(u"detached"_s);
    detached.git({u"checkout"_s, u"-q"_s, u"--detach"_s});
    // A detached HEAD gives the fixed text (detached) in place of a branch name.
    EXPECT_EQ(GitMonitor::readSnapshot(detached.path()).branch, u"(detached)"_s);

    // A linked worktree is named after the main checkout.
    TempGitRepository main = committedRepository(u"main-checkout"_s);
    main.git({u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"task"_s, m_sandbox.path(u"task-one"_s)});
    const GitSnapshot linked = GitMonitor::readSnapshot(m_sandbox.path(u"task-one"_s));
    EXPECT_EQ(linked.repositoryName, u"main-checkout"_s);
    EXPECT_EQ(linked.worktreeName, u"task-one"_s);
    EXPECT_EQ(linked.branch, u"task"_s);
    // The main checkout comes first in the list, then the linked worktree.
    EXPECT_EQ(linked.worktrees, QList<QString>({main.path(), m_sandbox.path(u"task-one"_s)}));

    // A bare repository's worktree and a separate git directory keep the checkout's own name.
    const QString store = m_sandbox.path(u"store.git"_s);
    testGit(m_sandbox.root(), {u"clone"_s, u"-q"_s, u"--bare"_s, main.path(), store});
    testGit(store, {u"worktree"_s, u"add"_s, u"-q"_s, m_sandbox.path(u"from-bare"_s)});
    const GitSnapshot fromBare = GitMonitor::readSnapshot(m_sandbox.path(u"from-bare"_s));
    // The worktree of a bare clone takes its own folder name, not that of store.git.
    EXPECT_EQ(fromBare.repositoryName, u"from-bare"_s);
    EXPECT_EQ(fromBare.worktreeName, u"from-bare"_s);

    testGit(m_sandbox.root(), {u"init"_s, u"-q"_s, u"--separate-git-dir"_s,
                               m_sandbox.path(u"elsewhere.git"_s), m_sandbox.path(u"separate"_s)});
    const GitSnapshot separate = GitMonitor::readSnapshot(m_sandbox.path(u"separate"_s));
    // A work tree whose git directory lies elsewhere still reads without error and is named after
    // the work tree folder.
    EXPECT_FALSE(separate.error.has_value());
    EXPECT_EQ(separate.repositoryName, u"separate"_s);
}

namespace {

// One file of a diff as counted by the parser or by git's own numstat.
struct FileCount {
    QString path;
    int additions = 0;
    int deletions = 0;
    // Defaulted equality lets whole sorted lists be compared with EXPECT_EQ.
    bool operator==(const FileCount&) const = default;
};

// gtest finds PrintTo by argument-dependent lookup and uses it to show a failing FileCount as
// "path +additions -deletions".
void PrintTo(const FileCount& file, std::ostream* os)
{
    *os << file.path.toStdString() << " +" << file.additions << " -" << file.deletions;
}

// Sorts by path so the order matches numstatCounts, whatever order the diff lists files in.
QList<FileCount> parsedCounts(const QString& diff)
{
    QList<FileCount> counts;
    for (const DiffFile& file : DiffSummaryParser::parse(diff).files)
        counts.append({file.path, int(file.additions), int(file.deletions)});
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return counts;
}

// git diff --numstat -z HEAD: "added\tdeleted\tpath\0", or for a rename "added\tdeleted\t\0old\0new\0".
QList<FileCount> numstatCounts(const QString& repo)
{
    // -M turns on rename detection explicitly, and the trailing -- keeps HEAD from being read as a
    // path, which matters once a file named HEAD exists.
    const TestGitOutput output =
        runTestGit(repo, {u"diff"_s, u"--numstat"_s, u"-z"_s, u"-M"_s, u"HEAD"_s, u"--"_s});
    // Reports a failed git run but still parses whatever came back.
    EXPECT_EQ(output.exitCode, 0);
    // Splitting on NUL gives one field per normal entry, "a\td\tpath". A rename gives "a\td\t"
    // followed by two name fields.
    const QStringList fields = QString::fromUtf8(output.standardOutput).split(u'\0');
    QList<FileCount> counts;
    // The check i + 1 < size skips the empty field left after the final NUL.
    for (qsizetype i = 0; i + 1 < fields.size(); ++i) {
        const QStringList numbers = fields[i].split(u'\t');
        if (numbers.size() != 3)
            continue;
        QString path = numbers[2];
        // An empty path marks a rename. The new name sits two fields on, and both name fields are
        // skipped: for "1\t1\t", "old.txt", "new.txt" the count is filed under new.txt.
        if (path.isEmpty()) {
            path = fields.value(i + 2);
            i += 2;
        }
        // numstat prints "-" for binary files, and toInt turns that into 0.
        counts.append({path, numbers[0].toInt(), numbers[1].toInt()});
    }
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return counts;
}

// ASSERT_TRUE in a void helper returns only from the helper, so a failed open skips the write and
// the test carries on with the failure recorded.
void writeText(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Returns empty bytes when the file cannot be opened, for example a .gitconfig that does not exist
// yet.
QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(GitMonitorTest, UserConfigurationDoesNotChangeTheReading)
{
    // Modified, renamed, copied (from a modified file) and non-ASCII files, and a submodule moved on.
    const TempGitRepository inner = committedRepository(u"inner"_s);
    TempGitRepository repo = TempGitRepository::init(m_sandbox.path(u"configured"_s));
    repo.writeFile(u"a.txt"_s, "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n");
    repo.writeFile(u"café.txt"_s, "old\n");
    repo.writeFile(u"old.txt"_s, "a file that moves\nwith a few lines\nof text\n");
    repo.writeFile(u"base.txt"_s, "original line one\noriginal line two\noriginal line three\n");
    // protocol.file.allow=always lets git add a submodule from a local path.
    repo.git({u"-c"_s, u"protocol.file.allow=always"_s, u"submodule"_s, u"add"_s, u"-q"_s, inner.path(),
              u"sub"_s});
    repo.commitAll(u"base"_s);
    repo.writeFile(u"a.txt"_s, "one\n2\nthree\nfour\nfive\nsix\nseven\n8\n");
    repo.writeFile(u"café.txt"_s, "new\n");
    repo.git({u"mv"_s, u"old.txt"_s, u"new.txt"_s});
    // copy.txt starts identical to base.txt, which then changes, so copy detection could report
    // copy.txt as a copy of base.txt.
    repo.writeFile(u"copy.txt"_s, readText(repo.path() + u"/base.txt"_s));
    repo.git({u"add"_s, u"copy.txt"_s});
    repo.writeFile(u"base.txt"_s, "original line one\nchanged line two\noriginal line three\n");
    // A commit inside the submodule moves its HEAD off the recorded commit, which shows as a
    // change to sub in the parent.
    TempGitRepository::at(repo.path() + u"/sub"_s).commitFile(u"inner.txt"_s, "inside\n", u"moved on"_s);

    const QList<FileCount> expected = numstatCounts(repo.path());
    // Six entries: a.txt, café.txt, the rename, copy.txt, base.txt and sub.
    ASSERT_EQ(expected.size(), 6);
    // plain is read under the sandbox's starting configuration. Each setting below must reproduce
    // its changed files and its diff exactly.
    const GitSnapshot plain = GitMonitor::readSnapshot(repo.path());
    ASSERT_FALSE(plain.error.has_value()) << plain.error->toStdString();

    const QString externalDiff = m_sandbox.path(u"external-diff"_s);
    // An external diff tool that prints text that is not a diff, so any use of it would break
    // parsing.
    writeText(externalDiff, "#!/bin/sh\necho 'not a diff'\n");
    QFile::setPermissions(externalDiff, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString attributes = m_sandbox.path(u"attributes"_s);
    // Routes every .txt file through the "twice" driver, whose textconv, sed p, doubles each line
    // and so would double the counts.
    writeText(attributes, "*.txt diff=twice\n");

    const QString userConfig = m_sandbox.home() + u"/.gitconfig"_s;
    // The original user config is kept, put in front of each setting, and written back at the end.
    const QByteArray identity = readText(userConfig);
    const std::pair<const char*, QByteArray> settings[] = {
        {"colour", "[color]\n\tui = always\n\tdiff = always\n"},
        {"no prefixes", "[diff]\n\tnoprefix = true\n"},
        {"mnemonic prefixes", "[diff]\n\tmnemonicPrefix = true\n"},
        {"quoted paths", "[core]\n\tquotePath = true\n"},
        {"submodule log", "[diff]\n\tsubmodule = log\n"},
        {"submodule diff", "[diff]\n\tsubmodule = diff\n"},
        {"external diff", "[diff]\n\texternal = " + externalDiff.toUtf8() + "\n"},
        {"text conversion",
         "[core]\n\tattributesFile = " + attributes.toUtf8() + "\n[diff \"twice\"]\n\ttextconv = sed p\n"},
        {"no renames", "[diff]\n\trenames = false\n"},
        {"copies", "[diff]\n\trenames = copies\n"},
        {"context", "[diff]\n\tcontext = 10\n"},
    };
    // Each setting is tried alone on top of identity and replaces the one before it.
    for (const auto& [name, setting] : settings) {
        SCOPED_TRACE(name);
        writeText(userConfig, identity + setting);
        const GitSnapshot snapshot = GitMonitor::readSnapshot(repo.path());
        ASSERT_FALSE(snapshot.error.has_value()) << snapshot.error->toStdString();
        EXPECT_EQ(parsedCounts(snapshot.diff), expected) << snapshot.diff.toStdString();
        EXPECT_EQ(snapshot.changedFiles, plain.changedFiles);
        // Beyond equal counts, the text must be byte-identical to plain, which rules out changed
        // prefixes, extra context or other submodule forms.
        EXPECT_EQ(snapshot.diff, plain.diff);
        // An escape character would mean colour codes got into the diff.
        EXPECT_FALSE(snapshot.diff.contains(u'\x1b'));
    }
    writeText(userConfig, identity);
}

TEST_F(GitMonitorTest, UntrackedFilesCountWhateverTheConfigurationHides)
{
    TempGitRepository repo = committedRepository(u"hidden"_s);
    repo.writeFile(u"f"_s, "the user's new work\n");
    const QString userConfig = m_sandbox.home() + u"/.gitconfig"_s;
    const QByteArray identity = readText(userConfig);
    // Hides untracked files once through the user config and once through the repository config.
    const std::pair<const char*, std::function<void()>> places[] = {
        {"user", [&] { writeText(userConfig, identity + "[status]\n\tshowUntrackedFiles = no\n"); }},
        {"repository", [&] { repo.git({u"config"_s, u"status.showUntrackedFiles"_s, u"no"_s}); }},
    };
    for (const auto& [place, hide] : places) {
        SCOPED_TRACE(place);
        hide();
        // Confirms that git status itself now hides f, so finding f in the snapshot shows the
        // reading ignores the setting.
        ASSERT_EQ(testGit(repo.path(), {u"status"_s, u"--porcelain"_s}), QString());
        const GitSnapshot snapshot = GitMonitor::readSnapshot(repo.path());
        EXPECT_EQ(snapshot.changedFiles, QList<QString>({u"f"_s}));
        EXPECT_EQ(snapshot.dirtyFileCount, 1);
        writeText(userConfig, identity);
        // Both places are reset before the next round. The result of the unset is ignored because
        // in the first round the key was never set.
        runTestGit(repo.path(), {u"config"_s, u"--unset"_s, u"status.showUntrackedFiles"_s});
    }
}

TEST_F(GitMonitorTest, ATrackedFileNamedHeadKeepsTheStagedChanges)
{
    TempGitRepository repo = committedRepository(u"head-file"_s);
    // A tracked file named exactly like the revision HEAD, which a command that mixes paths and
    // revisions could confuse.
    repo.commitFile(u"HEAD"_s, "a file named like the revision\n");
    repo.writeFile(u"a.txt"_s, "one\n2\nthree\n");
    repo.git({u"add"_s, u"a.txt"_s});
    // The file HEAD changes without being staged while a.txt is staged, so both kinds of change
    // have to appear against the revision.
    repo.writeFile(u"HEAD"_s, "changed, not staged\n");

    const GitSnapshot snapshot = GitMonitor::readSnapshot(repo.path());
    ASSERT_FALSE(snapshot.error.has_value()) << snapshot.error->toStdString();
    EXPECT_EQ(parsedCounts(snapshot.diff), numstatCounts(repo.path())) << snapshot.diff.toStdString();
    // Each file has one line replaced, giving +1 -1 for each.
    EXPECT_EQ(parsedCounts(snapshot.diff),
              QList<FileCount>({{u"HEAD"_s, 1, 1}, {u"a.txt"_s, 1, 1}}));
}

TEST_F(GitMonitorTest, FolderNamesKeepTheirSpaces)
{
    // The trailing space in "main " and the spaces around " task " must survive in every name and
    // path, so nothing may be trimmed.
    TempGitRepository main = committedRepository(u"main "_s);
    const QString task = m_sandbox.path(u" task "_s);
    main.git({u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"task"_s, task});

    const GitSnapshot mainSnapshot = GitMonitor::readSnapshot(main.path());
    ASSERT_FALSE(mainSnapshot.error.has_value()) << mainSnapshot.error->toStdString();
    EXPECT_EQ(mainSnapshot.repoRoot, main.path());
    EXPECT_EQ(mainSnapshot.repositoryName, u"main "_s);
    EXPECT_EQ(mainSnapshot.worktreeName, u"main "_s);
    EXPECT_EQ(mainSnapshot.worktrees, QList<QString>({main.path(), task}));

    const GitSnapshot taskSnapshot = GitMonitor::readSnapshot(task);
    EXPECT_EQ(taskSnapshot.repoRoot, task);
    EXPECT_EQ(taskSnapshot.repositoryName, u"main "_s);
    // The worktree keeps its own folder name while the repository takes the main checkout's name.
    EXPECT_EQ(taskSnapshot.worktreeName, u" task "_s);
    EXPECT_EQ(taskSnapshot.branch, u"task"_s);

    // A bare repository whose name ends in a space still names the worktree after its own folder.
    const QString store = m_sandbox.path(u"store "_s);
    testGit(m_sandbox.root(), {u"clone"_s, u"-q"_s, u"--bare"_s, main.path(), store});
    testGit(store,
            {u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"bare-task"_s, m_sandbox.path(u"from-bare "_s)});
    const GitSnapshot fromBare = GitMonitor::readSnapshot(m_sandbox.path(u"from-bare "_s));
    EXPECT_EQ(fromBare.repoRoot, m_sandbox.path(u"from-bare "_s));
    EXPECT_EQ(fromBare.repositoryName, u"from-bare "_s);
}

TEST_F(GitMonitorTest, ReadsWithoutOptionalLocksOrQuotedPaths)
{
    // A git that records how it was called, then does the real work.
    TempGitRepository repo = committedRepository(u"locks"_s);
    const QString wrapper = m_sandbox.path(u"git-wrapper"_s);
    const QString log = m_sandbox.path(u"git-calls"_s);
    QFile script(wrapper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script appends GIT_OPTIONAL_LOCKS and all arguments as one line per call, then runs
    // /usr/bin/git with the same arguments.
    script.write("#!/bin/sh\necho \"$GIT_OPTIONAL_LOCKS $*\" >> '" + log.toUtf8() +
                 "'\nexec /usr/bin/git \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // For this scope the monitor runs the wrapper in place of git.
    ScopedGitExecutable scoped(wrapper);

    EXPECT_FALSE(GitMonitor::readSnapshot(repo.path()).error.has_value());
    QFile calls(log);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(calls.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // A full reading makes six git calls. The fourth is status and the sixth is the diff.
    ASSERT_EQ(lines.size(), 6);
    for (const QString& line : lines) {
        // Every call runs with GIT_OPTIONAL_LOCKS=0, -C on the repository and
        // core.quotePath=false, so it takes no optional locks and gets paths back unquoted.
        EXPECT_TRUE(line.startsWith(u"0 -C "_s + repo.path() + u" -c core.quotePath=false "_s))
            << line.toStdString();
    }
    EXPECT_TRUE(lines[3].endsWith(u" status --porcelain --untracked-files=normal --find-renames"_s))
        << lines[3].toStdString();
    // Each option fixes something user config could change: external tool, colour, prefixes,
    // context, submodule format, textconv and rename detection.
    const QString diff = u" diff --no-ext-diff --no-color --src-prefix=a/ --dst-prefix=b/ --unified=3 "
                         u"--submodule=short --no-textconv --find-renames HEAD --"_s;
    EXPECT_TRUE(lines[5].endsWith(diff)) << lines[5].toStdString();
}

TEST_F(GitMonitorTest, TheWholeDiffArrivesWhateverTheFileSystemAllows)
{
    // A diff of about 3 MB, read while no file may grow beyond 64 KiB (a full or small folder).
    TempGitRepository repo = committedRepository(u"large"_s);
    QByteArray before;
    QByteArray after;
    // Every one of the 60000 lines changes, so the diff holds 60000 removals and 60000 additions.
    for (int line = 0; line < 60000; ++line) {
        before += "line " + QByteArray::number(line) + " as it was\n";
        after += "line " + QByteArray::number(line) + " as it is now\n";
    }
    repo.commitFile(u"big.txt"_s, before);
    repo.writeFile(u"big.txt"_s, after);
    const QString runtime = m_sandbox.path(u"runtime"_s);
    QDir().mkpath(runtime);
    // Temporary files made during the reading go under runtime, so the last check can see that
    // none were left behind.
    AppPaths::setTemporaryOverride(runtime);

    GitSnapshot snapshot;
    {
        // The limit holds only inside this block, so the comparison diff below runs without it.
        test::FileSizeLimit limit(64 * 1024);
        snapshot = GitMonitor::readSnapshot(repo.path());
    }
    AppPaths::clearOverrides();
    ASSERT_FALSE(snapshot.error.has_value()) << snapshot.error->toStdString();
    const QByteArray whole = runTestGit(repo.path(), {u"diff"_s, u"HEAD"_s}).standardOutput;
    const QByteArray read = snapshot.diff.toUtf8();
    // Compared as raw bytes so that a short read reports both sizes.
    EXPECT_TRUE(read == whole) << "read " << read.size() << " of " << whole.size() << " bytes";
    EXPECT_EQ(parsedCounts(snapshot.diff), QList<FileCount>({{u"big.txt"_s, 60000, 60000}}));
    // An empty runtime folder shows that temporary files were removed after the reading.
    EXPECT_TRUE(QDir(runtime).isEmpty());
}

TEST_F(GitMonitorTest, FailuresGiveTheEmptySnapshotWithTheirText)
{
    const QString gone = m_sandbox.path(u"gone"_s);
    // A missing path and a path that is a plain file give the same message.
    expectFailure(GitMonitor::readSnapshot(gone), u"Workspace path no longer exists: "_s + gone);
    QFile file(m_sandbox.path(u"plain-file"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    expectFailure(GitMonitor::readSnapshot(file.fileName()),
                  u"Workspace path no longer exists: "_s + file.fileName());

    QDir().mkpath(m_sandbox.path(u"outside"_s));
    const GitSnapshot outside = GitMonitor::readSnapshot(m_sandbox.path(u"outside"_s));
    // git's own error text is passed through unchanged.
    expectFailure(outside, u"fatal: not a git repository (or any of the parent directories): .git"_s);

    // A git that fails silently leaves an empty text; one that prints bytes that are not UTF-8
    // gives its exit status; one that cannot start gives the system's text.
    const QString fake = m_sandbox.path(u"fake-git"_s);
    // Rewrites the fake git in place, so the scoped executable keeps pointing at the same path.
    auto writeFake = [&](const QByteArray& body) {
        QFile script(fake);
        script.open(QIODevice::WriteOnly | QIODevice::Truncate);
        script.write("#!/bin/sh\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    ScopedGitExecutable scoped(fake);
    writeFake("exit 1");
    // exit 1 with no output leaves the error present but empty.
    expectFailure(GitMonitor::readSnapshot(m_sandbox.root()), QString());
    writeFake("printf '\\377\\376' >&2; exit 7");
    // Error output that is not valid UTF-8 is replaced by a message with the exit status.
    expectFailure(GitMonitor::readSnapshot(m_sandbox.root()), u"git exited with 7"_s);
    // With the script gone git cannot start. Only a non-empty error is required, since its text
    // comes from the system.
    QFile::remove(fake);
    const GitSnapshot unstartable = GitMonitor::readSnapshot(m_sandbox.root());
    ASSERT_TRUE(unstartable.error.has_value());
    EXPECT_FALSE(unstartable.error->isEmpty());
}

TEST_F(GitMonitorTest, LoopsReadUntilTheirRuntimeIsGoneOrHidden)
{
    TempGitRepository repo = committedRepository(u"looped"_s);
    // A 30 ms period makes each loop read twice quickly.
    GitMonitor monitor(30ms);

    auto workspace = std::make_unique<WorkspaceRuntime>(workspaceRecord(repo.path()));
    QSignalSpy workspaceReads(workspace.get(), &WorkspaceRuntime::gitChanged);
    monitor.startMonitoring(workspace.get());
    ObservedRepositoryRuntime observed(observedRecord(repo.path()));
    QSignalSpy observedReads(&observed, &ObservedRepositoryRuntime::gitChanged);
    monitor.startMonitoring(&observed);
    // One loop for each runtime that was started.
    EXPECT_EQ(loopCount(monitor), 2);

    // Each loop reads at once and again after its period.
    QTRY_VERIFY_WITH_TIMEOUT(workspaceReads.count() >= 2 && observedReads.count() >= 2, 10000);
    EXPECT_EQ(workspace->git().branch, u"main"_s);

    // Destroying the workspace must end its loop, and hiding the observed repository must end the
    // other, so the count falls to zero.
    workspace.reset();
    ObservedRepositoryRecord hidden = observed.record();
    hidden.isHidden = true;
    observed.setRecord(hidden);
    QTRY_COMPARE_WITH_TIMEOUT(loopCount(monitor), 0, 10000);
    // At most the reading that was under way when it was hidden still lands.
    const qsizetype readsAtEnd = observedReads.count();
    QTest::qWait(200);
    // No reading lands after the wait, so hiding the repository stopped the loop from starting new
    // readings.
    EXPECT_EQ(observedReads.count(), readsAtEnd);
}

TEST_F(GitMonitorTest, RefreshesStoreOnceAndNeverTouchADroppedRuntime)
{
    TempGitRepository repo = committedRepository(u"refreshed"_s);
    GitMonitor monitor;
    WorkspaceRuntime workspace(workspaceRecord(repo.path()));
    QSignalSpy workspaceReads(&workspace, &WorkspaceRuntime::gitChanged);

    monitor.refresh(&workspace);
    // refresh does not read on the calling thread, so nothing has arrived when it returns.
    EXPECT_EQ(workspaceReads.count(), 0);
    // Exactly one reading arrives, and refresh starts no loop.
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
    // One pass of the event loop lets the queued requests start before the runtime is destroyed.
    QCoreApplication::processEvents();
    dropped.reset();
    // The refreshNow callback must still run after its runtime is gone, without the reading being
    // written into the destroyed object.
    QTRY_VERIFY_WITH_TIMEOUT(droppedDone, 10000);
}
