/*
 * Tests CreationRecovery::recover. Given a task creation note left from an earlier run, the
 * managed worktree root and the folders already recorded, it decides whether the planned worktree
 * and branch are taken back, put back, kept, recorded as an existing workspace, or left undecided.
 * The fixture builds a repository with one commit and a recorded task "other" holding uncommitted
 * work. Each test then makes creations through GitWorktreeService or writes notes by hand, and
 * compares the outcome with what remains on disk and in git. Work that does not belong to the note
 * must survive every call.
 */
#include "services/git/CreationRecovery.h"

#include "platform/FileUrl.h"
#include "support/BytesRead.h"
#include "support/TempGitRepository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

using namespace kestrum;

namespace {

using Outcome = CreationRecovery::Outcome;
using Branch = CreationRecovery::Branch;

// A repository "app" with a recorded task "other" holding uncommitted work, and a service rooted in
// the sandbox, whose creations stand for those that git finished before Kestrum ended.
class CreationRecoveryTest : public ::testing::Test {
protected:
    // repo is built from sandbox.path, so sandbox must be declared before repo and service, as it
    // is. base is the first commit, which every note carries in its planned worktree.
    CreationRecoveryTest()
        : repo(TempGitRepository::init(sandbox.path(u"code/app"_qs))), service(fileUrl(root(), true)) {
        base = repo.commitFile(u"README.md"_qs, "hello\n", u"first"_qs);
        create(u"other"_qs);
        TempGitRepository::at(worktree(u"other"_qs)).writeFile(u"notes.txt"_qs, "recorded task's work\n");
    }

    QString root() const { return sandbox.path(u"support/Worktrees"_qs); }
    QString worktree(const QString& slug) const { return root() + u"/app/" + slug; }

    // What a creation made, with the note it wrote before git started.
    TaskCreationNote create(const QString& slug) {
        const ManagedWorktree made =
            service.createTask(repo.url(), QUuid::createUuid(), slug, u"main"_qs, u"me"_qs);
        return note(urlPath(made.path), made.branch);
    }
    TaskCreationNote note(const QString& worktreePath, const QString& branch) const {
        return {QUuid::createUuid(), u"Task"_qs,
                PlannedWorktree{repo.path(), worktreePath, branch, true, base}, std::nullopt};
    }

    // The folders state.json records: the main checkout and the tasks' worktrees.
    QStringList recorded() const { return {repo.path(), worktree(u"other"_qs), worktree(u"recorded"_qs)}; }

    // git branch --list prints only matching branches, so empty output means the branch is gone.
    bool branchExists(const QString& branch) const {
        return !repo.git({u"branch"_qs, u"--list"_qs, branch}).isEmpty();
    }

    TempGitSandbox sandbox;
    TempGitRepository repo;
    GitWorktreeService service;
    QString base;
};

} // namespace

