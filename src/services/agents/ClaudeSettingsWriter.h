#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>

namespace kestrum {

class ProcessTable;

class ClaudeSettingsWriter {
public:
    // Writes "<session id>.json" with HTTP hooks for the seven events into the private settings
    // folder and answers its URL. Every hook sends the bearer token the hook server expects.
    // Throws SessionPreparationError, also when the folder is a symbolic link or someone else's.
    static QUrl writeTemporarySettings(quint16 port, const QUuid& sessionId, const QString& hookToken);

    // "kestrum-claude-settings" in the user's private temporary folder (AppPaths::temporary()).
    static QString settingsFolderPath();

    // Removes the settings files of sessions that no longer run, each of which holds a dead launch's
    // token: files that no live process names on its command line (Claude Code gets "--settings
    // <file>", through a shell whose command holds it too). A file changed within `grace` stays, as
    // another launch may be about to start its session. Answers the names of the files removed.
    static QStringList removeAbandonedSettings(const ProcessTable& processes,
                                               std::chrono::seconds grace = std::chrono::seconds(60));

private:
    static void preparePrivateFolder(const QString& path);
    static QJsonObject simpleHook(const QString& url, const QString& hookToken);
    static QJsonObject matcherHook(const QString& matcher, const QString& url, const QString& hookToken);
};

} // namespace kestrum
