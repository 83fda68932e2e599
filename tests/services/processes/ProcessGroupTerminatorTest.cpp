/*
 * Exercises ProcessGroupTerminator's escalation of SIGHUP, SIGTERM and SIGKILL against real
 * process groups, and TerminalCommandDetector's check for a foreground command. Each group is led
 * by a shell whose traps decide how far escalation must go. terminateAndWait records each signal
 * and forwards it to the real sender, and it runs scheduled follow-ups at a quarter of their
 * delay. It then spins the event loop so those timers fire. The probe test replaces the detector's
 * group lookups with lambdas, while the pseudo-terminal test uses a real interactive shell.
 */
#include "services/processes/ProcessGroupTerminator.h"
#include "services/processes/TerminalCommandDetector.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrum;

namespace {

// atMs counts milliseconds since terminate was called, so tests can check both the order and the
// timing of the escalation.
struct SentSignal {
    pid_t group;
    int signal;
    qint64 atMs;
};

// A process leading a group of its own, as a session's shell does. Ignored signals survive the exec;
// exec also leaves no orphaned children for a slow init to reap.
class GroupLeader {
public:
    explicit GroupLeader(const QString& script)
    {
        // The modifier runs in the child before exec; setpgid(0, 0) makes the group id equal the
        // pid, so pid() can be used as the group.
        m_process.setChildProcessModifier([] { setpgid(0, 0); });
        m_process.start(u"/bin/sh"_qs, {u"-c"_qs, script});
        m_process.waitForStarted();
        // processId is 0 when the start failed, and the destructor's > 1 check then avoids
        // kill(-0) or kill(-1), which would hit the test's own group or every process.
        m_pid = pid_t(m_process.processId());
        // The script says "ready" once its traps are set; a fixed pause is too short on a loaded machine.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
    }
    ~GroupLeader()
    {
        if (m_pid > 1)
            ::kill(-m_pid, SIGKILL);
        m_process.waitForFinished(2000);
    }
    pid_t pid() const { return m_pid; }
    // Returns true at once if the process already ended; otherwise waits up to ms.
    bool finished(int ms) { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms); }

private:
    QProcess m_process;
    pid_t m_pid = 0;
};

// Runs the terminator with signals recorded and forwarded, and delays scaled down by four.
std::vector<SentSignal> terminateAndWait(pid_t pid, int& closeCalls, int waitMs)
{
    // closeCalls counts calls to the close callback. qWait runs the event loop for waitMs so the
    // scheduled follow-ups actually fire.
    std::vector<SentSignal> sent;
    QElapsedTimer clock;
    clock.start();
    ProcessGroupTerminator::terminate(
        pid, [&] { ++closeCalls; }, ProcessGroupTerminator::defaultProcessGroupId,
        [&](pid_t group, int signal) {
            sent.push_back({group, signal, clock.elapsed()});
            ProcessGroupTerminator::defaultSendSignal(group, signal);
        },
        ProcessGroupTerminator::defaultProcessGroupExists,
        [](double delay, std::function<void()> action) {
            ProcessGroupTerminator::systemSchedule(delay / 4, std::move(action));
        });
    QTest::qWait(waitMs);
    return sent;
}

std::vector<int> signalsOf(const std::vector<SentSignal>& sent)
{
    std::vector<int> result;
    for (const SentSignal& s : sent)
        result.push_back(s.signal);
    return result;
}

} // namespace

TEST(ProcessGroupTerminator, KillsGroupThatIgnoresHangupAndTerm)
{
    GroupLeader leader(u"trap '' HUP TERM; echo ready; exec sleep 30"_qs);
    int closes = 0;
    const auto sent = terminateAndWait(leader.pid(), closes, 700);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(signalsOf(sent), (std::vector<int>{SIGHUP, SIGTERM, SIGKILL}));
    for (const SentSignal& s : sent)
        EXPECT_EQ(s.group, leader.pid());
    // 490 ms sits just below 500 ms, which the quartered schedule gives for a 2 s delay.
    EXPECT_GE(sent.at(2).atMs, 490);
    EXPECT_TRUE(leader.finished(1000));
}

TEST(ProcessGroupTerminator, GroupEndingOnTermGetsNoKill)
{
    // Only HUP is ignored, so TERM ends sleep and the existence check before the kill finds the
    // group gone.
    GroupLeader leader(u"trap '' HUP; echo ready; exec sleep 30"_qs);
    int closes = 0;
    const auto sent = terminateAndWait(leader.pid(), closes, 700);
    EXPECT_EQ(signalsOf(sent), (std::vector<int>{SIGHUP, SIGTERM}));
}

TEST(ProcessGroupTerminator, GroupGoneBeforeFollowUpsGetsNothingMore)
{
    // With no traps, HUP alone ends the group, so no follow-up is sent.
    GroupLeader leader(u"echo ready; exec sleep 30"_qs);
    int closes = 0;
    const auto sent = terminateAndWait(leader.pid(), closes, 700);
    EXPECT_EQ(signalsOf(sent), (std::vector<int>{SIGHUP}));
}

