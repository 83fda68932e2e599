/*
 * Checks how PullRequestMonitor turns the answers of a fake gh command into PullRequestSnapshot
 * values. It covers both the synchronous readSnapshotSync and the asynchronous refresh of
 * workspace and observed-repository runtimes. The fixture gives each test a FakeGhCommand and a
 * repo folder inside a temporary directory. Each test scripts the fake's answer, asks the monitor,
 * then checks the snapshot and the folder and arguments the fake recorded.
 */
#include "platform/FileUrl.h"
#include "state/ObservedRepositoryRuntime.h"
#include "state/PullRequestMonitor.h"
#include "state/WorkspaceRuntime.h"
#include "support/FakeGhCommand.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrum;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class PullRequestMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The canonical path carries no symbolic links, so it can be compared directly with the
        // folder the fake records.
        m_repo = QFileInfo(m_dir.path()).canonicalFilePath() + u"/repo"_s;
        QDir().mkpath(m_repo);
    }

    QString repo() const { return m_repo; }

    FakeGhCommand m_gh;
    QTemporaryDir m_dir;
    QString m_repo;
};

struct AnswerCase {
    const char* name;
    QByteArray output;
    QByteArray errorOutput;
    int exitCode;
    PullRequestSnapshot expected; // compared without lastUpdated
};

// The snapshot that requestJson describes; only the status differs between table cases.
PullRequestSnapshot openRequest(PullRequestStatus status)
{
    PullRequestSnapshot s;
    s.number = 12;
    s.title = u"Fix the widget"_s;
    s.url = QUrl(u"https://github.com/owner/repo/pull/12"_s);
    s.status = status;
    s.changedFiles = 3;
    s.additions = 40;
    s.deletions = 7;
    return s;
}

// The state, isDraft and mergedAt values are spliced in raw, so callers pass JSON literals such as
// "\"OPEN\"", false or null. The extra object checks that unknown keys are ignored.
QByteArray requestJson(const QByteArray& state, const QByteArray& isDraft, const QByteArray& mergedAt)
{
    return R"({"number":12,"title":"Fix the widget","url":"https://github.com/owner/repo/pull/12","state":)" +
           state + R"(,"isDraft":)" + isDraft + R"(,"mergedAt":)" + mergedAt +
           R"(,"changedFiles":3,"additions":40,"deletions":7,"extra":{"ignored":true}})" + "\n";
}

// An error with every other field empty, which is what a failed read is expected to yield.
PullRequestSnapshot failure(const QString& error)
{
    PullRequestSnapshot s;
    s.error = error;
    return s;
}

PullRequestSnapshot onlyStatus(PullRequestStatus status)
{
    PullRequestSnapshot s;
    s.status = status;
    return s;
}

} // namespace

