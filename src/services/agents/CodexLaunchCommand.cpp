/*
 * Assembles the shell line that starts Codex in a workspace with its hooks declared through -c
 * overrides, plus the environment the hook runner script reads. command appends the overrides from
 * hookConfigurationArguments, which wraps values as TOML with tomlString and each whole override
 * in shell quoting. environmentAdditions supplies the port, session id and token that the runner
 * needs, along with terminal settings.
 */
#include "services/agents/CodexLaunchCommand.h"

#include "platform/FileUrl.h"
#include "platform/ShellQuote.h"
#include "platform/Uuid.h"

namespace kestrum {

QString CodexLaunchCommand::command(const QUrl& workspaceUrl, const QUrl& hookRunnerUrl,
                                    const std::optional<QString>& resumeSessionId)
{
    QStringList words{QStringLiteral("codex")};
    words << hookConfigurationArguments(hookRunnerUrl);
    if (resumeSessionId && !resumeSessionId->isEmpty())
        words << QStringLiteral("resume") << shellQuoted(*resumeSessionId);
    return u"cd " + shellQuoted(urlPath(workspaceUrl)) + u" && exec " + words.join(u' ');
}

QMap<QString, QString> CodexLaunchCommand::environmentAdditions(quint16 port, const QUuid& sessionId,
                                                                const QString& hookToken)
{
    return {
        {QStringLiteral("COLORTERM"), QStringLiteral("truecolor")},
        {QStringLiteral("KESTRUM_AGENT_KIND"), QStringLiteral("codex")},
        {QStringLiteral("KESTRUM_HOOK_TOKEN"), hookToken},
        {QStringLiteral("KESTRUM_PORT"), QString::number(port)},
        {QStringLiteral("KESTRUM_SESSION_ID"), uuidText(sessionId)},
        {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
    };
}

QString CodexLaunchCommand::tomlString(const QString& text)
{
    QString escaped = text;
    // Backslashes are doubled first; done after the quote step, they would also double the
    // backslash just inserted before each quote.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    escaped.replace(u'\n', QStringLiteral("\\n"));
    escaped.replace(u'\r', QStringLiteral("\\r"));
    escaped.replace(u'\t', QStringLiteral("\\t"));
    return u'"' + escaped + u'"';
}

QStringList CodexLaunchCommand::hookConfigurationArguments(const QUrl& hookRunnerUrl)
{
    // The TOML string carries the single quotes, so Codex's shell copes with spaces in the path.
    const QString handlerCommand = tomlString(shellQuoted(urlPath(hookRunnerUrl)));
    const QString handler = u"{type=\"command\",command=" + handlerCommand
                            + u",timeout=30,statusMessage=\"Kestrum hook\"}";
    // Ends in "]}]" to close the array and the table that each override opens with "[{", giving
    // for example hooks.Stop=[{hooks=[{type="command",...}]}].
    const QString hooks = u"hooks=[" + handler + u"]}]";
    const QString toolMatcher = tomlString(QStringLiteral("Bash|apply_patch|mcp__.*"));

    const QStringList overrides{
        QStringLiteral("features.hooks=true"),
        u"hooks.UserPromptSubmit=[{" + hooks,
        u"hooks.PermissionRequest=[{" + hooks,
        u"hooks.Stop=[{" + hooks,
        u"hooks.SessionStart=[{matcher=" + tomlString(QStringLiteral("startup|resume")) + u',' + hooks,
        u"hooks.PreToolUse=[{matcher=" + toolMatcher + u',' + hooks,
        u"hooks.PostToolUse=[{matcher=" + toolMatcher + u',' + hooks,
    };
    QStringList arguments;
    for (const QString& override : overrides)
        arguments << QStringLiteral("-c") << shellQuoted(override);
    return arguments;
}

} // namespace kestrum
