/*
 * Tests how the view reports and logs the output it receives, and how a TerminalDelegateBridge
 * passes exit statuses, titles and directories from a running child to its closures. Output timing
 * follows an injected clock, so whether a report is made depends on the value set in now rather
 * than on real time. The bridge tests start real /bin/sh children and run the event loop until
 * their events arrive or the wait times out.
 */
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalDelegateBridge.h"

#include "support/SessionTestRig.h"
#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QUuid>

using namespace kestrum;
using kestrum::terminaltest::waitUntil;

namespace {

// Hands chunks to the view as its pseudo-terminal would.
class ProbeView : public KestrumTerminalView {
public:
    using KestrumTerminalView::receiveOutput;
};

// A bridge whose closures record what reached them.
struct BridgeCalls {
    std::vector<std::optional<int>> exits;
    QStringList titles;
    QList<std::optional<QString>> directories;

    // The closures capture this, so the BridgeCalls must outlive the bridge and every view the
    // bridge is given to.
    std::shared_ptr<TerminalDelegateBridge> bridge() {
        return std::make_shared<TerminalDelegateBridge>(
            [this](std::optional<int> status) { exits.push_back(status); },
            [this](const QString& title) { titles.append(title); },
            [this](const std::optional<QString>& directory) { directories.append(directory); });
    }
};

} // namespace

// A report fires when none has been made yet, when pending bytes reach 1,048,576, or when at least
// 5,000 ms have passed since the last report. Anything else stays pending.
TEST(KestrumTerminalView, OutputIsReportedAtOnceThenPerMebibyteOrFiveSeconds) {
    ProbeView view;
    qint64 now = 1'000'000;
    view.setClock([&] { return now; });
    QList<qint64> reports;
    view.setOutputReceived([&](qint64 bytes) { reports.append(bytes); });

    struct Step {
        qint64 at;
        qint64 bytes;
        std::optional<qint64> reported;
    };
    // Trace: 20 + 1,048,555 leaves 1,048,575 pending at 2000, so the single byte at 3000 completes
    // a mebibyte. Then 5 + 1 wait until 8000, where 5 + 1 + 1 = 7 are sent because 8000 - 3000 is
    // 5000.
    const Step steps[] = {
        {0, 10, 10},                     // the last report lies in the distant past
        {1000, 20, std::nullopt},        // within 5 s: pending
        {2000, 1'048'555, std::nullopt}, // 1,048,575 pending
        {3000, 1, 1'048'576},            // the 1,048,576th byte: the whole amount at once
        {3001, 5, std::nullopt},
        {7999, 1, std::nullopt},      // 4.999 s after the last report
        {8000, 1, 7},                 // 5 s after it
        {8000, 2'000'000, 2'000'000}, // a single large chunk
        {8001, 1, std::nullopt},
    };
    // One zero-filled buffer large enough for the biggest step; each step feeds a prefix of it.
    const QByteArray filler(2'000'000, '\0');
    qint64 chunks = 0;
    for (const Step& step : steps) {
        now = 1'000'000 + step.at;
        const qsizetype before = reports.size();
        view.receiveOutput(QByteArrayView(filler.constData(), step.bytes));
        ++chunks;
        if (step.reported) {
            ASSERT_EQ(reports.size(), before + 1) << step.at;
            EXPECT_EQ(reports.last(), *step.reported) << step.at;
            EXPECT_EQ(view.pendingOutputByteCount(), 0);
        } else {
            EXPECT_EQ(reports.size(), before) << step.at;
        }
    }
    // Every chunk is fed exactly once, whether or not it triggered a report, so the feed sequence
    // equals the number of chunks.
    EXPECT_EQ(view.feedSequence(), chunks);
    EXPECT_EQ(view.pendingOutputByteCount(), 1);
}

TEST(KestrumTerminalView, EveryChunkIsFedOnceInOrderAndAnUnwiredViewLogsUnknown) {
    ProbeView view;
    CapturedLogLines log;
    // These two chunks split one line; the text joins on row 0 only if they are fed in order.
    view.receiveOutput("ab");
    view.receiveOutput("c\r\nsecond");
    EXPECT_EQ(view.lockedTerminal()->rowText(0).trimmed(), u"abc");
    EXPECT_EQ(view.lockedTerminal()->rowText(1).trimmed(), u"second");
    // Only the first chunk is sampled. The second arrives in the same five-second window and adds
    // no log line.
    EXPECT_EQ(
        log.count(QStringLiteral("Terminal feed sample: session unknown, kind unknown, sequence 1, bytes 2")),
        1);
    // One sample per five-second window.
    EXPECT_EQ(log.count(QStringLiteral("Terminal feed sample")), 1);

    const QUuid id = QUuid::createUuid();
    view.setDiagnosticSessionId(id);
    view.setDiagnosticSessionKind(QStringLiteral("codex_cli"));
    // The clock jumps far past the first sample, which opens a new window. The third chunk is
    // therefore sampled, with the session id in upper case and without braces.
    qint64 now = 1'000'000'000;
    view.setClock([&] { return now; });
    view.receiveOutput("x");
    EXPECT_EQ(log.count(u"Terminal feed sample: session " + id.toString(QUuid::WithoutBraces).toUpper() +
                        u", kind codex_cli, sequence 3, bytes 1"),
              1);
}

