/*
 * Decides from a hook event whether git and pull-request state should be read again. Post-tool-use
 * events of the Bash tool, or of no named tool, refresh git. Those whose command runs gh or git
 * push also refresh pull requests, matched on whole words after the command is split.
 */
#include "state/HookEventRules.h"

namespace kestrum {

bool HookEventRules::isPostToolUse(const QString& name)
{
    return name == u"post-tool-use" || name == u"post-tool-use-failure";
}

bool HookEventRules::shouldRefreshGitAfterEvent(const HookEvent& event)
{
    // A missing tool name is treated like Bash, so events that carry no tool still refresh git.
    return isPostToolUse(event.name) && (!event.toolName || *event.toolName == u"Bash");
}

bool HookEventRules::shouldRefreshPullRequestsAfterEvent(const HookEvent& event)
{
    if (!shouldRefreshGitAfterEvent(event) || !event.command)
        return false;
    const QStringList tokens = shellCommandTokens(*event.command);
    return shellCommandUsesGh(tokens) || shellCommandUsesGitPush(tokens);
}

QStringList HookEventRules::shellCommandTokens(const QString& command)
{
    QStringList tokens;
    QString current;
    for (const QChar c : command) {
        // Example: "cd x && git push" gives cd, x, git, push; runs of separators never produce
        // empty tokens.
        if (c.isSpace() || c == u';' || c == u'|' || c == u'&' || c == u'(' || c == u')') {
            if (!current.isEmpty())
                tokens.append(std::exchange(current, {}));
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        tokens.append(current);
    return tokens;
}

bool HookEventRules::shellCommandUsesGh(const QStringList& tokens)
{
    for (const QString& token : tokens) {
        if (token == u"gh" || token.endsWith(u"/gh"))
            return true;
    }
    return false;
}

bool HookEventRules::shellCommandUsesGitPush(const QStringList& tokens)
{
    // Stops one short of the end so tokens[i + 1] exists; "push" must directly follow the git
    // word.
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        if ((tokens[i] == u"git" || tokens[i].endsWith(u"/git")) && tokens[i + 1] == u"push")
            return true;
    }
    return false;
}

} // namespace kestrum