TEST_F(PullRequestMonitorTest, TurnsGhAnswersIntoSnapshots)
{
    // The status rules as traced: state OPEN with isDraft true gives draft, and an unrecognised
    // state gives merged only when mergedAt is a non-empty string. A wrongly typed field is
    // dropped rather than failing the read. Both spellings of a "no pull request" message on exit
    // 1 give an empty snapshot with no error, as blank output does. Otherwise the trimmed error
    // output becomes the error, a generic message is used when there is none, and error output
    // that is not UTF-8 falls back to the exit code.
    const std::vector<AnswerCase> cases = {
        {"open", requestJson("\"OPEN\"", "false", "null"), {}, 0, openRequest(PullRequestStatus::open)},
        {"closed", requestJson("\"CLOSED\"", "false", "null"), {}, 0, openRequest(PullRequestStatus::closed)},
        {"draft although open", requestJson("\"OPEN\"", "true", "null"), {}, 0,
         openRequest(PullRequestStatus::draft)},
        {"merged by state", requestJson("\"MERGED\"", "false", "null"), {}, 0,
         openRequest(PullRequestStatus::merged)},
        {"merged by mergedAt", requestJson("\"LANDED\"", "false", "\"2024-05-01T10:00:00Z\""), {}, 0,
         openRequest(PullRequestStatus::merged)},
        {"unknown state", requestJson("\"LANDED\"", "false", "\"\""), {}, 0,
         openRequest(PullRequestStatus::unknown)},
        {"no state at all", "{}", {}, 0, onlyStatus(PullRequestStatus::unknown)},
        {"wrongly typed fields",
         R"({"number":"12","title":5,"url":"not a url","state":1,"isDraft":"true","mergedAt":true,)"
         R"("changedFiles":1.5,"additions":true,"deletions":null})",
         {}, 0, onlyStatus(PullRequestStatus::unknown)},
        {"no pull request", {}, "no pull requests found for branch \"feature\"\n", 1, {}},
        {"no pull request in capitals", {}, "NO PULL REQUEST FOUND for this branch", 1, {}},
        {"blank output", " \n\t\n", {}, 0, {}},
        {"array", "[]", {}, 0, failure(u"Could not parse pull request information."_s)},
        {"not JSON", "Welcome to gh!", {}, 0, failure(u"illegal value"_s)},
        {"gh's own message", {}, "  To get started with GitHub CLI, please run:  gh auth login\n", 4,
         failure(u"To get started with GitHub CLI, please run:  gh auth login"_s)},
        {"failure without a message", {}, {}, 1, failure(u"Could not read pull request information."_s)},
        {"error output that is not UTF-8", {}, "\xff\xfe", 3, failure(u"gh exited with 3"_s)},
    };
    // Each case replaces the fake's answer before reading, so the cases share one fake and one
    // folder.
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_gh.answer(c.output, c.errorOutput, c.exitCode);
        PullRequestSnapshot read = PullRequestMonitor::readSnapshotSync(repo());
        // lastUpdated is stamped on every read, failures and empty answers included. It is then
        // reset because its time cannot be predicted in the expected values.
        EXPECT_TRUE(read.lastUpdated.has_value());
        read.lastUpdated.reset();
        EXPECT_EQ(read, c.expected) << read.error.value_or(u"(no error)"_s).toStdString();
    }
    // gh was asked in the repository folder for exactly these fields.
    EXPECT_EQ(m_gh.recordedFolder(), repo());
    // After the loop this shows the arguments of the last call, which asks for exactly the fields
    // the table's JSON supplies.
    EXPECT_EQ(m_gh.recordedArguments(),
              QStringList({u"pr"_s, u"view"_s, u"--json"_s,
                           u"number,title,url,state,isDraft,mergedAt,changedFiles,additions,deletions"_s}));
}

// A missing gh and a missing folder are each reported as an error, not by running anything. For
// the missing folder recordedFolder stays empty, although a fresh answer was set.
TEST_F(PullRequestMonitorTest, ReportsMissingGhAndMissingFolder)
{
    m_gh.remove();
    EXPECT_EQ(PullRequestMonitor::readSnapshotSync(repo()).error,
              u"GitHub CLI not found in login shell PATH."_s);

    m_gh.answer("{}");
    const PullRequestSnapshot missing = PullRequestMonitor::readSnapshotSync(repo() + u"/gone"_s);
    EXPECT_EQ(missing.error, u"Repository path no longer exists."_s);
    EXPECT_TRUE(missing.lastUpdated.has_value());
    EXPECT_FALSE(m_gh.recordedFolder().has_value());
}

