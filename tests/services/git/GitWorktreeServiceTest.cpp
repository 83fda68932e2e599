/*
 * Tests GitWorktreeService against real git repositories built in a temporary sandbox. They cover
 * the pure naming rules (task slugs and branch prefixes), where the managed root lives, and the
 * full create and remove cycle of task worktrees. The fixture gives each test a repository "app"
 * whose main holds two commits, with tag v1 on the first, and a service rooted at
 * support/Worktrees in the same sandbox. Creation tests check which folder each repository is
 * given, the marker file that claims it, and that refused, failed or stopped creations leave no
 * folder, branch or worktree registration behind. Removal tests check that uncommitted or
 * untracked work blocks removal and that git's output never reaches this process's stdout.
 */
#include "services/git/GitWorktreeService.h"

#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "services/git/GitRunner.h"
#include "support/BytesRead.h"
#include "support/FileModesApply.h"
#include "support/LiveProcessGroup.h"
#include "support/StoreTestSupport.h"
#include "support/TempGitRepository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QTest>

#include <cstdio>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrum;

namespace {

// Fixed ids, because their first eight hex digits show up in folder names: secondId leads to
// "app-e5f6a7b8" and thirdId to "app-0c0d0e0f" in the allocation tests.
const QUuid firstId = QUuid::fromString(u"A1B2C3D4-0000-4000-8000-000000000001");
const QUuid secondId = QUuid::fromString(u"E5F6A7B8-0000-4000-8000-000000000002");
const QUuid thirdId = QUuid::fromString(u"0C0D0E0F-0000-4000-8000-000000000003");

// Returns an empty string when the file cannot be opened, so a missing marker fails the comparison
// instead of throwing.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs the call and hands back the GitWorktreeServiceError it threw, or nullopt when it returned
// normally; any other exception type propagates and fails the test on its own.
template <typename Call> std::optional<GitWorktreeServiceError> errorOf(Call&& call)
{
    try {
        call();
    } catch (const GitWorktreeServiceError& error) {
        return error;
    }
    return std::nullopt;
}

// Matches an optional error on both its kind and its exact description; the description is printed
// so a mismatch shows the text that was actually produced.
MATCHER_P2(IsServiceError, kind, description, "")
{
    if (!arg) {
        *result_listener << "no error was thrown";
        return false;
    }
    *result_listener << "description: " << arg->description().toStdString();
    return arg->kind() == kind && arg->description() == description;
}

using Kind = GitWorktreeServiceError::Kind;

// A sandbox with a repository "app" (one commit on main, tag v1) and a service rooted in it.
class GitWorktreeServiceTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so sandbox exists before repo and service use its
    // paths. The tag goes on the first commit before the second is made, so v1 and initialCommit
    // stay one commit behind main and HEAD, which resolve to secondCommit.
    GitWorktreeServiceTest()
        : repo(TempGitRepository::init(sandbox.path(QStringLiteral("code/app")))),
          service(fileUrl(sandbox.path(QStringLiteral("support/Worktrees")), true))
    {
        initialCommit = repo.commitFile(QStringLiteral("README.md"), "hello\n", QStringLiteral("first"));
        repo.git({QStringLiteral("tag"), QStringLiteral("v1")});
        secondCommit =
            repo.commitFile(QStringLiteral("README.md"), "hello again\n", QStringLiteral("second"));
    }

    // The same path the service was constructed with, so expected worktree paths can be built from
    // it.
    QString root() const { return sandbox.path(QStringLiteral("support/Worktrees")); }

    // Defaults to base "main" and prefix "me", which makes the branch of a task named "Cleanup"
    // come out as "me/cleanup".
    ManagedWorktree create(const TempGitRepository& repository, const QUuid& id, const QString& name,
                           const QString& base = QStringLiteral("main"),
                           const QString& prefix = QStringLiteral("me"))
    {
        return service.createTask(repository.url(), id, name, base, prefix);
    }

    // Must stay declared before repo and service, whose initializers call sandbox.path.
    TempGitSandbox sandbox;
    TempGitRepository repo;
    GitWorktreeService service;
    QString initialCommit;
    QString secondCommit;
};

} // namespace

