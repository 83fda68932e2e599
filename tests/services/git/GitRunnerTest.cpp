/*
 * Tests GitRunner::run and the GitResult it returns by running git in sandbox repositories, mostly
 * through a one-off alias that runs a shell snippet so each case controls git's output, exit code
 * and timing. A result carries raw standardOutput and standardError, exitStatus, outputText for
 * decoded output and failureMessage for a readable error. The cases cover draining both pipes past
 * their buffers and shaping the failure message. They also cover decoding with and without
 * decodeOutput, removing inherited git variables from the child's environment, a launch failure
 * thrown as GitLaunchError, concurrent runs from a thread pool, and a time limit that ends git's
 * whole process group.
 */
#include "services/git/GitRunner.h"

#include "support/TempGitRepository.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <array>
#include <optional>

using namespace kestrum;

namespace {

// A git alias runs a shell snippet through git itself, which lets a test pick exactly what git prints.
GitResult runAlias(const QString& folder, const QString& script, const GitRunOptions& options = {})
{
    // "-c alias.probe=!..." defines the alias for this one call; the leading ! makes git run the
    // rest through a shell, and "probe" then invokes it.
    return GitRunner::run(
        folder, {QStringLiteral("-c"), QStringLiteral("alias.probe=!") + script, QStringLiteral("probe")},
        options);
}

} // namespace

TEST(GitRunner, DrainsBothChannelsBeyondPipeBuffers)
{
    TempGitSandbox sandbox;
    const auto repo = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    // Each order would stall a reader that empties one pipe before the other.
    for (const QString& script :
         {QStringLiteral("yes out | head -c 300000; yes err | head -c 300000 >&2; exit 3"),
          QStringLiteral("yes err | head -c 300000 >&2; yes out | head -c 300000; exit 3")}) {
        // "exit 3" makes the run fail, so the test also shows output is collected in full when git
        // fails.
        const GitResult result = runAlias(repo.path(), script);
        EXPECT_EQ(result.exitStatus, 3);
        EXPECT_FALSE(result.succeeded());
        // 300000 bytes on each channel is far more than a pipe holds, so both must be read while
        // git is still writing.
        EXPECT_EQ(result.standardOutput.size(), 300000);
        EXPECT_EQ(result.standardError.size(), 300000);
    }
}

