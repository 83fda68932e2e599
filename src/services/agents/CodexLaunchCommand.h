#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace kestrum {

class CodexLaunchCommand {
public:
    // "cd <folder> && exec codex -c <override> ... [resume <id>]": the overrides declare command
    // hooks that all run the installed hook runner.
    static QString command(const QUrl& workspaceUrl, const QUrl& hookRunnerUrl,
                           const std::optional<QString>& resumeSessionId);

    // What a Codex session's shell gets on top of the application's environment; the runner
    // script reads the port, session id and token from here.
    static QMap<QString, QString> environmentAdditions(quint16 port, const QUuid& sessionId,
                                                       const QString& hookToken);

    // The text as a TOML basic string.
    static QString tomlString(const QString& text);

private:
    static QStringList hookConfigurationArguments(const QUrl& hookRunnerUrl);
};

} // namespace kestrum