// Expected rule: ASCII letters and digits are kept, lowercased; every run of anything else,
// non-ASCII letters included, becomes one hyphen, trimmed at both ends. So "Über naïve" gives
// "ber-na-ve", and text with nothing left throws invalidTaskName.
TEST(GitWorktreeServiceRules, Slug)
{
    struct Case {
        QString text;
        std::optional<QString> slug;
    };
    const Case cases[] = {
        {u"Fix Login Bug!"_qs, u"fix-login-bug"_qs},
        {u"  --Hello,   World--  "_qs, u"hello-world"_qs},
        {u"v2.0_release"_qs, u"v2-0-release"_qs},
        {u"Café"_qs, u"caf"_qs},
        {u"Über naïve"_qs, u"ber-na-ve"_qs},
        {u"日本 42"_qs, u"42"_qs},
        {u"\U0001F600x\U0001F600y"_qs, u"x-y"_qs},
        {u"!!! ... ---"_qs, std::nullopt},
        {u""_qs, std::nullopt},
        {u"日本"_qs, std::nullopt},
    };
    // A case with no slug expects a throw carrying the exact invalidTaskName message.
    for (const Case& c : cases) {
        if (c.slug) {
            EXPECT_EQ(GitWorktreeService::slug(c.text), *c.slug) << c.text.toStdString();
        } else {
            EXPECT_THAT(errorOf([&] { GitWorktreeService::slug(c.text); }),
                        IsServiceError(Kind::invalidTaskName,
                                       u"Task name must contain at least one letter or number."_qs))
                << c.text.toStdString();
        }
    }
}

// Expected rule: surrounding space goes, slash runs collapse and outer slashes drop, letters are
// lowercased and other characters become hyphens, while dots and underscores are kept inside.
// "-._team_.-" loses its outer dashes and dots, and "a..b/.c" passes here even though git later
// refuses "a..b" as a branch name.
TEST(GitWorktreeServiceRules, BranchPrefix)
{
    struct Case {
        QString text;
        std::optional<QString> prefix;
    };
    const Case cases[] = {
        {u"  /Feature//Login/ "_qs, u"feature/login"_qs},
        {u"john.doe"_qs, u"john.doe"_qs},
        {u"John Doe"_qs, u"john-doe"_qs},
        {u"Jöhn"_qs, u"j-hn"_qs},
        {u"-._team_.-"_qs, u"_team_"_qs},
        {u"a..b/.c"_qs, u"a..b/.c"_qs},
        {u"x///y\n"_qs, u"x/y"_qs},
        {u"#@!"_qs, std::nullopt},
        {u"./-/."_qs, std::nullopt},
        {u"   "_qs, std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.prefix) {
            EXPECT_EQ(GitWorktreeService::branchPrefix(c.text), *c.prefix) << c.text.toStdString();
        } else {
            EXPECT_THAT(errorOf([&] { GitWorktreeService::branchPrefix(c.text); }),
                        IsServiceError(Kind::invalidBranchPrefix,
                                       u"Branch prefix must contain at least one letter or number."_qs))
                << c.text.toStdString();
        }
    }
}

// The override is cleared right after the service is built, so it cannot leak into other tests;
// the root is the override plus "/Worktrees".
TEST(GitWorktreeServiceRules, ApplicationSupportRoot)
{
    AppPaths::setApplicationSupportOverride(QStringLiteral("/data/Kestrum"));
    const GitWorktreeService service = GitWorktreeService::applicationSupport();
    AppPaths::clearOverrides();
    EXPECT_EQ(urlPath(service.managedRootUrl()), u"/data/Kestrum/Worktrees"_qs);
    // Building the service must not create its root on disk.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/data/Kestrum")));
}

// The clone's folder is also named "app" but at another path, so after repo has claimed "app" the
// clone's tasks land in "app-a1b2c3d4", the firstId suffix.
TEST_F(GitWorktreeServiceTest, CreatesTaskFromEveryKindOfBase)
{
    const auto bare = TempGitRepository::initBare(sandbox.path(QStringLiteral("remote.git")));
    repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), bare.path()});
    repo.git(
        {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
    const auto clone = TempGitRepository::clone(bare.path(), sandbox.path(QStringLiteral("clones/app")));
    // develop points at the first commit, so a branch base can be told apart from main.
    repo.git({QStringLiteral("branch"), QStringLiteral("develop"), initialCommit});
    // Legal ref names that git's option parsing would take for its own.
    for (const QString& name : {u"-q"_qs, u"--detach"_qs, u"-"_qs})
        repo.git({u"update-ref"_qs, u"refs/heads/"_qs + name, initialCommit});

    struct Case {
        const TempGitRepository* repository;
        QString name;
        QString base;
        QString expectedCommit;
    };
    const Case cases[] = {
        {&repo, u"From Branch"_qs, u"develop"_qs, initialCommit},
        {&repo, u"From Tag"_qs, u"v1"_qs, initialCommit},
        {&repo, u"From Commit"_qs, initialCommit, initialCommit},
        {&repo, u"From Head"_qs, u"HEAD"_qs, secondCommit},
        {&clone, u"From Remote"_qs, u"origin/main"_qs, secondCommit},
        {&repo, u"From Dash Q"_qs, u"-q"_qs, initialCommit},
        {&repo, u"From Detach"_qs, u"--detach"_qs, initialCommit},
        {&repo, u"From Dash"_qs, u"-"_qs, initialCommit},
        {&repo, u"From Dash Q Parent"_qs, u"-q~0"_qs, initialCommit},
    };
    for (const Case& c : cases) {
        // The prefix " Me/Work/ " is normalized to "me/work", giving branches such as
        // "me/work/from-branch".
        const ManagedWorktree worktree = create(*c.repository, firstId, c.name, c.base, u" Me/Work/ "_qs);
        const QString slug = GitWorktreeService::slug(c.name);
        const QString folder = c.repository == &repo ? u"app"_qs : u"app-a1b2c3d4"_qs;
        EXPECT_EQ(urlPath(worktree.path), root() + u'/' + folder + u'/' + slug);
        EXPECT_EQ(worktree.branch, u"me/work/"_qs + slug);
        const auto checkout = TempGitRepository::at(urlPath(worktree.path));
        EXPECT_EQ(checkout.git({QStringLiteral("branch"), QStringLiteral("--show-current")}),
                  worktree.branch);
        // HEAD and origin/main both name the second commit, which was pushed before cloning; every
        // other base names the first commit, including "-q~0", which resolves through the branch
        // named "-q".
        EXPECT_EQ(checkout.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), c.expectedCommit)
            << c.base.toStdString();
    }
}