// Each note against what git and the disk hold: what goes, what stays, and what becomes a task.
TEST_F(CreationRecoveryTest, NothingOfAnyonesWorkGoes) {
    const QString elsewhere = sandbox.path(u"elsewhere"_qs);
    // Per case: the setup that yields the note, the expected outcome and the start of the expected
    // reason, whether the worktree folder remains, what recover reports for the branch, and
    // whether the branch still exists.
    struct Case {
        const char* what;
        std::function<TaskCreationNote()> make;
        Outcome outcome;
        QString reason;
        bool worktreeStays;
        Branch branch;
        bool branchStays;
    };
    // The table sets the rules side by side. A finished creation is always put back. An unfinished
    // one goes only when nothing of the user's is in it, ignored files included. A folder git does
    // not list is kept, though its branch is deleted. A branch checked out elsewhere, or one the
    // note did not create, survives a taken-back worktree.
    const Case cases[] = {
        {"a finished creation, with work in it",
         [&] {
             TaskCreationNote made = create(u"finished"_qs);
             TempGitRepository::at(made.planned.worktreePath).writeFile(u"work.txt"_qs, "work\n");
             made.stage = TaskCreationNote::Stage::finished;
             return made;
         },
         Outcome::putBack,
         {},
         true,
         Branch::untouched,
         true},
        {"a finished creation, clean",
         [&] {
             TaskCreationNote made = create(u"finished-clean"_qs);
             made.stage = TaskCreationNote::Stage::finished;
             return made;
         },
         Outcome::putBack,
         {},
         true,
         Branch::untouched,
         true},
        {"an unfinished creation, clean",
         [&] { return create(u"clean"_qs); },
         Outcome::takenBack,
         {},
         false,
         Branch::deleted,
         false},
        {"an unfinished creation with an untracked file",
         [&] {
             const TaskCreationNote made = create(u"untracked"_qs);
             TempGitRepository::at(made.planned.worktreePath).writeFile(u"work.txt"_qs, "work\n");
             return made;
         },
         Outcome::putBack, u"it has uncommitted or untracked changes"_qs, true, Branch::untouched, true},
        {"an unfinished creation, clean but for ignored files of its own",
         [&] {
             const TaskCreationNote made = create(u"ignored"_qs);
             QFile exclude(repo.path() + u"/.git/info/exclude");
             EXPECT_TRUE(exclude.open(QIODevice::Append));
             exclude.write(".env\ncache/\n");
             exclude.close();
             const TempGitRepository worktree = TempGitRepository::at(made.planned.worktreePath);
             worktree.writeFile(u".env"_qs, "TOKEN=the user's own\n");
             worktree.writeFile(u"cache/data.bin"_qs, "cached\n");
             return made;
         },
         Outcome::putBack, u"it holds ignored files (.env, cache/)"_qs, true, Branch::untouched, true},
        {"an unfinished creation with a commit",
         [&] {
             const TaskCreationNote made = create(u"committed"_qs);
             TempGitRepository::at(made.planned.worktreePath).commitFile(u"work.txt"_qs, "work\n");
             return made;
         },
         Outcome::putBack, u"it has commits beyond its base"_qs, true, Branch::untouched, true},
        {"git's half-made checkout: locked, no index yet, nothing but its .git file",
         [&] {
             // Locking the worktree, dropping its index and removing README.md reproduce the state
             // git leaves mid-checkout. With nothing else inside, the worktree counts as
             // unfinished and goes.
             const TaskCreationNote made = create(u"half-made"_qs);
             repo.git({u"worktree"_qs, u"lock"_qs, made.planned.worktreePath});
             QFile::remove(repo.path() + u"/.git/worktrees/half-made/index");
             QFile::remove(made.planned.worktreePath + u"/README.md");
             return made;
         },
         Outcome::takenBack,
         {},
         false,
         Branch::deleted,
         false},
        {"git's half-made checkout with a file of the user's in it",
         [&] {
             const TaskCreationNote made = create(u"half-used"_qs);
             repo.git({u"worktree"_qs, u"lock"_qs, made.planned.worktreePath});
             QFile::remove(repo.path() + u"/.git/worktrees/half-used/index");
             QFile::remove(made.planned.worktreePath + u"/README.md");
             TempGitRepository::at(made.planned.worktreePath).writeFile(u"draft.txt"_qs, "the user's\n");
             return made;
         },
         Outcome::putBack, u"git has it locked and it holds files besides git's own"_qs, true,
         Branch::untouched, true},
        {"a recorded task's clean worktree with ignored files",
         [&] {
             const TaskCreationNote made = create(u"recorded"_qs);
             QFile exclude(repo.path() + u"/.git/info/exclude");
             EXPECT_TRUE(exclude.open(QIODevice::Append));
             exclude.write("build/\n");
             exclude.close();
             TempGitRepository::at(made.planned.worktreePath).writeFile(u"build/out.o"_qs, "built\n");
             return made;
         },
         Outcome::recorded,
         {},
         true,
         Branch::untouched,
         true},
        {"a recorded task's worktree through a link",
         [&] {
             // alias is a link to the recorded worktree, so matching against the recorded folders
             // has to resolve links.
             EXPECT_TRUE(QFile::link(worktree(u"recorded"_qs), worktree(u"alias"_qs)));
             return note(worktree(u"alias"_qs), u"me/recorded"_qs);
         },
         Outcome::recorded,
         {},
         true,
         Branch::untouched,
         true},
        {"a repository's main checkout",
         [&] { return note(repo.path(), u"main"_qs); },
         Outcome::recorded,
         {},
         true,
         Branch::untouched,
         true},
        {"a worktree the user locked",
         [&] {
             const TaskCreationNote made = create(u"locked"_qs);
             repo.git(
                 {u"worktree"_qs, u"lock"_qs, u"--reason"_qs, u"on a stick"_qs, made.planned.worktreePath});
             return made;
         },
         Outcome::putBack, u"git has it locked"_qs, true, Branch::untouched, true},
        {"a folder git does not list",
         [&] {
             // A file sits in a folder git does not know, with a branch made at base. The folder
             // is kept, but that branch is deleted.
             QDir().mkpath(worktree(u"stray"_qs));
             QFile file(worktree(u"stray/work.txt"_qs));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             repo.git({u"branch"_qs, u"me/stray"_qs, base});
             return note(worktree(u"stray"_qs), u"me/stray"_qs);
         },
         Outcome::kept, u"git does not list it as a worktree of "_qs, true, Branch::deleted, false},
        {"the managed folder itself",
         [&] {
             repo.git({u"branch"_qs, u"me/app"_qs, base});
             return note(root() + u"/app"_qs, u"me/app"_qs);
         },
         Outcome::kept, u"it is not a task folder of "_qs, true, Branch::untouched, true},
        {"a path outside the managed folder",
         [&] {
             repo.git({u"worktree"_qs, u"add"_qs, u"-q"_qs, u"-b"_qs, u"me/outside"_qs,
                       elsewhere + u"/outside", base});
             return note(elsewhere + u"/outside"_qs, u"me/outside"_qs);
         },
         Outcome::kept, u"it is not a task folder of "_qs, true, Branch::untouched, true},
        {"a branch checked out in another worktree",
         [&] {
             // me/gone is checked out at a path outside the root, while the note points at a
             // worktree that was never made.
             repo.git(
                 {u"worktree"_qs, u"add"_qs, u"-q"_qs, u"-b"_qs, u"me/gone"_qs, elsewhere + u"/gone", base});
             return note(worktree(u"gone"_qs), u"me/gone"_qs);
         },
         Outcome::takenBack,
         {},
         false,
         Branch::kept,
         true},
        {"a branch that is not the creation's",
         [&] { return note(worktree(u"nothing"_qs), u"main"_qs); },
         Outcome::takenBack,
         {},
         false,
         Branch::untouched,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // make runs inside the loop, so every setup sees the repository as earlier cases left it.
        // existed is read before recover, because removedWorktree must be true only when a folder
        // was there and went.
        const TaskCreationNote made = c.make();
        const bool existed = QFileInfo::exists(made.planned.worktreePath);
        const CreationRecovery recovery = CreationRecovery::recover(made, root(), recorded());
        EXPECT_EQ(recovery.outcome, c.outcome) << recovery.reason.toStdString();
        EXPECT_EQ(recovery.recordedWorkspace.isEmpty(), c.outcome != Outcome::recorded);
        // Reasons are compared as prefixes. An empty expected reason always passes, and reasons
        // ending in "of " can carry a path after it.
        EXPECT_TRUE(recovery.reason.startsWith(c.reason)) << recovery.reason.toStdString();
        EXPECT_EQ(QFileInfo::exists(made.planned.worktreePath), c.worktreeStays);
        EXPECT_EQ(recovery.removedWorktree, existed && !c.worktreeStays);
        EXPECT_EQ(recovery.branch, c.branch) << recovery.branchKeptBecause.toStdString();
        EXPECT_EQ(branchExists(made.planned.branch), c.branchStays);
        // What others made is always there.
        EXPECT_TRUE(QFileInfo::exists(worktree(u"other/notes.txt"_qs)));
        EXPECT_TRUE(QFileInfo::exists(repo.path() + u"/README.md"));
        EXPECT_TRUE(branchExists(u"main"_qs));
    }
    // Once every case has run, the user's files in each put-back, kept or recorded folder are
    // still there.
    EXPECT_TRUE(QFileInfo::exists(worktree(u"untracked/work.txt"_qs)));
    EXPECT_TRUE(QFileInfo::exists(worktree(u"ignored/.env"_qs)));
    EXPECT_TRUE(QFileInfo::exists(worktree(u"stray/work.txt"_qs)));
    EXPECT_TRUE(QFileInfo::exists(worktree(u"half-used/draft.txt"_qs)));
    EXPECT_TRUE(QFileInfo::exists(worktree(u"recorded/build/out.o"_qs)));
}

// A marker that is a named pipe or far too large is no marker: the read neither waits nor fills memory.
TEST_F(CreationRecoveryTest, AMarkerThatIsNoFileIsNotRead) {
    const TaskCreationNote made = create(u"marked"_qs);
    // The .kestrum-repository marker in the app folder is replaced first by a FIFO, then by a 64
    // MiB file whose first line is the repository's normalized path. Both times recover must keep
    // the worktree while reading under 4 MiB, so the marker is neither waited on nor loaded whole.
    const QString marker = root() + u"/app/.kestrum-repository";
    QFile::remove(marker);
    ASSERT_EQ(::mkfifo(QFile::encodeName(marker).constData(), 0600), 0);
    EXPECT_EQ(CreationRecovery::recover(made, root(), {}).outcome, Outcome::kept);
    QFile::remove(marker);
    QFile huge(marker);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write((normalizedPath(repo.path()) + u'\n').toUtf8());
    huge.resize(64 * 1024 * 1024);
    huge.close();
    const qint64 readBefore = test::bytesReadByThisProcess();
    EXPECT_EQ(CreationRecovery::recover(made, root(), {}).outcome, Outcome::kept);
    EXPECT_LT(test::bytesReadByThisProcess() - readBefore, 4 * 1024 * 1024) << "the marker was read whole";
    EXPECT_TRUE(QFileInfo::exists(made.planned.worktreePath + u"/README.md"));
    EXPECT_TRUE(branchExists(made.planned.branch));
}

// The branch a repository's main checkout stands on is never deleted, and neither is a branch that
// moved on since the creation began.
TEST_F(CreationRecoveryTest, BranchesInUseOrMovedOnStay) {
    // switch -c makes me/current and checks it out in the main checkout, so recover has to keep it
    // even though no worktree exists at the noted path.
    repo.git({u"switch"_qs, u"-q"_qs, u"-c"_qs, u"me/current"_qs});
    CreationRecovery current =
        CreationRecovery::recover(note(worktree(u"current"_qs), u"me/current"_qs), root(), {});
    EXPECT_EQ(current.branch, Branch::kept);
    EXPECT_EQ(current.branchKeptBecause, u"it is checked out in "_qs + normalizedPath(repo.path()));
    EXPECT_TRUE(branchExists(u"me/current"_qs));

    // me/moved starts at base and gains a commit before main is checked out again, so it no longer
    // sits at the note's base.
    repo.git({u"switch"_qs, u"-q"_qs, u"-c"_qs, u"me/moved"_qs, base});
    repo.commitFile(u"moved.txt"_qs, "moved on\n");
    repo.git({u"switch"_qs, u"-q"_qs, u"main"_qs});
    const CreationRecovery moved =
        CreationRecovery::recover(note(worktree(u"moved"_qs), u"me/moved"_qs), root(), {});
    EXPECT_EQ(moved.branch, Branch::kept);
    EXPECT_EQ(moved.branchKeptBecause, u"it has commits made since"_qs);
    EXPECT_TRUE(branchExists(u"me/moved"_qs));
}

// A repository that is gone leaves the worktree as it is; a git that cannot be asked leaves the note
// for the next launch.
TEST_F(CreationRecoveryTest, WithoutAnAnswerNothingIsTouched) {
    // Two cases share one creation. A note pointing at a repository that is not there ends kept,
    // and a git executable that cannot run ends undecided. ScopedGitExecutable is confined to the
    // inner block.
    const TaskCreationNote made = create(u"unanswered"_qs);
    TaskCreationNote gone = made;
    gone.planned.repositoryPath = sandbox.path(u"code/gone"_qs);
    const CreationRecovery missing = CreationRecovery::recover(gone, root(), {});
    EXPECT_EQ(missing.outcome, Outcome::kept);

    {
        const ScopedGitExecutable broken(sandbox.path(u"no-such-git"_qs));
        const CreationRecovery unanswered = CreationRecovery::recover(made, root(), {});
        EXPECT_EQ(unanswered.outcome, Outcome::undecided);
    }
    // Neither case may touch the worktree or its branch.
    EXPECT_TRUE(QFileInfo::exists(made.planned.worktreePath + u"/README.md"));
    EXPECT_TRUE(branchExists(made.planned.branch));
}