// Exits arrive as raw wait statuses: exit code n shows as n * 256, so exit 3 gives 768, and a
// signal shows as its number, 15 for TERM.
TEST(TerminalDelegateBridge, ExitStatusesPassAsRawWaitStatuses) {
    struct Case {
        const char* script;
        int status;
    };
    const Case cases[] = {
        {"exit 0", 0},
        {"exit 1", 256},
        {"exit 3", 768},
        {"kill -TERM $$", 15},
    };
    for (const Case& c : cases) {
        KestrumTerminalView view;
        BridgeCalls calls;
        const auto bridge = calls.bridge();
        view.setProcessDelegate(bridge);
        ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/sh"),
                                      {QStringLiteral("-c"), QString::fromLatin1(c.script)}));
        ASSERT_TRUE(waitUntil([&] { return !calls.exits.empty(); })) << c.script;
        ASSERT_EQ(calls.exits.size(), 1u);
        EXPECT_EQ(calls.exits.front(), c.status) << c.script;
    }
}

TEST(TerminalDelegateBridge, NoExitArrivesAfterTheViewsTerminate) {
    KestrumTerminalView view;
    BridgeCalls calls;
    const auto bridge = calls.bridge();
    view.setProcessDelegate(bridge);
    ASSERT_TRUE(
        view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30")}));
    const pid_t child = view.processId();
    view.terminate();
    // The check waits until /proc has no entry, which means even the zombie has been reaped. The
    // extra 100 ms gives any late exit call time to arrive.
    EXPECT_TRUE(waitUntil([&] { return !terminaltest::processExists(child); }));
    QTest::qWait(100);
    EXPECT_TRUE(calls.exits.empty());
    EXPECT_EQ(view.ptyDescriptor(), -1);
}

// The second bridge is set twice, replacing the first. Only the second must stay wired, and it
// must report each event once, not once per call.
TEST(TerminalDelegateBridge, ARewiredViewReportsEachEventOnceToTheNewBridge) {
    KestrumTerminalView view;
    view.show();
    terminaltest::resizeToGrid(view, 80, 24);
    BridgeCalls first;
    BridgeCalls second;
    const auto firstBridge = first.bridge();
    const auto secondBridge = second.bridge();
    view.setProcessDelegate(firstBridge);
    view.setProcessDelegate(secondBridge);
    view.setProcessDelegate(secondBridge);

    // The child sets its title with OSC 0 and its directory with OSC 7. It then stays alive half a
    // second, so the resize below happens while it is still running.
    ASSERT_TRUE(view.startProcess(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "printf '\\033]0;Agent\\007\\033]7;file://localhost/srv/app\\007'; sleep 0.5; exit 1")}));
    ASSERT_TRUE(waitUntil([&] { return !second.titles.isEmpty(); }));
    // A size change only repaints; it reaches none of the closures.
    terminaltest::resizeToGrid(view, 60, 20);
    EXPECT_EQ(view.lockedTerminal()->columns(), 60);
    EXPECT_TRUE(view.isProcessRunning());
    ASSERT_TRUE(waitUntil([&] { return !second.exits.empty(); }));
    // This short wait after the exit lets any duplicate event arrive before the counts are
    // checked.
    QTest::qWait(50);

    EXPECT_EQ(second.titles, QStringList{QStringLiteral("Agent")});
    // The file URL with host localhost reaches the closure as its path alone.
    EXPECT_EQ(second.directories, (QList<std::optional<QString>>{QStringLiteral("/srv/app")}));
    ASSERT_EQ(second.exits.size(), 1u);
    EXPECT_EQ(second.exits.front(), 256);
    EXPECT_TRUE(first.titles.isEmpty());
    EXPECT_TRUE(first.directories.isEmpty());
    EXPECT_TRUE(first.exits.empty());
}