// Folder candidates for a repository named "app" are the plain name, then the name plus the first
// eight hex digits of the task id; each claimed folder gets a marker holding the repository path
// and a newline.
TEST_F(GitWorktreeServiceTest, RepositoryFolderAllocation)
{
    // Same folder name "app" in three places; the first checkout is also reachable through a link.
    const auto twin = TempGitRepository::init(sandbox.path(QStringLiteral("elsewhere/app")));
    twin.commitAll();
    const auto triplet = TempGitRepository::init(sandbox.path(QStringLiteral("third/app")));
    triplet.commitAll();
    EXPECT_EQ(urlPath(create(repo, firstId, u"one"_qs).path), root() + u"/app/one");
    EXPECT_EQ(readFile(root() + u"/app/.kestrum-repository"), repo.path() + u'\n');
    EXPECT_EQ(urlPath(create(twin, secondId, u"one"_qs).path), root() + u"/app-e5f6a7b8/one");
    EXPECT_EQ(readFile(root() + u"/app-e5f6a7b8/.kestrum-repository"), twin.path() + u'\n');
    EXPECT_EQ(urlPath(create(triplet, thirdId, u"one"_qs).path), root() + u"/app-0c0d0e0f/one");

    // Registered again under a new id, through a link: the marker names the same canonical path.
    QDir().mkpath(sandbox.path(QStringLiteral("links")));
    QFile::link(repo.path(), sandbox.path(QStringLiteral("links/app")));
    const auto viaLink = TempGitRepository::at(sandbox.path(QStringLiteral("links/app")));
    // thirdId alone would point at "app-0c0d0e0f", which triplet owns; the path reached through
    // the link still matches the marker in "app", so that folder is reused.
    EXPECT_EQ(urlPath(create(viaLink, thirdId, u"two"_qs).path), root() + u"/app/two");

    // Both candidates belong to others.
    const auto fourth = TempGitRepository::init(sandbox.path(QStringLiteral("fourth/app")));
    fourth.commitAll();
    // With secondId, the candidates are "app" (repo's) and "app-e5f6a7b8" (twin's), and nothing
    // else is tried, so creation fails.
    EXPECT_THAT(
        errorOf([&] { create(fourth, secondId, u"one"_qs); }),
        IsServiceError(Kind::gitFailed, u"Could not allocate a managed worktree directory for app."_qs));
}
// A folder name with no ASCII letter or digit leaves the slug empty: the repository still gets a
// folder of its own, the same one every time.
TEST_F(GitWorktreeServiceTest, RepositoryFolderNamedInAnotherScript) {
    // Both repositories share the folder name "проект", whose slug is empty, so both fall back to
    // names of the form repository-<eight hex digits>.
    const auto first = TempGitRepository::init(sandbox.path(u"code/проект"_qs));
    first.commitAll();
    const auto second = TempGitRepository::init(sandbox.path(u"other/проект"_qs));
    second.commitAll();
    const QString one = QFileInfo(urlPath(create(first, firstId, u"one"_qs).path)).absolutePath();
    EXPECT_THAT(QFileInfo(one).fileName().toStdString(), testing::MatchesRegex("repository-[0-9a-f]{8}"));
    EXPECT_EQ(readFile(one + u"/.kestrum-repository"), first.path() + u'\n');
    // A second task of the same repository under another id finds the marker and reuses the first
    // folder.
    EXPECT_EQ(QFileInfo(urlPath(create(first, secondId, u"two"_qs).path)).absolutePath(), one);
    const QString other = QFileInfo(urlPath(create(second, thirdId, u"one"_qs).path)).absolutePath();
    EXPECT_NE(other, one);
    EXPECT_THAT(QFileInfo(other).fileName().toStdString(), testing::MatchesRegex("repository-[0-9a-f]{8}"));
}