TEST(ProcessGroupTerminator, NoSignalWithoutAGroupLeader)
{
    QProcess notLeader; // stays in our own process group
    notLeader.start(u"/bin/sleep"_qs, {u"5"_qs});
    ASSERT_TRUE(notLeader.waitForStarted());
    for (pid_t pid : {pid_t(0), pid_t(1), pid_t(notLeader.processId())}) {
        int closes = 0;
        int scheduled = 0;
        std::vector<int> sent;
        // pid 0, pid 1 and a process in the test's own group all get no signal and nothing
        // scheduled. The close callback still runs once. The existence stub always answers true,
        // so the refusal cannot come from that check.
        ProcessGroupTerminator::terminate(
            pid, [&] { ++closes; }, ProcessGroupTerminator::defaultProcessGroupId,
            [&](pid_t, int signal) { sent.push_back(signal); }, [](pid_t) { return true; },
            [&](double, std::function<void()>) { ++scheduled; });
        EXPECT_EQ(closes, 1) << pid;
        EXPECT_TRUE(sent.empty()) << pid;
        EXPECT_EQ(scheduled, 0) << pid;
    }
    notLeader.kill();
    notLeader.waitForFinished();
}

TEST(TerminalCommandDetector, Probes)
{
    TerminalCommandDetector detector;
    // 100 stands for the shell's own group. The only true case is a valid shell and descriptor
    // whose foreground group is neither the shell's group nor an error (-1).
    detector.processGroup = [](pid_t) { return 100; };
    struct Case {
        pid_t shell;
        int descriptor;
        pid_t foreground;
        bool expected;
    };
    const Case cases[] = {
        {0, 5, 200, false}, {1, 5, 200, false}, {50, -1, 200, false},
        {50, 5, 100, false}, {50, 5, 200, true}, {50, 5, -1, false},
    };
    for (const Case& c : cases) {
        detector.foregroundProcessGroup = [&](int) { return c.foreground; };
        EXPECT_EQ(detector.hasForegroundCommand(c.shell, c.descriptor), c.expected) << c.shell << " " << c.foreground;
    }
    detector.processGroup = [](pid_t) { return -1; };
    EXPECT_FALSE(detector.hasForegroundCommand(50, 5));
}

TEST(TerminalCommandDetector, RealShellOnPseudoTerminal)
{
    int master = -1;
    // forkpty puts the child in a new session with the pseudo-terminal as its controlling
    // terminal. There, an interactive sh becomes the foreground group, and the first check sees no
    // command.
    const pid_t shell = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        execl("/bin/sh", "/bin/sh", "-i", static_cast<char*>(nullptr));
        _exit(127);
    }
    const TerminalCommandDetector detector;
    QTest::qWait(300);
    EXPECT_FALSE(detector.hasForegroundCommand(shell, master));

    const char command[] = "sleep 2\n";
    ASSERT_EQ(::write(master, command, sizeof command - 1), ssize_t(sizeof command - 1));
    bool sawCommand = false;
    // Polls for up to 40 × 25 ms = 1 s, well inside the 2 s that sleep keeps the foreground.
    for (int i = 0; i < 40 && !sawCommand; ++i) {
        QTest::qWait(25);
        sawCommand = detector.hasForegroundCommand(shell, master);
    }
    EXPECT_TRUE(sawCommand);

    ::kill(shell, SIGKILL);
    ::kill(-shell, SIGKILL);
    ::close(master);
    waitpid(shell, nullptr, 0);
}

// The exit road has no event loop: it waits for the groups itself, escalating as the timers would.
TEST(ProcessGroupTerminator, AwaitEscalatesOnlyForGroupsStillThere)
{
    struct Case {
        const char* script;
        std::vector<int> expected;
    };
    // HUP is sent by kill before the await, so it never passes through the recorder. Each expected
    // list holds only what awaitGroupsEnded escalates.
    const Case cases[] = {
        {"echo ready; exec sleep 30", {}},
        {"trap '' HUP; echo ready; exec sleep 30", {SIGTERM}},
        {"trap '' HUP TERM; echo ready; exec sleep 30", {SIGTERM, SIGKILL}},
    };
    for (const Case& c : cases) {
        // A child of our own, not of QProcess: the wait reaps it. It says "ready" once its traps are set.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // Parent and child both call setpgid, so the group exists before kill(-leader) whichever
        // side runs first.
        const pid_t leader = ::fork();
        if (leader == 0) {
            ::setpgid(0, 0);
            ::dup2(ready[1], STDOUT_FILENO);
            ::execl("/bin/sh", "sh", "-c", c.script, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(leader, 1);
        ::setpgid(leader, leader);
        ::close(ready[1]);
        pollfd readable{ready[0], POLLIN, 0};
        ::poll(&readable, 1, 10000);
        ::close(ready[0]);
        ::kill(-leader, SIGHUP);
        std::vector<SentSignal> sent;
        QElapsedTimer clock;
        clock.start();
        // The time passed with the group is when HUP went out; the await measures its escalation
        // delays from it.
        ProcessGroupTerminator::awaitGroupsEnded({{leader, std::chrono::steady_clock::now()}},
                                                 [&](pid_t group, int signal) {
                                                     sent.push_back({group, signal, clock.elapsed()});
                                                     ProcessGroupTerminator::defaultSendSignal(group, signal);
                                                 });
        EXPECT_EQ(signalsOf(sent), c.expected) << c.script;
        EXPECT_FALSE(ProcessGroupTerminator::defaultProcessGroupExists(leader)) << c.script;
        // Two signals mean TERM then KILL; 1900 ms leaves 100 ms of slack below two seconds.
        if (sent.size() == 2) {
            EXPECT_GE(sent[1].atMs, 1900) << "SIGKILL only once two seconds passed";
        }
        ::kill(-leader, SIGKILL);
        ::waitpid(leader, nullptr, WNOHANG);
    }
}
