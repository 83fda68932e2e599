#include "services/processes/AgentMachinery.h"

#include "platform/ShellQuote.h"

#include <QFile>

#include <algorithm>

namespace kestrum {

namespace {

bool anyArgument(const QByteArrayList& arguments, const std::function<bool(const QByteArray&)>& test) {
    return std::any_of(arguments.begin(), arguments.end(), test);
}

bool isShell(const QByteArray& program) {
    return program == "bash" || program == "sh" || program == "zsh" || program == "dash";
}

} // namespace

AgentMachinery::AgentMachinery(QString hookRunnerPath)
    : m_runner(QFile::encodeName(hookRunnerPath)),
      m_quotedRunner(QFile::encodeName(shellQuoted(hookRunnerPath))) {}

bool AgentMachinery::contains(const ProcessEntry& process) const {
    const QByteArrayList& arguments = process.arguments;
    // A leader without a command line is ending (its memory is gone, it is not yet a zombie): whatever it
    // ran is over.
    if (arguments.isEmpty())
        return process.isSessionLeader();
    // The runner is a script: its interpreter runs with the script's path as a word of its own, and the shell
    // that Codex runs the hook command with has the path as its whole command text, quoted as Kestrum wrote
    // it.
    if (!m_runner.isEmpty() &&
        anyArgument(arguments, [this](const QByteArray& a) { return a == m_runner || a == m_quotedRunner; }))
        return true;
    const QByteArray program = arguments.first().mid(arguments.first().lastIndexOf('/') + 1);
    // Claude Code clones and updates its plugin marketplaces below ~/.claude with git of its own; the
    // commands it runs for the user start with a shell.
    if (program == "git" &&
        anyArgument(arguments, [](const QByteArray& a) { return a.contains("/.claude/"); }))
        return true;
    // Codex records the user's shell at start (a script of its own), then sources the temporary recording
    // once to try it; its commands for the user run in its sandbox or source the finished snapshot.
    if (isShell(program) && anyArgument(arguments, [](const QByteArray& a) {
            return a.contains("__codex_snapshot") ||
                   (a.startsWith("set -e; . ") && a.contains("/shell_snapshots/") && a.contains(".tmp-"));
        }))
        return true;
    return false;
}

} // namespace kestrum
