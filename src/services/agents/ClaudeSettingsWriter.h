#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace kestrum {

class ClaudeSettingsWriter {
public:
    // Writes "<session id>.json" with HTTP hooks for the seven events into the private settings
    // folder and answers its URL. Every hook sends the bearer token the hook server expects.
    // Throws SessionPreparationError, also when the folder is a symbolic link or someone else's.
    static QUrl writeTemporarySettings(quint16 port, const QUuid& sessionId, const QString& hookToken);

    // "kestrum-claude-settings" in the user's private temporary folder (AppPaths::temporary()).
    static QString settingsFolderPath();

private:
    static void preparePrivateFolder(const QString& path);
    static QJsonObject simpleHook(const QString& url, const QString& hookToken);
    static QJsonObject matcherHook(const QString& matcher, const QString& url, const QString& hookToken);
};

} // namespace kestrum
