/*
 * Drives PtyProcess with /bin/sh and /usr/bin/env children and checks what it reports back. The
 * checks cover the raw wait status, the order of output and the exit callback, and the process id
 * and master descriptor across restarts. They also cover reaping after terminate or destruction,
 * the child's starting state, exact arguments, environment and window size, and full delivery of
 * large input and output. PtyRun wraps one PtyProcess and collects its callbacks, and the tests
 * read output, exits and status once waitUntil returns. Output is appended by queued calls to a
 * receiver object, so it lands only when the test's thread handles its queued events, and the
 * waits rely on that.
 */
#include "terminal/PtyProcess.h"
#include "terminal/TerminalEnvironment.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace kestrum;
using kestrum::terminaltest::processExists;
using kestrum::terminaltest::waitUntil;

namespace {

// Owns one PtyProcess whose handlers are installed in the constructor. A test may replace either
// handler afterwards, as two tests below do. A replacement exit handler must still increment exits
// itself, because finish waits on that counter.
struct PtyRun {
    // Output comes on the process's reader thread; it is appended here on the test's thread, in order.
    QObject receiver;
    PtyProcess process;
    QByteArray output;
    // Counts exit-handler calls: a child reported twice shows up as 2, and a child silenced by
    // terminate shows up as 0.
    int exits = 0;
    // The last value given to the exit handler; it stays empty until the first exit.
    std::optional<int> status;

    PtyRun() {
        // The chunk's bytes are copied into the queued functor. The append on the test's thread
        // therefore does not depend on the view once the handler has returned.
        process.setOutputHandler([this](QByteArrayView chunk) {
            QMetaObject::invokeMethod(
                &receiver, [this, bytes = chunk.toByteArray()] { output.append(bytes); },
                Qt::QueuedConnection);
        });
        process.setExitHandler([this](std::optional<int> value) {
            ++exits;
            status = value;
        });
    }

    // The defaults give the child PATH as its only environment entry and an 80 by 24 window. The
    // result of start is passed straight through; it is false when start refuses, as it does over
    // a running child.
    bool start(const QString& program, const QStringList& arguments,
               const QStringList& environment = {QStringLiteral("PATH=/usr/bin:/bin")}, int columns = 80,
               int rows = 24) {
        return process.start(program, arguments, environment, columns, rows);
    }

    // True once the exit handler has run at least once, and false if waitUntil gives up first.
    bool finish() {
        return waitUntil([this] { return exits > 0; });
    }
};

QString sh() {
    return QStringLiteral("/bin/sh");
}

} // namespace

// The expected values follow the wait status encoding. A normal exit puts the code in the second
// byte, so exit 1 gives 256 and exit 3 gives 3 * 256 = 768. A death by signal leaves the signal
// number itself; here that is SIGTERM, sent by the shell to its own $$.
TEST(PtyProcessTest, ReportsTheRawWaitStatus) {
    struct Case {
        const char* script;
        int status;
    };
    const Case cases[] = {{"exit 0", 0}, {"exit 1", 256}, {"exit 3", 768}, {"kill -TERM $$", SIGTERM}};
    for (const Case& c : cases) {
        // A fresh PtyRun per case, so exits counts only this child's reports.
        PtyRun run;
        ASSERT_TRUE(run.start(sh(), {QStringLiteral("-c"), QString::fromLatin1(c.script)}));
        ASSERT_TRUE(run.finish()) << c.script;
        EXPECT_EQ(run.status, std::optional<int>(c.status)) << c.script;
        EXPECT_EQ(run.exits, 1);
        EXPECT_FALSE(run.process.isRunning());
        // processId still returns the finished child's id, so a live process with that id would
        // mean the child was never waited for.
        EXPECT_FALSE(processExists(run.process.processId())) << "left a zombie: " << c.script;
    }
}

// The replaced exit handler snapshots output at the moment of exit. 2000 lines arrive in many
// chunks and the last one must already be appended, so the exit report must run after every queued
// output append. Lines end in CR LF because the terminal turns each newline into that pair.
TEST(PtyProcessTest, DeliversOutputBeforeTheExit) {
    PtyRun run;
    QByteArray seenAtExit;
    run.process.setExitHandler([&](std::optional<int>) {
        ++run.exits;
        seenAtExit = run.output;
    });
    ASSERT_TRUE(
        run.start(sh(), {QStringLiteral("-c"),
                         QStringLiteral("i=0; while [ $i -lt 2000 ]; do echo line $i; i=$((i+1)); done")}));
    ASSERT_TRUE(run.finish());
    EXPECT_TRUE(seenAtExit.contains("line 1999\r\n"));
}