// "app" has no marker and "app-a1b2c3d4" has one that does not name the repository, so with
// firstId neither candidate can be claimed.
TEST_F(GitWorktreeServiceTest, HandMadeFolderWithoutMarkerIsSkipped)
{
    QDir().mkpath(root() + u"/app");
    QDir().mkpath(root() + u"/app-a1b2c3d4");
    QFile marker(root() + u"/app-a1b2c3d4/.kestrum-repository");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    // Content that is not the repository's path, so the folder counts as someone else's.
    marker.write("\xff\xfe not text\n");
    marker.close();

    EXPECT_THAT(
        errorOf([&] { create(repo, firstId, u"one"_qs); }),
        IsServiceError(Kind::gitFailed, u"Could not allocate a managed worktree directory for app."_qs));
    // A different id offers a fresh candidate, and the hand-made "app" is left with no marker
    // written into it.
    EXPECT_EQ(urlPath(create(repo, secondId, u"one"_qs).path), root() + u"/app-e5f6a7b8/one");
    EXPECT_FALSE(QFileInfo::exists(root() + u"/app/.kestrum-repository"));
}

// A folder is the repository's only when its marker, read by name, names it: empty or not, and
// whether or not it can be listed or entered. A marker that is no file (a named pipe, a huge file) is
// read without waiting or filling memory.
TEST_F(GitWorktreeServiceTest, OnlyAFolderMarkedForTheRepositoryIsTaken)
{
    const QString others = sandbox.path(u"code/other"_qs);
    auto writeMarker = [](const QString& folder, const QString& path) {
        QFile marker(folder + u"/.kestrum-repository");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write((path + u'\n').toUtf8());
    };
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> make;
        bool taken;
        // The folder's mode while the creation looks at it.
        mode_t mode = 0700;
    };
    const Case cases[] = {
        {"its own marker", [&](const QString& folder) { writeMarker(folder, repo.path()); }, true},
        {"an empty folder", [](const QString&) {}, false},
        {"a hidden file", [](const QString& folder) { QFile(folder + u"/.keep").open(QIODevice::WriteOnly); },
         false},
        {"an empty subfolder", [](const QString& folder) { QDir().mkpath(folder + u"/sub"); }, false},
        {"a named pipe as marker",
         [](const QString& folder) {
             // A FIFO with no writer, which would block a plain open-and-read of the marker.
             ASSERT_EQ(::mkfifo(QFile::encodeName(folder + u"/.kestrum-repository").constData(), 0600), 0);
         },
         false},
        {"a huge marker",
         [this](const QString& folder) {
             QFile marker(folder + u"/.kestrum-repository");
             ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
             marker.write((repo.path() + u'\n').toUtf8());
             // Starts with the right path, but at 64 MiB it is not a valid marker, and reading it
             // whole would break the 4 MiB read budget checked below.
             marker.resize(64 * 1024 * 1024);
         },
         false},
        {"another's marker in a folder that cannot be listed",
         [&](const QString& folder) { writeMarker(folder, others); }, false, 0300},
        {"another's marker in a folder that cannot be entered",
         [&](const QString& folder) { writeMarker(folder, others); }, false, 0},
        {"an empty folder that cannot be entered", [](const QString&) {}, false, 0},
    };
    // Gives each case its own task name, so a leftover from an earlier case cannot collide.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = root() + u"/app";
        QDir(root()).removeRecursively();
        QDir().mkpath(folder);
        c.make(folder);
        const QFileInfo markerFile(folder + u"/.kestrum-repository");
        // The test reads the marker itself only when it is a small regular file, so it neither
        // blocks on the FIFO nor loads the 64 MiB file.
        const QString marker =
            markerFile.isFile() && markerFile.size() < 4096 ? readFile(markerFile.filePath()) : QString();
        ::chmod(QFile::encodeName(folder).constData(), c.mode);
        const QString task = u"task-"_qs + QString::number(++number);
        const qint64 readBefore = test::bytesReadByThisProcess();
        std::optional<ManagedWorktree> made;
        {
            const ScopedFileModesApply modes;
            made = create(repo, firstId, task);
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        // Measured as bytes this process read during the creation, so reading the huge marker
        // whole would show up here.
        EXPECT_LT(test::bytesReadByThisProcess() - readBefore, 4 * 1024 * 1024) << "a marker was read whole";
        EXPECT_EQ(urlPath(made->path), (c.taken ? folder : root() + u"/app-a1b2c3d4") + u'/' + task);
        if (c.taken) {
            EXPECT_EQ(readFile(folder + u"/.kestrum-repository"), repo.path() + u'\n');
        } else if (marker == others + u'\n') {
            EXPECT_EQ(readFile(folder + u"/.kestrum-repository"), marker);
            EXPECT_FALSE(QFileInfo::exists(folder + u'/' + task));
        }
    }
}

