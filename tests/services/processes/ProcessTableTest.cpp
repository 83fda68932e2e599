#include "services/processes/ProcessTable.h"

#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using namespace kestrum;

TEST(ProcessTable, StatLinesGiveProcessParentAndSession) {
    struct Case {
        const char* line;
        std::optional<ProcessEntry> expected;
    };
    const Case cases[] = {
        {"812 (claude) S 811 812 812 34816 812 4194560 1 0 0\n", ProcessEntry{812, 811, 812, {}}},
        // A name may hold blanks and parentheses; only the last ")" ends it.
        {"90 (a (b) c) R 1 90 77 0 -1", ProcessEntry{90, 1, 77, {}}},
        {"91 (x) Z 1 91 91 0", std::nullopt},
        {"92 (x) S 1 92", std::nullopt},
        {"93 x S 1 93 93", std::nullopt},
        {"abc (x) S 1 2 3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessTable::parseStatLine(QByteArrayView(c.line)), c.expected) << c.line;
}

TEST(ProcessTable, DescendantsInOtherSessionsAreTheAgentsCommands) {
    // 10 is a terminal's child (session 10): a launcher with its native agent 11 and an MCP server 12
    // in the same session; a command 20 in a session of its own with its child 21; a sandbox 30
    // whose inner process 31 opened yet another session. 50 is not below 10.
    const ProcessTable table({
        {10, 1, 10, {}},
        {11, 10, 10, {}},
        {12, 11, 10, {}},
        {20, 11, 20, {}},
        {21, 20, 20, {}},
        {30, 11, 30, {}},
        {31, 30, 31, {}},
        {50, 1, 50, {}},
        {51, 50, 51, {}},
    });
    EXPECT_EQ(table.descendantSessions(10), (QSet<pid_t>{20, 30, 31}));
    EXPECT_EQ(table.descendantSessions(20), QSet<pid_t>());
    EXPECT_EQ(table.descendantSessions(30), QSet<pid_t>{31});
    EXPECT_EQ(table.descendantSessions(99), QSet<pid_t>());
    // Helpers alone are no command.
    EXPECT_EQ(ProcessTable({{10, 1, 10, {}}, {11, 10, 10, {}}, {12, 11, 10, {}}}).descendantSessions(10),
              QSet<pid_t>());
    // Links that run in a circle end the walk instead of looping.
    EXPECT_EQ(ProcessTable({{10, 12, 10, {}}, {11, 10, 11, {}}, {12, 11, 12, {}}}).descendantSessions(10),
              (QSet<pid_t>{11, 12}));
}

TEST(ProcessTable, TheSystemTableShowsACommandInItsOwnSessionUntilItEnds) {
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("command.pid"));
    const QString helperFile = folder.filePath(QStringLiteral("helper.pid"));
    // A shell with one helper in its own session and one command in a session of its own.
    QProcess agent;
    agent.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("sleep 30 & echo $! > \"$1\"; "
                                "setsid -w sh -c 'echo $$ > \"$1\"; exec sleep 30' sh \"$0\" & wait"),
                 pidFile, helperFile});
    ASSERT_TRUE(agent.waitForStarted());
    auto pidIn = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : pid_t(0);
    };
    ASSERT_TRUE(waitFor([&] { return pidIn(pidFile) > 1 && pidIn(helperFile) > 1; }));
    const pid_t command = pidIn(pidFile);
    const pid_t helper = pidIn(helperFile);

    const pid_t shell = pid_t(agent.processId());
    EXPECT_EQ(ProcessTable::current().descendantSessions(shell), QSet<pid_t>{command});

    ::kill(command, SIGKILL);
    // Once it has ended (even before it is reaped) it no longer counts.
    EXPECT_TRUE(waitFor([&] { return ProcessTable::current().descendantSessions(shell).isEmpty(); }));
    ::kill(helper, SIGKILL);
    EXPECT_TRUE(agent.waitForFinished());
}
