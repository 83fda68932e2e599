#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace kestrum {

// What one check of the update feed found.
struct UpdateCheckResult {
    enum class Outcome { available, upToDate, failed };

    Outcome outcome = Outcome::failed;
    // The feed's version (available and up to date).
    QString latestVersion;
    // The feed's web page for the new version; empty unless it is an http or https address.
    QUrl page;
    // Why the check failed.
    QString error;

    // "Kestrum 1.5 is available.", "Kestrum is up to date." or "Could not check for updates."
    QString message() const;
};

// Checks a small JSON document at the feed address chosen at build time:
//   {"version": "1.5.0", "url": "https://…"}
// and tells whether it names a newer version than this build. It never downloads or installs
// anything: the system's packages do that. Without a feed (or with one that is not an http or https
// address) no check can ever start.
class UpdateService final : public QObject {
    Q_OBJECT
public:
    // Replies larger than this are not an update feed.
    static constexpr qint64 maximumFeedSize = 64 * 1024;

    explicit UpdateService(const QString& feedUrl, const QString& currentVersion, QObject* parent = nullptr);
    // The build's own feed and version.
    explicit UpdateService(QObject* parent = nullptr);
    ~UpdateService() override;

    // True while a feed is configured and no check runs.
    bool canCheckForUpdates() const { return m_feed.isValid() && !m_reply; }
    // Starts a check the user asked for; nothing while one cannot start.
    void checkForUpdates();

    // The feed's answer to a version text: newer, the same or older, or unreadable.
    static UpdateCheckResult evaluate(const QByteArray& feedDocument, const QString& currentVersion);

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkFinished(const UpdateCheckResult& result);

private:
    void finish(QNetworkReply* reply);

    const QUrl m_feed;
    const QString m_currentVersion;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    bool m_feedTooLarge = false;
};

} // namespace kestrum