// A marker that cannot be written (a full disk) takes back the folder made for it, so that the next
// creation finds nothing to skip; a folder that was there before stays as it was.
TEST_F(GitWorktreeServiceTest, AMarkerThatCannotBeWrittenLeavesNoFolder)
{
    // Part of the marker is written, then the disk is full.
    auto creationWithFullDisk = [&](const QString& name) {
        // The limit object lives only until the lambda returns, so the creation that follows the
        // helper runs without it.
        const test::FileSizeLimit full(4);
        try {
            create(repo, firstId, name);
        } catch (const WorktreeFolderError&) {
            return true;
        }
        return false;
    };
    EXPECT_TRUE(creationWithFullDisk(u"one"_qs));
    // The folder made for the failed marker is gone, while the managed root itself remains.
    EXPECT_FALSE(QFileInfo::exists(root() + u"/app"));
    EXPECT_TRUE(QDir(root()).exists());
    EXPECT_EQ(urlPath(create(repo, firstId, u"one"_qs).path), root() + u"/app/one");

    // The second name's folder is made, then taken back; the first stays someone else's.
    QFile::remove(root() + u"/app/.kestrum-repository");
    EXPECT_TRUE(creationWithFullDisk(u"two"_qs));
    EXPECT_TRUE(QFileInfo::exists(root() + u"/app/one/README.md"));
    EXPECT_FALSE(QFileInfo::exists(root() + u"/app-a1b2c3d4"));
    // Only "app" is left: the folder made for the failed marker was taken back, and no stray
    // temporary file remains.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"app"_qs});
}

// The worktree path is checked before git runs: with git unavailable and a base that does not
// exist, both "One" (which slugs to the existing "one") and the hand-made "two" still fail as
// worktreeAlreadyExists.
TEST_F(GitWorktreeServiceTest, ExistingFolderFailsBeforeAnyGitCommand)
{
    create(repo, firstId, u"one"_qs);
    QDir().mkpath(root() + u"/app/two");
    ScopedGitExecutable missing(sandbox.path(QStringLiteral("no-such-git")));
    for (const QString& name : {u"One"_qs, u"two"_qs}) {
        EXPECT_THAT(errorOf([&] { create(repo, firstId, name, u"no-such-base"_qs); }),
                    IsServiceError(Kind::worktreeAlreadyExists, u"A managed worktree already exists at "_qs +
                                                                    root() + u"/app/" + name.toLower() +
                                                                    u"."));
    }
    // With git missing, the next git step surfaces the launch error unchanged.
    EXPECT_THROW(create(repo, firstId, u"three"_qs), GitLaunchError);
}