TEST(PtyProcessTest, ProcessIdAndDescriptorFollowTheChild) {
    PtyRun run;
    // Before any start, the id is 0, the descriptor is -1 and nothing is running.
    EXPECT_EQ(run.process.processId(), 0);
    EXPECT_EQ(run.process.masterDescriptor(), -1);
    EXPECT_FALSE(run.process.isRunning());

    // read line keeps the child alive until the test writes a newline further down.
    ASSERT_TRUE(run.start(sh(), {QStringLiteral("-c"), QStringLiteral("read line")}));
    const pid_t first = run.process.processId();
    EXPECT_GT(first, 0);
    EXPECT_GE(run.process.masterDescriptor(), 0);
    EXPECT_TRUE(run.process.isRunning());
    // A second start while the child runs returns false and leaves the running child's id in
    // place.
    EXPECT_FALSE(run.start(sh(), {QStringLiteral("-c"), QStringLiteral("exit 0")}))
        << "started over a running child";
    EXPECT_EQ(run.process.processId(), first);

    // The master is opened close-on-exec so other children never inherit it.
    EXPECT_TRUE(::fcntl(run.process.masterDescriptor(), F_GETFD) & FD_CLOEXEC);

    run.process.write("\n");
    ASSERT_TRUE(run.finish());
    // The finished child's id stays readable after the exit. The descriptor's return to -1 is
    // waited for rather than checked at once.
    EXPECT_EQ(run.process.processId(), first);
    EXPECT_TRUE(waitUntil([&] { return run.process.masterDescriptor() == -1; }));

    // Once the first child is gone, the same object starts another one with a new id, and that
    // child's exit brings the count to 2.
    ASSERT_TRUE(run.start(sh(), {QStringLiteral("-c"), QStringLiteral("exit 0")}));
    EXPECT_NE(run.process.processId(), first);
    ASSERT_TRUE(waitUntil([&] { return run.exits == 2; }));
}

TEST(PtyProcessTest, TerminateSendsNoExitAndLeavesNoZombie) {
    PtyRun run;
    // exec makes sleep replace the shell, so the recorded pid is the very process terminate has to
    // end.
    ASSERT_TRUE(run.start(sh(), {QStringLiteral("-c"), QStringLiteral("echo started; exec sleep 30")}));
    ASSERT_TRUE(waitUntil([&] { return run.output.contains("started"); }));
    const pid_t pid = run.process.processId();

    // terminate closes the master and clears the running state before it returns. Reaping is only
    // waited for afterwards, through the pid disappearing.
    run.process.terminate();
    EXPECT_EQ(run.process.masterDescriptor(), -1);
    EXPECT_FALSE(run.process.isRunning());
    EXPECT_EQ(run.process.processId(), pid);
    EXPECT_TRUE(waitUntil([&] { return !processExists(pid); })) << "child not reaped";
    // Gives a late exit report time to arrive before the test checks that terminate produced none.
    QTest::qWait(50);
    EXPECT_EQ(run.exits, 0);
}

TEST(PtyProcessTest, ChildStillEndingWhenTheNextStartsIsStillReaped) {
    PtyRun run;
    // Outlives SIGTERM and the hang-up for a moment, as an agent winding down would.
    ASSERT_TRUE(
        run.start(sh(), {QStringLiteral("-c"), QStringLiteral("trap '' TERM HUP; echo started; sleep 0.3")}));
    ASSERT_TRUE(waitUntil([&] { return run.output.contains("started"); }));
    const pid_t first = run.process.processId();

    // The child ignores TERM and HUP, so it is still alive for up to 0.3 seconds when the next
    // start runs. start must succeed over it, and the earlier child must still be reaped.
    run.process.terminate();
    ASSERT_TRUE(run.start(sh(), {QStringLiteral("-c"), QStringLiteral("exec sleep 30")}));
    EXPECT_TRUE(waitUntil([&] { return !processExists(first); })) << "the earlier child was left a zombie";
    // The first child's end goes unreported because terminate silenced it, and the second child is
    // still sleeping.
    EXPECT_EQ(run.exits, 0);
    // Ends the sleep 30 child before run is destroyed.
    run.process.terminate();
}