// The script starts a 30-second background sleep, writes its process id to a scratch file and
// waits for it. A 3-second limit therefore ends the read with the generic failure.
TEST_F(PullRequestMonitorTest, EndsAHangingGhAfterTheTimeLimit)
{
    m_gh.setScript(R"(sleep 30 & echo $! > "$fake/sleeper"; wait)");
    const PullRequestSnapshot read = PullRequestMonitor::readSnapshotSync(repo(), 3s);
    EXPECT_EQ(read.error, u"Could not read pull request information."_s);

    // What gh started ends with it.
    QFile sleeperFile(m_gh.scratchPath(u"sleeper"_s));
    ASSERT_TRUE(sleeperFile.open(QIODevice::ReadOnly));
    // Builds the Linux /proc/<pid>/stat path from the id that the script wrote.
    const QString stat = u"/proc/"_s + QString::fromLatin1(sleeperFile.readAll().trimmed()) + u"/stat"_s;
    auto alive = [&] {
        QFile file(stat);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray fields = file.readAll();
        // The process name sits in parentheses and may itself contain ')', so the state letter is
        // taken two characters after the last ')'. A zombie (Z) or dead (X) state counts as ended,
        // as does a stat file that cannot be opened.
        const qsizetype state = fields.lastIndexOf(')') + 2;
        return state < fields.size() && fields[state] != 'Z' && fields[state] != 'X';
    };
    QElapsedTimer clock;
    clock.start();
    // Ending the process is not instant, so the test polls every 20 ms for up to 10 seconds.
    while (alive() && clock.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_FALSE(alive());
}

// refresh is asynchronous, and each result is awaited through pullRequestChanged. Without a git
// snapshot gh runs in the workspace folder. Once setGit supplies a repoRoot, gh runs there
// instead.
TEST_F(PullRequestMonitorTest, WorkspaceReadsInItsRepositoryRootOrElseItsFolder)
{
    m_gh.answer(requestJson("\"OPEN\"", "false", "null"));
    const QString root = QFileInfo(m_dir.path()).canonicalFilePath() + u"/root"_s;
    QDir().mkpath(root);
    WorkspaceRuntime workspace({QUuid::createUuid(), QUuid::createUuid(), WorkspaceKind::mainCheckout(),
                                fileUrl(repo(), true)});
    PullRequestMonitor monitor;
    QSignalSpy stored(&workspace, &WorkspaceRuntime::pullRequestChanged);

    monitor.refresh(&workspace);
    ASSERT_TRUE(stored.wait(10000));
    EXPECT_EQ(workspace.pullRequest().number, 12);
    EXPECT_EQ(m_gh.recordedFolder(), repo());

    GitSnapshot git;
    git.repoRoot = root;
    workspace.setGit(git);
    m_gh.answer({}, "no pull requests found", 1);
    monitor.refresh(&workspace);
    ASSERT_TRUE(stored.wait(10000));
    EXPECT_EQ(m_gh.recordedFolder(), root);
    // A branch without a pull request clears the earlier one, without an error.
    EXPECT_FALSE(workspace.pullRequest().number.has_value());
    EXPECT_FALSE(workspace.pullRequest().error.has_value());
}

// No signal within the wait and an empty snapshot show that a hidden repository is not read.
// Deleting a runtime while its read is under way must not disturb the others.
TEST_F(PullRequestMonitorTest, SkipsHiddenRepositoriesAndSurvivesDroppedRuntimes)
{
    m_gh.answer(requestJson("\"OPEN\"", "false", "null"));
    PullRequestMonitor monitor;
    ObservedRepositoryRecord record{QUuid::createUuid(), QUuid::createUuid(), fileUrl(repo(), true),
                                    QDateTime::currentDateTimeUtc(), true};
    ObservedRepositoryRuntime hidden(record);
    QSignalSpy hiddenStored(&hidden, &ObservedRepositoryRuntime::pullRequestChanged);
    monitor.refresh(&hidden);

    // A visible one is read in its root; one dropped while gh runs is never touched.
    record.id = QUuid::createUuid();
    record.isHidden = false;
    ObservedRepositoryRuntime visible(record);
    QSignalSpy visibleStored(&visible, &ObservedRepositoryRuntime::pullRequestChanged);
    monitor.refresh(&visible);
    auto dropped = std::make_unique<ObservedRepositoryRuntime>(record);
    monitor.refresh(dropped.get());
    QCoreApplication::processEvents(); // the reading has started
    dropped.reset();

    ASSERT_TRUE(visibleStored.wait(10000));
    EXPECT_EQ(visible.pullRequest().status, PullRequestStatus::open);
    // Gives any read of the hidden repository time to arrive before the signal count is checked.
    QTest::qWait(300);
    EXPECT_EQ(hiddenStored.count(), 0);
    EXPECT_EQ(hidden.pullRequest(), PullRequestSnapshot::empty());
}