TEST_F(GitWorktreeServiceTest, RefusedCreationsLeaveNoWorktree)
{
    // Occupies "me/taken", the branch that task name "Taken" would need.
    repo.git({QStringLiteral("branch"), QStringLiteral("me/taken")});
    struct Case {
        QString name;
        QString base;
        QString prefix;
        Kind kind;
        QString description;
    };
    // Bases that look like options are reported as missing instead of being passed to git as
    // flags; the "a..b" prefix gets through branchPrefix and is only refused when the branch name
    // is checked.
    const Case cases[] = {
        {u"Taken"_qs, u"main"_qs, u"me"_qs, Kind::branchAlreadyExists, u"Branch me/taken already exists."_qs},
        {u"t1"_qs, u"mian"_qs, u"me"_qs, Kind::baseBranchNotFound,
         u"Base branch mian could not be found."_qs},
        {u"t2"_qs, u"-x"_qs, u"me"_qs, Kind::baseBranchNotFound, u"Base branch -x could not be found."_qs},
        {u"t3"_qs, u"--detach"_qs, u"me"_qs, Kind::baseBranchNotFound,
         u"Base branch --detach could not be found."_qs},
        {u"t4"_qs, u"main"_qs, u"a..b"_qs, Kind::gitFailed,
         u"Task creation failed: 'a..b/t4' is not a valid branch name."_qs},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(errorOf([&] { create(repo, firstId, c.name, c.base, c.prefix); }),
                    IsServiceError(c.kind, c.description));
        EXPECT_FALSE(QFileInfo::exists(root() + u"/app/" + GitWorktreeService::slug(c.name)))
            << c.name.toStdString();
    }
    // The prepared repository folder stays for the next attempt.
    EXPECT_EQ(readFile(root() + u"/app/.kestrum-repository"), repo.path() + u'\n');
    // Porcelain output has one "worktree " line per worktree, so 1 means only the main checkout is
    // registered.
    EXPECT_EQ(repo.git({QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")})
                  .count(u"worktree "),
              1);
}

// git registers the worktree and makes the branch before its post-checkout hook runs, and a failing
// hook fails "worktree add": what was made must go again, except a branch the hook moved on.
TEST_F(GitWorktreeServiceTest, AFailedCreationTakesBackWhatGitMade)
{
    struct Case {
        const char* hook;
        QString message;
        bool branchStays;
    };
    const QString kept =
        u" The branch me/failing-one was kept: it moved to a new commit during the creation."_qs;
    const Case cases[] = {
        {"echo 'hook says'; echo 'hook refused' >&2; exit 1",
         u"Task creation failed: hook says; hook refused."_qs, false},
        {"exit 3", u"Task creation failed: the post-checkout hook exited with 3."_qs, false},
        {"git commit -q --allow-empty -m 'by the hook'; echo 'hook refused' >&2; exit 1",
         u"Task creation failed: hook refused."_qs + kept, true},
        {"git commit -q --allow-empty -m 'by the hook'; exit 1",
         u"Task creation failed: the post-checkout hook exited with 1."_qs + kept, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        repo.setHook(u"post-checkout"_qs, c.hook);
        const QString folder = root() + u"/app/failing-one";
        // A second attempt must fail the same way, which shows the first one left nothing behind
        // that would change the outcome.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_THAT(errorOf([&] { create(repo, firstId, u"failing one"_qs); }),
                        IsServiceError(Kind::gitFailed, c.message))
                << "attempt " << attempt;
            EXPECT_FALSE(QFileInfo::exists(folder));
            EXPECT_EQ(repo.git({u"worktree"_qs, u"list"_qs, u"--porcelain"_qs}).count(u"worktree "), 1);
            // An empty dry run means no stale worktree registration is left for prune to find.
            EXPECT_EQ(repo.git({u"worktree"_qs, u"prune"_qs, u"--dry-run"_qs, u"--verbose"_qs}), QString());
            // A kept branch would stand in the way of a second attempt, so those cases stop after
            // one.
            if (c.branchStays)
                break;
            EXPECT_EQ(repo.git({u"branch"_qs, u"--list"_qs, u"me/failing-one"_qs}), QString());
        }
        if (c.branchStays) {
            EXPECT_EQ(repo.git({u"log"_qs, u"-1"_qs, u"--format=%s"_qs, u"me/failing-one"_qs}),
                      u"by the hook"_qs);
            // Deleted so the next case starts without the branch.
            repo.git({u"branch"_qs, u"-D"_qs, u"me/failing-one"_qs});
        }
    }
}

TEST_F(GitWorktreeServiceTest, AStoppedCreationEndsItsHookAndTakesEverythingBack)
{
    // The hook writes its pid here, which lets the test see that it started and check afterwards
    // that it ended.
    const QString started = sandbox.path(u"hook-started"_qs);
    // The hook outlives a polite SIGTERM, as a careless one would.
    repo.setHook(u"post-checkout"_qs, "trap '' TERM; echo $$ > '" + started.toUtf8() + "'; sleep 60");
    auto cancellation = std::make_shared<GitCancellation>();
    std::optional<GitWorktreeServiceError> error;
    // The creation runs on its own thread, because the hook blocks it while the test waits and
    // then cancels.
    std::thread creation([&] {
        error = errorOf(
            [&] { service.createTask(repo.url(), firstId, u"slow"_qs, u"main"_qs, u"me"_qs, cancellation); });
    });
    const bool hookRan = QTest::qWaitFor([&] { return QFileInfo(started).size() > 0; }, 30000);
    cancellation->cancel();
    creation.join();
    // Checked only after join, so a failed assertion never leaves the creation thread joinable.
    ASSERT_TRUE(hookRan);

    EXPECT_THAT(error, IsServiceError(Kind::gitFailed, u"Task creation was stopped."_qs));
    QFile pidFile(started);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t hook = pid_t(pidFile.readAll().trimmed().toInt());
    // The hook ignores SIGTERM, yet it must still end within ten seconds of the cancellation.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processRuns(hook); }, 10000)) << "the hook is ended too";
    EXPECT_FALSE(QFileInfo::exists(root() + u"/app/slow"));
    EXPECT_EQ(repo.git({u"branch"_qs, u"--list"_qs, u"me/slow"_qs}), QString());
    EXPECT_EQ(repo.git({u"worktree"_qs, u"list"_qs, u"--porcelain"_qs}).count(u"worktree "), 1);
    EXPECT_EQ(repo.git({u"worktree"_qs, u"prune"_qs, u"--dry-run"_qs, u"--verbose"_qs}), QString());
}

// git hangs in the checks before anything is made (the repository's configuration includes a pipe
// nobody writes): stopping the creation ends the check at once, and nothing is noted or made.
TEST_F(GitWorktreeServiceTest, AStoppedCreationEndsAHungCheck)
{
    repo.hangEveryGitCommand();
    auto cancellation = std::make_shared<GitCancellation>();
    bool noted = false;
    std::optional<GitWorktreeServiceError> error;
    std::thread creation([&] {
        error = errorOf([&] {
            service.createTask(repo.url(), firstId, u"hung"_qs, u"main"_qs, u"me"_qs, cancellation,
                               [&](const PlannedWorktree&) { noted = true; });
        });
    });
    // Gives the creation time to reach the hung git command before it is stopped.
    QTest::qWait(300);
    cancellation->cancel();
    creation.join();
    // Released only after join, so the cancellation alone had to end the hung command.
    repo.releaseHungGit();

    EXPECT_THAT(error, IsServiceError(Kind::gitFailed, u"Task creation was stopped."_qs));
    // The callback receives the planned worktree; since it never ran, nothing was planned before
    // the stop.
    EXPECT_FALSE(noted);
    EXPECT_FALSE(QFileInfo::exists(root() + u"/app/hung"));
    EXPECT_EQ(repo.git({u"branch"_qs, u"--list"_qs, u"me/hung"_qs}), QString());
}

// git's answers (a commit id from rev-parse, a hook's output) are never written to Kestrum's own output.
TEST_F(GitWorktreeServiceTest, GitsOutputStaysOutOfKestrumsOwn)
{
    // The hook writes to both of its output streams, and neither may reach this process's stdout.
    repo.setHook(u"post-checkout"_qs, "echo from the hook; echo to the error output >&2");
    const QString captured = sandbox.path(u"stdout"_qs);
    // Flushes pending output first, so nothing printed before the redirect ends up in the captured
    // file.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    FILE* file = std::fopen(QFile::encodeName(captured).constData(), "w");
    ::dup2(::fileno(file), STDOUT_FILENO);
    // A tag base makes the service resolve a commit id, and removal runs further git commands, all
    // while stdout points at the file.
    const ManagedWorktree fromTag = create(repo, firstId, u"from tag"_qs, u"v1"_qs);
    service.removeTask(repo.url(), fromTag.path);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::fclose(file);
    EXPECT_EQ(QFileInfo(captured).size(), 0) << readFile(captured).toStdString();
}

// Removal refuses while the worktree has changes, listing them in porcelain form; once clean, only
// the folder goes, while the branch and the repository marker stay.
TEST_F(GitWorktreeServiceTest, RemoveTask)
{
    const ManagedWorktree worktree = create(repo, firstId, u"Cleanup"_qs);
    const auto checkout = TempGitRepository::at(urlPath(worktree.path));
    checkout.writeFile(QStringLiteral("f"), "scratch\n");

    EXPECT_THAT(errorOf([&] { service.removeTask(repo.url(), worktree.path); }),
                IsServiceError(Kind::dirtyWorktree, u"Task has uncommitted changes: ?? f."_qs));
    // Thousands of untracked files would make an unreadable message: the first ten lines, then a count.
    QStringList named{u"?? f"_qs};
    for (int i = 0; i < 25; ++i) {
        // Zero-padding keeps the names sorting as f00 to f24 after "f", in the same order git
        // lists them.
        const QString name = QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
        checkout.writeFile(name, "x\n");
        if (named.size() < 10)
            named.append(u"?? "_qs + name);
    }
    EXPECT_THAT(errorOf([&] { service.removeTask(repo.url(), worktree.path); }),
                IsServiceError(Kind::dirtyWorktree,
                               u"Task has uncommitted changes: "_qs + named.join(u", ") + u" and 16 more."));
    for (int i = 0; i < 25; ++i)
        QFile::remove(urlPath(worktree.path) + QStringLiteral("/f%1").arg(i, 2, 10, QLatin1Char('0')));
    checkout.writeFile(QStringLiteral("README.md"), "edited\n");
    EXPECT_THAT(errorOf([&] { service.removeTask(repo.url(), worktree.path); }),
                IsServiceError(Kind::dirtyWorktree, u"Task has uncommitted changes:  M README.md, ?? f."_qs));
    EXPECT_TRUE(QFileInfo::exists(urlPath(worktree.path) + u"/f"));

    checkout.git({QStringLiteral("checkout"), QStringLiteral("README.md")});
    QFile::remove(urlPath(worktree.path) + u"/f");
    service.removeTask(repo.url(), worktree.path);
    EXPECT_FALSE(QFileInfo::exists(urlPath(worktree.path)));
    EXPECT_EQ(repo.git({QStringLiteral("branch"), QStringLiteral("--list"), worktree.branch}),
              u"me/cleanup"_qs);
    EXPECT_TRUE(QFileInfo::exists(root() + u"/app/.kestrum-repository"));

    // Not a worktree any more: git's own refusal.
    QDir().mkpath(urlPath(worktree.path));
    const auto refused = errorOf([&] { service.removeTask(repo.url(), worktree.path); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), Kind::gitFailed);
    EXPECT_TRUE(refused->description().startsWith(u"fatal: ")) << refused->description().toStdString();
}

// Both rows hide untracked files from a plain git status, yet removal must still see the file and
// refuse.
TEST_F(GitWorktreeServiceTest, UntrackedFilesBlockRemovalWhateverTheConfigurationHides)
{
    struct Row {
        const char* place;
        std::function<void(const QString& worktree)> hideUntracked;
    };
    const Row rows[] = {
        {"the user's configuration",
         [&](const QString&) {
             QFile config(sandbox.home() + u"/.gitconfig");
             ASSERT_TRUE(config.open(QIODevice::Append));
             config.write("[status]\n\tshowUntrackedFiles = no\n");
         }},
        {"the repository's configuration",
         [&](const QString&) { repo.git({u"config"_qs, u"status.showUntrackedFiles"_qs, u"no"_qs}); }},
    };
    const QString userConfig = readFile(sandbox.home() + u"/.gitconfig");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.place);
        // The row's text doubles as the task name, so each row gets its own worktree.
        const ManagedWorktree worktree = create(repo, firstId, QString::fromLatin1(row.place));
        const QString folder = urlPath(worktree.path);
        TempGitRepository::at(folder).writeFile(QStringLiteral("f"), "the user's new work\n");
        row.hideUntracked(folder);
        // Proves the setting takes effect, so a refusal below cannot come from git simply showing
        // the file.
        ASSERT_EQ(testGit(folder, {u"status"_qs, u"--porcelain"_qs}), QString()) << "git hides the file";

        EXPECT_THAT(errorOf([&] { service.removeTask(repo.url(), worktree.path); }),
                    IsServiceError(Kind::dirtyWorktree, u"Task has uncommitted changes: ?? f."_qs));
        EXPECT_TRUE(QFileInfo::exists(folder + u"/f"));
        QFile::remove(folder + u"/f");
        service.removeTask(repo.url(), worktree.path);
        EXPECT_FALSE(QFileInfo::exists(folder));

        // Restores the user's config and drops the repository setting, so the next row starts from
        // the original state.
        QFile config(sandbox.home() + u"/.gitconfig");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(userConfig.toUtf8());
        config.close();
        runTestGit(repo.path(), {u"config"_qs, u"--unset"_qs, u"status.showUntrackedFiles"_qs});
    }
}