TEST(PtyProcessTest, ChildOfADestroyedProcessObjectIsStillReaped) {
    pid_t pid = 0;
    {
        // PtyRun and its PtyProcess are destroyed at the end of this scope while the child sleeps;
        // the child must still end and be waited for.
        PtyRun run;
        ASSERT_TRUE(run.start(sh(), {QStringLiteral("-c"), QStringLiteral("echo started; exec sleep 30")}));
        ASSERT_TRUE(waitUntil([&] { return run.output.contains("started"); }));
        pid = run.process.processId();
    }
    EXPECT_TRUE(waitUntil([&] { return !processExists(pid); }));
}

TEST(PtyProcessTest, ChildStartsCleanInANewSession) {
    // A leaked descriptor, an ignored and a blocked signal in the parent must not reach the child.
    int leak[2];
    // Both pipe ends are open in the parent while start runs, and the child must show neither
    // among its descriptors.
    ASSERT_EQ(::pipe(leak), 0);
    // Ignoring SIGUSR1 and blocking SIGUSR2 makes both masks nonzero in the parent. All-zero
    // SigBlk and SigIgn lines in the child therefore show that start reset them.
    const auto previousHandler = ::signal(SIGUSR1, SIG_IGN);
    sigset_t blocked;
    sigset_t previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    PtyRun run;
    // After set --, the stat fields are $1 pid, $5 process group and $6 session; the command name
    // sh has no space that would shift them.
    const QString script =
        QStringLiteral("grep -E '^Sig(Blk|Ign)' /proc/self/status; "
                       "set -- $(cat /proc/$$/stat); echo sid $6 pgid $5 pid $1; "
                       // Not in a pipeline: the shell holds a pipeline's pipes while it starts its commands.
                       "ls -l /proc/$$/fd; "
                       "tty");
    ASSERT_TRUE(run.start(sh(), {QStringLiteral("-c"), script}));
    // The parent's signal state and the pipe are restored only after the child has finished, so
    // the child is started while they are in force.
    ASSERT_TRUE(run.finish());
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::signal(SIGUSR1, previousHandler);
    ::close(leak[0]);
    ::close(leak[1]);

    const QString text = QString::fromUtf8(run.output);
    EXPECT_TRUE(text.contains(QStringLiteral("SigBlk:\t0000000000000000"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("SigIgn:\t0000000000000000"))) << text.toStdString();

    const auto ids = QRegularExpression(QStringLiteral("sid +(\\d+) pgid +(\\d+) pid (\\d+)")).match(text);
    ASSERT_TRUE(ids.hasMatch()) << text.toStdString();
    // A session id and group id equal to the pid mean the child leads a new session and a new
    // group.
    EXPECT_EQ(ids.captured(1), ids.captured(3));
    EXPECT_EQ(ids.captured(2), ids.captured(3));

    // The output ends with a newline, so section -1 is empty and section -2 is the tty line
    // printed last.
    const QString ttyName = text.section(QLatin1Char('\n'), -2, -2).trimmed();
    EXPECT_TRUE(ttyName.startsWith(QStringLiteral("/dev/pts/"))) << text.toStdString();
    QStringList descriptors;
    // Each ls -l entry reads like ' 1 -> /dev/pts/N'. The loop collects the descriptor numbers and
    // requires every link target to be the child's own terminal.
    for (const auto& match : QRegularExpression(QStringLiteral(" (\\d+) -> (\\S+)")).globalMatch(text)) {
        descriptors.append(match.captured(1));
        EXPECT_EQ(match.captured(2).toStdString(), ttyName.toStdString())
            << "descriptor " << match.captured(1).toStdString();
    }
    // Exactly 0, 1 and 2, in that order, so no other descriptor was inherited.
    EXPECT_EQ(descriptors.join(QLatin1Char(' ')).toStdString(), "0 1 2");
}

TEST(PtyProcessTest, PassesArgumentsAndEnvironmentExactly) {
    PtyRun run;
    // An empty argument list and a three-entry environment. env must print exactly those entries,
    // with the space and the empty value unchanged, and nothing inherited from the test.
    ASSERT_TRUE(run.process.start(
        QStringLiteral("/usr/bin/env"), {},
        {QStringLiteral("A=1"), QStringLiteral("SPACED=x y"), QStringLiteral("EMPTY=")}, 80, 24));
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.output, QByteArray("A=1\r\nSPACED=x y\r\nEMPTY=\r\n"));

    PtyRun args;
    // With sh -c, the first argument after the script becomes $0 and the rest become $@, so the
    // empty last argument must still print as [].
    ASSERT_TRUE(args.start(sh(), {QStringLiteral("-c"), QStringLiteral("printf '[%s]' \"$0\" \"$@\""),
                                  QStringLiteral("zero"), QStringLiteral("a b"), QStringLiteral("")}));
    ASSERT_TRUE(args.finish());
    EXPECT_EQ(args.output, QByteArray("[zero][a b][]"));
}