TEST(GitRunner, FailureMessage)
{
    TempGitSandbox sandbox;
    const auto repo = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    struct Case {
        const char* script;
        QString message;
    };
    // The message is stderr with blank edges removed and inner lines joined with "; ". When stderr
    // has no text, only blanks, or bytes that do not decode, as in the sixth case, it falls back
    // to "git exited with N". The seventh case's bytes decode to the expected text and are kept.
    const Case cases[] = {
        {"printf '  fatal: broken\\n\\n' >&2; exit 2", QStringLiteral("fatal: broken")},
        {"exit 4", QStringLiteral("git exited with 4")},
        {"printf ' \\n\\t' >&2; exit 5", QStringLiteral("git exited with 5")},
        {"printf 'caf\\351\\n' >&2; exit 6", QStringLiteral("git exited with 6")},
        {"printf 'caf\\303\\251' >&2; exit 7", QStringLiteral("caf\u00e9")},
        // Lines of their own read as one line where a view shows one.
        {"printf 'Preparing worktree\\n  hook refused \\n\\nfatal: done\\n' >&2; exit 8",
         QStringLiteral("Preparing worktree; hook refused; fatal: done")},
    };
    for (const Case& c : cases) {
        const GitResult result = runAlias(repo.path(), QString::fromUtf8(c.script));
        EXPECT_EQ(result.failureMessage(), c.message) << c.script;
    }

    // A real git failure keeps git's own text.
    const GitResult outside =
        GitRunner::run(sandbox.root(), {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")});
    // 128 is git's exit status for a fatal error, and the sandbox root lies outside any
    // repository.
    EXPECT_EQ(outside.exitStatus, 128);
    EXPECT_TRUE(outside.failureMessage().startsWith(u"fatal: not a git repository"))
        << outside.failureMessage().toStdString();
}

TEST(GitRunner, Latin1BytesInADiffSurvive)
{
    TempGitSandbox sandbox;
    const auto repo = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    repo.commitFile(QStringLiteral("menu.txt"), "soup\n");
    repo.writeFile(QStringLiteral("menu.txt"), "soup\ncaf\xe9 au lait\n");

    const GitResult result = GitRunner::run(
        repo.path(), {QStringLiteral("diff"), QStringLiteral("--no-ext-diff"), QStringLiteral("HEAD")});
    ASSERT_TRUE(result.succeeded());
    // standardOutput keeps the raw byte; outputText replaces it with U+FFFD and still decodes the
    // rest of the diff.
    EXPECT_TRUE(result.standardOutput.contains("caf\xe9 au lait"));
    const QString text = result.outputText();
    EXPECT_TRUE(text.contains(u"diff --git a/menu.txt b/menu.txt"));
    EXPECT_TRUE(text.contains(QStringLiteral("+caf\ufffd au lait\n")));
}

TEST(GitRunner, DecodingWhileReadingGivesTheSameText)
{
    TempGitSandbox sandbox;
    const auto repo = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    // With decodeOutput set, run decodes while reading; the result leaves standardOutput empty and
    // must match a plain run's outputText and exit status.
    GitRunOptions decoding;
    decoding.decodeOutput = true;
    struct Case {
        const char* script;
        std::optional<QString> text; // checked when given
    };
    // The cases split one character's bytes across two writes with a pause between, keep a leading
    // byte order mark in the text, show that cat gets nothing from stdin, and run past 3 MB of
    // output. Where text is nullopt, only the match with a plain run is checked.
    const Case cases[] = {
        {"printf 'caf\\351 au lait\\n'", QStringLiteral("caf\ufffd au lait\n")},
        {"printf 'caf\\303'; sleep 0.2; printf '\\251\\n'", QStringLiteral("caf\u00e9\n")},
        {"printf '\\360\\237'; sleep 0.2; printf '\\230\\200'", QStringLiteral("\U0001F600")},
        {"printf 'end\\342\\202'", std::nullopt},
        {"printf '\\357\\273\\277branch\\n'", QStringLiteral("\ufeffbranch\n")},
        {"cat; echo nothing read", QStringLiteral("nothing read\n")},
        {"yes 'h\\303\\251llo w\\303\\266rld' | head -c 3000001", std::nullopt},
        {"true", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const GitResult plain = runAlias(repo.path(), QString::fromUtf8(c.script));
        const GitResult decoded = runAlias(repo.path(), QString::fromUtf8(c.script), decoding);
        EXPECT_TRUE(decoded.standardOutput.isEmpty());
        EXPECT_EQ(decoded.outputText(), plain.outputText());
        EXPECT_EQ(decoded.exitStatus, plain.exitStatus);
        if (c.text) {
            EXPECT_EQ(plain.outputText(), *c.text);
        }
    }
}

TEST(GitRunner, ChildEnvironment)
{
    TempGitSandbox sandbox;
    const auto repo = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    const auto other = TempGitRepository::init(sandbox.path(QStringLiteral("other")));
    sandbox.setEnvironment("GIT_DIR", (other.path() + QStringLiteral("/.git")).toUtf8());
    sandbox.setEnvironment("GIT_WORK_TREE", other.path().toUtf8());
    // All three inherited variables point at the other repository; run must drop them so rev-parse
    // reports the folder it was run in.
    sandbox.setEnvironment("GIT_INDEX_FILE", (other.path() + QStringLiteral("/.git/index")).toUtf8());

    const GitResult root =
        GitRunner::run(repo.path(), {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")});
    EXPECT_EQ(root.outputText(), repo.path() + u'\n');

    GitRunOptions options;
    options.environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    const GitResult seen =
        runAlias(repo.path(), QStringLiteral("printf '%s|%s' \"$GIT_OPTIONAL_LOCKS\" \"$GIT_DIR\""), options);
    // The variable set in options.environment reaches the alias, while GIT_DIR prints empty, so
    // the inherited value was removed.
    EXPECT_EQ(seen.outputText(), QStringLiteral("0|"));
}

TEST(GitRunner, LaunchFailureIsThrown)
{
    TempGitSandbox sandbox;
    ScopedGitExecutable missing(sandbox.path(QStringLiteral("no-such-git")));
    try {
        GitRunner::run(sandbox.root(), {QStringLiteral("status")});
        FAIL() << "expected a launch error";
    } catch (const GitLaunchError& error) {
        EXPECT_FALSE(error.description().isEmpty());
        // what() must hold the same text as description(), as UTF-8, so code that reads only
        // what() gets the same message.
        EXPECT_EQ(QString::fromUtf8(error.what()), error.description());
    }
}

TEST(GitRunner, RunsFromSeveralPoolThreadsAtOnce)
{
    TempGitSandbox sandbox;
    std::array<QString, 6> roots;
    for (size_t i = 0; i < roots.size(); ++i)
        roots[i] = TempGitRepository::init(sandbox.path(QStringLiteral("repo%1").arg(i))).path();

    std::array<QString, 6> answers;
    QThreadPool pool;
    pool.setMaxThreadCount(int(roots.size()));
    for (size_t i = 0; i < roots.size(); ++i) {
        // Each task writes only its own slot of answers, and waitForDone returns before the
        // comparison, so the array needs no lock; trimmed() drops git's newline.
        pool.start([&, i] {
            answers[i] =
                GitRunner::run(roots[i], {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")})
                    .outputText()
                    .trimmed();
        });
    }
    pool.waitForDone();
    EXPECT_EQ(answers, roots);
}

// git, and whatever it started, is ended at the time limit; the run fails with a message naming the limit.
TEST(GitRunner, ATimeLimitEndsGitsWholeProcessGroup)
{
    TempGitSandbox sandbox;
    const auto repo = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    const QString pidFile = sandbox.path(QStringLiteral("child.pid"));
    GitRunOptions options;
    // Long enough for git to start the alias on a loaded machine.
    options.timeLimit = std::chrono::milliseconds(3000);
    // The alias starts sleep in the background, writes its pid to pidFile and waits, so the alias
    // outlives the limit and the sleep runs below git.
    const GitResult result = runAlias(
        repo.path(), QStringLiteral("sleep 60 & echo $! > '") + pidFile + QStringLiteral("'; wait"), options);
    EXPECT_FALSE(result.succeeded());
    // timedOutAfter records the limit that was hit, and the message writes 3000 ms as "3 s".
    EXPECT_EQ(result.timedOutAfter, std::chrono::milliseconds(3000));
    EXPECT_EQ(result.failureMessage(), QStringLiteral("git did not answer within 3 s"));

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(file.readAll().trimmed().toInt());
    ASSERT_GT(child, 1);
    // The orphaned sleep is reaped by whoever adopts it; until then it may linger as a zombie.
    const auto gone = [child] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        // A missing /proc entry or state Z in the stat line both count as ended; the state letter
        // follows the command name in parentheses.
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    };
    // Polls up to 100 times at 20 ms, about two seconds, since the killed process may take a
    // moment to exit.
    for (int i = 0; i < 100 && !gone(); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(gone());

    // Within its limit a command runs as usual; the messages name the limit as a person would.
    options.timeLimit = std::chrono::milliseconds(15'000);
    EXPECT_TRUE(runAlias(repo.path(), QStringLiteral("true"), options).succeeded());
    // The preset limits are checked only through their messages: reading reads as 15 s, and diff's
    // limit is written in minutes.
    EXPECT_EQ(GitResult::timeLimitMessage(GitTimeLimits::reading), QStringLiteral("git did not answer within 15 s"));
    EXPECT_EQ(GitResult::timeLimitMessage(GitTimeLimits::diff), QStringLiteral("git did not answer within 2 min"));
}