// Trailing spaces drop out of the slug, so the folder is "app"; the marker keeps the exact path,
// spaces included.
TEST_F(GitWorktreeServiceTest, RepositoryFolderWithSpacesAtItsEnds)
{
    // The marker names the checkout exactly, so every task of "app " shares one repository folder.
    const auto spaced = TempGitRepository::init(sandbox.path(QStringLiteral("code/app ")));
    spaced.commitFile(QStringLiteral("README.md"), "hello\n");
    for (const QString& name : {u"One"_qs, u"Two"_qs, u"Three"_qs}) {
        const ManagedWorktree worktree = create(spaced, secondId, name);
        EXPECT_EQ(urlPath(worktree.path), root() + u"/app/" + name.toLower());
    }
    EXPECT_EQ(readFile(root() + u"/app/.kestrum-repository"), spaced.path() + u'\n');
}

// Expectations: main when present, else master; with trunk checked out, trunk rather than alpha;
// with HEAD detached, alpha; with no branch at all, "HEAD". Local branches come back in sorted
// order.
TEST_F(GitWorktreeServiceTest, DefaultBaseBranchAndLocalBranches)
{
    struct Case {
        QStringList setup; // git commands, one per entry, words split at " "
        QStringList branches;
        QString defaultBase;
    };
    const Case cases[] = {
        {{}, {u"main"_qs}, u"main"_qs},
        {{u"branch -m main master"_qs, u"branch zeta"_qs}, {u"master"_qs, u"zeta"_qs}, u"master"_qs},
        {{u"branch -m main trunk"_qs, u"branch alpha"_qs}, {u"alpha"_qs, u"trunk"_qs}, u"trunk"_qs},
        {{u"branch -m main zeta"_qs, u"branch alpha"_qs, u"checkout -q --detach"_qs},
         {u"alpha"_qs, u"zeta"_qs},
         u"alpha"_qs},
        {{u"checkout -q --detach"_qs, u"branch -D main"_qs}, {}, u"HEAD"_qs},
    };
    int index = 0;
    for (const Case& c : cases) {
        const auto repository =
            TempGitRepository::init(sandbox.path(u"defaults/"_qs + QString::number(index++)));
        repository.commitAll();
        for (const QString& command : c.setup)
            repository.git(command.split(u' '));
        EXPECT_EQ(service.localBranches(repository.url()), c.branches);
        EXPECT_EQ(service.defaultBaseBranch(repository.url()), c.defaultBase)
            << c.setup.join(u"; ").toStdString();
    }

    // Without a git executable, listing branches surfaces GitLaunchError unchanged.
    ScopedGitExecutable missing(sandbox.path(QStringLiteral("no-such-git")));
    EXPECT_THROW(service.localBranches(repo.url()), GitLaunchError);
}
