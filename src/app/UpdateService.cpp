/*
 * Fetches the update feed when asked and compares its version with this build's. checkForUpdates
 * starts one GET and tracks it in m_reply, so no second check can start meanwhile; a progress
 * handler aborts oversize replies, and finish turns the reply into a result and emits both
 * signals. evaluate is static and does the parsing and comparison on its own.
 */
#include "app/UpdateService.h"

#include "platform/BuildInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVersionNumber>

namespace kestrum {

namespace {

constexpr int transferTimeoutMs = 30000;

// Only absolute http or https addresses with a host count; anything else leaves the feed or page
// empty.
bool isWebAddress(const QUrl& url) {
    return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
           (url.scheme() == u"https" || url.scheme() == u"http");
}

QUrl feedAddress(const QString& text) {
    // Strict parsing turns malformed text into an invalid URL, which keeps canCheckForUpdates
    // false for this service's whole life.
    const QUrl url(text, QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

UpdateCheckResult failure(const QString& error) {
    UpdateCheckResult result;
    result.error = error;
    return result;
}

} // namespace

QString UpdateCheckResult::message() const {
    switch (outcome) {
    case Outcome::available:
        return u"Kestrum " + latestVersion + u" is available.";
    case Outcome::upToDate:
        return QStringLiteral("Kestrum is up to date.");
    case Outcome::failed:
        break;
    }
    return QStringLiteral("Could not check for updates.");
}

UpdateService::UpdateService(const QString& feedUrl, const QString& currentVersion, QObject* parent)
    : QObject(parent), m_feed(feedAddress(feedUrl)), m_currentVersion(currentVersion) {}

UpdateService::UpdateService(QObject* parent)
    : UpdateService(buildinfo::updateFeedUrl(), buildinfo::version(), parent) {}

UpdateService::~UpdateService() {
    if (m_reply)
        m_reply->abort();
}

void UpdateService::checkForUpdates() {
    if (!canCheckForUpdates())
        return;
    QNetworkRequest request(m_feed);
    request.setTransferTimeout(transferTimeoutMs);
    // Redirects are followed only when they do not lower security, such as from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    m_feedTooLarge = false;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        // The flag keeps abort from running twice and tells finish that the failure came from
        // size, not from the network.
        if (received > maximumFeedSize && !m_feedTooLarge) {
            m_feedTooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
    Q_EMIT canCheckForUpdatesChanged(false);
}

void UpdateService::finish(QNetworkReply* reply) {
    // Deleted later rather than now, since finish runs from the reply's own finished signal.
    reply->deleteLater();
    UpdateCheckResult result;
    if (m_feedTooLarge)
        result = failure(QStringLiteral("The update feed is too large."));
    else if (reply->error() != QNetworkReply::NoError)
        result = failure(reply->errorString());
    else
        result = evaluate(reply->read(maximumFeedSize + 1), m_currentVersion);
    // Cleared before the signals, so a handler can start the next check at once.
    m_reply = nullptr;
    Q_EMIT canCheckForUpdatesChanged(true);
    Q_EMIT checkFinished(result);
}

UpdateCheckResult UpdateService::evaluate(const QByteArray& feedDocument, const QString& currentVersion) {
    if (feedDocument.size() > maximumFeedSize)
        return failure(QStringLiteral("The update feed is too large."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(feedDocument, &parseError);
    if (!document.isObject())
        return failure(QStringLiteral("The update feed is not a JSON object."));
    const QJsonObject feed = document.object();
    const QString latestText = feed.value(QStringLiteral("version")).toString().trimmed();
    const QVersionNumber latest = QVersionNumber::fromString(latestText);
    // A missing or non-string version reads as empty text, which parses to a null version.
    if (latest.isNull())
        return failure(QStringLiteral("The update feed names no version."));
    UpdateCheckResult result;
    result.latestVersion = latestText;
    const QUrl page(feed.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (isWebAddress(page))
        result.page = page;
    // 1.4.0 is 1.4.
    result.outcome = latest.normalized() > QVersionNumber::fromString(currentVersion).normalized()
                         ? UpdateCheckResult::Outcome::available
                         : UpdateCheckResult::Outcome::upToDate;
    return result;
}

} // namespace kestrum