TEST(PtyProcessTest, WindowSizeReachesTheChild) {
    PtyRun run;
    // stty size prints rows then columns, so start's 90 columns and 33 rows appear as 33 90.
    ASSERT_TRUE(run.start(sh(), {QStringLiteral("-c"), QStringLiteral("stty size; read line; stty size")}, {},
                          90, 33));
    ASSERT_TRUE(waitUntil([&] { return run.output.contains("33 90"); })) << run.output.constData();
    // The child is blocked in read, so its second stty size sees the new size only if
    // setWindowSize reached its terminal; it then prints 40 120.
    EXPECT_TRUE(run.process.setWindowSize(120, 40));
    run.process.write("\n");
    ASSERT_TRUE(run.finish());
    EXPECT_TRUE(run.output.contains("40 120")) << run.output.constData();
}

TEST(PtyProcessTest, LargeInputIsWrittenCompletely) {
    PtyRun run;
    ASSERT_TRUE(
        run.start(sh(), {QStringLiteral("-c"),
                         QStringLiteral("stty -echo -icanon; printf ready; head -c 200000 | wc -c")}));
    // Before stty the line discipline would drop what overflows a canonical line.
    ASSERT_TRUE(waitUntil([&] { return run.output.contains("ready"); }));
    // wc prints its count only after head has read all 200000 bytes. A short write would leave the
    // child waiting, and finish would fail.
    run.process.write(QByteArray(200000, 'x'));
    ASSERT_TRUE(run.finish());
    EXPECT_TRUE(run.output.contains("200000")) << run.output.right(200).constData();
}

// The reader keeps draining the terminal while the handler is busy with what came before, so a streaming
// child is not held up by parsing: here it finishes writing while the handler is still blocked on the
// first chunk. Everything still arrives, in order, before the exit.
TEST(PtyProcessTest, ABusyHandlerDoesNotHoldTheChildBack) {
    QTemporaryDir folder;
    // The child touches this file after its last line. That gives the test a signal that does not
    // pass through the blocked handler.
    const QString done = folder.filePath(QStringLiteral("done"));
    PtyRun run;
    std::mutex gate;
    // Locked by the test before start, so the first handler call waits on it until the unlock
    // below.
    gate.lock();
    std::atomic<bool> blocked = false;
    run.process.setOutputHandler([&](QByteArrayView chunk) {
        // Only the first call waits: exchange returns false just once, and every later call passes
        // straight through.
        if (!blocked.exchange(true)) {
            const std::lock_guard wait(gate);
        }
        QMetaObject::invokeMethod(
            &run.receiver, [&run, bytes = chunk.toByteArray()] { run.output.append(bytes); },
            Qt::QueuedConnection);
    });
    QByteArray seenAtExit;
    run.process.setExitHandler([&](std::optional<int>) {
        ++run.exits;
        seenAtExit = run.output;
    });
    // stty -opost keeps newlines as bare LF. Each of the 1500 lines is therefore %099d plus a
    // newline, 100 bytes, or 150000 bytes after 'start'.
    const QString script =
        QStringLiteral("stty -opost; printf start; i=0; while [ $i -lt 1500 ]; do printf '%") +
        QStringLiteral("099d\\n' $i; i=$((i+1)); done; touch '") + done + QStringLiteral("'; printf end");
    ASSERT_TRUE(run.start(sh(), {QStringLiteral("-c"), script}));
    // Waits, with the longer limit given as the second argument, while the handler is still
    // blocked. The file appears only if the child finished writing in the meantime.
    const bool finishedWhileBlocked = waitUntil([&] { return QFile::exists(done); }, 10000);
    // Unlocked whatever the outcome, so the handler and the rest of the output can proceed.
    gate.unlock();
    EXPECT_TRUE(finishedWhileBlocked) << "the child waited for the handler";
    ASSERT_TRUE(run.finish());
    QByteArray expected = "start";
    for (int line = 0; line < 1500; ++line)
        expected += QByteArray::number(line).rightJustified(99, '0') + '\n';
    EXPECT_EQ(seenAtExit, expected + "end");
}
