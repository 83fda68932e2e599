/*
 * Builds the shell line that enters the workspace folder and replaces the shell with Claude Code,
 * given a settings file and, optionally, a session to resume.
 */
#include "services/agents/ClaudeLaunchCommand.h"

#include "platform/FileUrl.h"
#include "platform/ShellQuote.h"

#include <QStringList>

namespace kestrum {

QString ClaudeLaunchCommand::command(const QUrl& workspaceUrl, const QUrl& settingsUrl,
                                     const std::optional<QString>& resumeSessionId)
{
    QStringList words{QStringLiteral("claude"), QStringLiteral("--settings"),
                      shellQuoted(urlPath(settingsUrl))};
    // An empty id counts as none, so no bare --resume is ever emitted.
    if (resumeSessionId && !resumeSessionId->isEmpty())
        words << QStringLiteral("--resume") << shellQuoted(*resumeSessionId);
    return u"cd " + shellQuoted(urlPath(workspaceUrl)) + u" && exec " + words.join(u' ');
}

} // namespace kestrum
