#include "services/processes/AgentMachinery.h"

#include "platform/ShellQuote.h"
#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <utility>

#include <csignal>

using namespace kestrum;

namespace {

pid_t pidIn(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : pid_t(0);
}

// One recording of tests/fixtures/process-trees: its snapshots as tables with their root, and the runner
// path.
struct Recording {
    QString hookRunner;
    QList<std::pair<pid_t, ProcessTable>> snapshots;
};

Recording recording(const QString& name) {
    QFile file(QStringLiteral(KESTRUM_TEST_FIXTURES "/process-trees/") + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "no recording " << name.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
    Recording result{document.value(u"hookRunner").toString(), {}};
    for (const QJsonValue snapshot : document.value(u"snapshots").toArray()) {
        QList<ProcessEntry> entries;
        for (const QJsonValue process : snapshot[u"processes"].toArray()) {
            QByteArrayList arguments;
            for (const QJsonValue argument : process[u"args"].toArray())
                arguments.append(argument.toString().toUtf8());
            entries.append({pid_t(process[u"pid"].toInt()), pid_t(process[u"ppid"].toInt()),
                            pid_t(process[u"sid"].toInt()), arguments});
        }
        result.snapshots.append({pid_t(snapshot[u"root"].toInt()), ProcessTable(entries)});
    }
    return result;
}

} // namespace

// The agents' own processes at start ran in sessions of their own (Codex's shell snapshot, Claude Code's
// plugin marketplace clone): none of them is a command, while the commands run for the user still are, and
// Kestrum's hook runner around them is not.
TEST(AgentMachinery, RecordedAgentsStartWithoutACommand) {
    for (const QString& name : {QStringLiteral("claude"), QStringLiteral("codex")}) {
        SCOPED_TRACE(name.toStdString());
        const Recording start = recording(name + QStringLiteral("-start"));
        const AgentMachinery machinery(start.hookRunner);
        const auto isMachinery = [&machinery](const ProcessEntry& p) { return machinery.contains(p); };
        bool sawOtherSessions = false;
        for (const auto& [root, table] : start.snapshots) {
            sawOtherSessions = sawOtherSessions || !table.descendantSessions(root).isEmpty();
            EXPECT_EQ(table.descendantSessions(root, isMachinery), QSet<pid_t>());
        }
        EXPECT_TRUE(sawOtherSessions) << "the recording shows no process in another session";

        const Recording command = recording(name + QStringLiteral("-command"));
        const AgentMachinery commandMachinery(command.hookRunner);
        QSet<pid_t> commands;
        for (const auto& [root, table] : command.snapshots)
            commands += table.descendantSessions(
                root, [&](const ProcessEntry& p) { return commandMachinery.contains(p); });
        EXPECT_FALSE(commands.isEmpty());
        for (const auto& [root, table] : command.snapshots) {
            for (const ProcessEntry& process : table.subtree(root)) {
                if (commands.contains(process.processId)) {
                    EXPECT_FALSE(process.arguments.join(' ').contains("kestrum-codex-hook"));
                }
            }
        }
    }
}

// An agent that runs Kestrum's hook runner in a session of its own, as Codex does for every hook, both
// directly and through a shell given the quoted path, while the runner waits on its own child (curl):
// the poll sees no command. A command the agent runs for the user beside them still counts.
TEST(AgentMachinery, TheHookRunnerAndWhatItStartsAreNoCommand) {
    QTemporaryDir folder;
    const QString runner = folder.filePath(QStringLiteral("Kestrum data/bin/kestrum-codex-hook"));
    QDir().mkpath(QFileInfo(runner).absolutePath());
    QFile script(runner);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nsleep 30 &\necho $! >> \"$RUNNER_CHILDREN\"\nwait\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString children = folder.filePath(QStringLiteral("children"));
    const QString commandFile = folder.filePath(QStringLiteral("command.pid"));

    QProcess agent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RUNNER_CHILDREN"), children);
    agent.setProcessEnvironment(environment);
    agent.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("setsid \"$1\" & setsid bash -c \"$2\" & "
                                "setsid sh -c 'echo $$ > \"$1\"; exec sleep 30' sh \"$3\" & wait"),
                 QStringLiteral("sh"), runner, shellQuoted(runner), commandFile});
    ASSERT_TRUE(agent.waitForStarted());
    ASSERT_TRUE(waitFor([&] {
        QFile file(children);
        return pidIn(commandFile) > 1 && file.open(QIODevice::ReadOnly) && file.readAll().count('\n') == 2;
    }));
    const pid_t shell = pid_t(agent.processId());
    const pid_t command = pidIn(commandFile);
    const AgentMachinery machinery(runner);

    const ProcessTable table = ProcessTable::current();
    EXPECT_EQ(table.descendantSessions(shell).size(), 3) << "the runners were not in sessions of their own";
    EXPECT_EQ(table.descendantSessions(shell, [&](const ProcessEntry& p) { return machinery.contains(p); }),
              QSet<pid_t>{command});
    // Another path is not Kestrum's runner.
    const AgentMachinery other(folder.filePath(QStringLiteral("kestrum-codex-hook")));
    EXPECT_EQ(
        table.descendantSessions(shell, [&](const ProcessEntry& p) { return other.contains(p); }).size(), 3);

    ::kill(-shell, SIGKILL);
    for (const QByteArray& pid : [&] {
             QFile file(children);
             file.open(QIODevice::ReadOnly);
             return file.readAll().split('\n');
         }())
        if (pid.toInt() > 1)
            ::kill(pid_t(pid.toInt()), SIGKILL);
    ::kill(command, SIGKILL);
    agent.kill();
    agent.waitForFinished();
}

// What a leader's command line must hold to be the runner: its path as a word of its own (the interpreter of
// the script) or as the whole command text of a shell, quoted as Kestrum writes it in Codex's configuration.
TEST(AgentMachinery, KnowsTheRunnerByItsPathAsAWordOfItsOwn) {
    const QString runner = QStringLiteral("/home/u/.local/share/Kestrum/bin/kestrum-codex-hook");
    const AgentMachinery machinery(runner);
    const auto leader = [](QByteArrayList arguments) {
        return ProcessEntry{40, 30, 40, std::move(arguments)};
    };
    const QByteArray path = runner.toUtf8();
    EXPECT_TRUE(machinery.contains(leader({"/bin/sh", path})));
    EXPECT_TRUE(machinery.contains(leader({"/bin/bash", "-lc", "'" + path + "'"})));
    EXPECT_FALSE(machinery.contains(leader({"/bin/bash", "-lc", "cat '" + path + "'"})));
    EXPECT_FALSE(machinery.contains(leader({"/bin/sh", path + ".old"})));
    EXPECT_FALSE(machinery.contains(leader({"sleep", "30"})));
    EXPECT_TRUE(machinery.contains(leader({}))); // ending: its command line is gone
    EXPECT_FALSE(AgentMachinery(QString()).contains(leader({"", "''"})));
}
