#pragma once

#include "models/DomainModels.h"

#include <QStringList>

namespace kestrum {

// Which hook events call for a git or pull-request refresh, judged from the agent's shell command.
struct HookEventRules {
    // "post-tool-use", or "post-tool-use-failure", which Claude sends in its place when a command fails.
    static bool isPostToolUse(const QString& name);

    // A post-tool-use event (failed or not) of the Bash tool, or one without a tool name.
    static bool shouldRefreshGitAfterEvent(const HookEvent& event);
    // The git rule, plus a command that runs gh or "git push".
    static bool shouldRefreshPullRequestsAfterEvent(const HookEvent& event);

    // Words split at white space and at ; | & ( ); quotes and redirections keep no meaning here.
    static QStringList shellCommandTokens(const QString& command);
    static bool shellCommandUsesGh(const QStringList& tokens);
    static bool shellCommandUsesGitPush(const QStringList& tokens);
};

} // namespace kestrum
