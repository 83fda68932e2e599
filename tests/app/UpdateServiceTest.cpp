/*
 * Tests the update check in four ways: judging a feed document against the running version,
 * refusing to start for a feed that is not a web address, a real check over HTTP against a local
 * server, and the main window's menu action. FeedServer plays the feed host. checkOnce drives one
 * asynchronous check to its checkFinished signal and asserts that canCheckForUpdates drops while
 * the check runs and comes back afterwards. The menu test reuses the same server through
 * MainWindowFixture and waits for the result dialog.
 */
#include "MainWindowFixture.h"

#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using namespace kestrum;

namespace {

// Answers every request on 127.0.0.1 with one fixed HTTP reply.
class FeedServer {
public:
    // Listens on loopback with a port the system picks. Status and body are captured by value, so
    // every connection gets the same reply for as long as the server lives.
    FeedServer(const QByteArray& status, const QByteArray& body) {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, status, body] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, status, body] {
                    // The request head is never parsed. The reply goes out once a single read
                    // holds the blank line that ends the head.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 " + status +
                                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closing after the reply, together with "Connection: close", marks the end of
                    // the response. The disconnected handler below then deletes the socket.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // Builds the address from the port chosen in the constructor, so it is only meaningful if
    // listen succeeded.
    QString url() const { return u"http://127.0.0.1:%1/feed.json"_qs.arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

// The spy is attached before checkForUpdates so a quick emission is not missed. The wait allows up
// to 10 seconds.
UpdateCheckResult checkOnce(UpdateService& service) {
    QSignalSpy finished(&service, &UpdateService::checkFinished);
    service.checkForUpdates();
    EXPECT_FALSE(service.canCheckForUpdates()) << "no second check while one runs";
    EXPECT_TRUE(finished.wait(10000));
    EXPECT_TRUE(service.canCheckForUpdates());
    // first().first() is the first argument of the first emission. With no emission a default
    // result is returned, so the caller's expectations fail instead of indexing an empty spy.
    return finished.isEmpty() ? UpdateCheckResult{} : finished.first().first().value<UpdateCheckResult>();
}

} // namespace

TEST(UpdateService, ReadsTheFeedDocument) {
    using Outcome = UpdateCheckResult::Outcome;
    struct Case {
        const char* document;
        Outcome outcome;
        const char* message;
        const char* page;
    };
    const Case cases[] = {
        {R"({"version": "1.5", "url": "https://kestrum.app/download"})", Outcome::available,
         "Kestrum 1.5 is available.", "https://kestrum.app/download"},
        {R"({"version": "1.4.0", "url": "https://kestrum.app/download"})", Outcome::upToDate,
         "Kestrum is up to date.", ""},
        {R"({"version": "1.3.9"})", Outcome::upToDate, "Kestrum is up to date.", ""},
        // Only a web page may be offered for opening.
        {R"({"version": "2.0", "url": "file:///etc/passwd"})", Outcome::available,
         "Kestrum 2.0 is available.", ""},
        {R"({"version": ""})", Outcome::failed, "Could not check for updates.", ""},
        {R"(["1.5"])", Outcome::failed, "Could not check for updates.", ""},
        {"not json", Outcome::failed, "Could not check for updates.", ""},
    };
    for (const Case& c : cases) {
        // Each document is judged against running version "1.4". "1.5" is newer, "1.4.0" compares
        // equal and so counts as up to date, and "1.3.9" is older.
        const UpdateCheckResult result = UpdateService::evaluate(c.document, u"1.4"_qs);
        EXPECT_EQ(result.outcome, c.outcome) << c.document;
        EXPECT_EQ(result.message(), QString::fromUtf8(c.message)) << c.document;
        // The page is compared only for available outcomes. The file: case expects an empty URL
        // even though the version is offered.
        if (result.outcome == Outcome::available) {
            EXPECT_EQ(result.page, QUrl(QString::fromUtf8(c.page))) << c.document;
        }
        // The error text is present exactly when the outcome is failed.
        EXPECT_EQ(result.error.isEmpty(), c.outcome != Outcome::failed) << c.document;
    }
}

TEST(UpdateService, WithoutAWebFeedNoCheckCanStart) {
    // An empty feed, a file address and unparsable text: none of them is an http address.
    for (const QString& feed : {QString(), u"file:///tmp/feed.json"_qs, u"not an address"_qs}) {
        UpdateService service(feed, u"1.0"_qs);
        QSignalSpy changes(&service, &UpdateService::canCheckForUpdatesChanged);
        EXPECT_FALSE(service.canCheckForUpdates()) << feed.toStdString();
        service.checkForUpdates();
        // No change signal: checkForUpdates on such a service leaves canCheckForUpdates false.
        EXPECT_TRUE(changes.isEmpty());
    }
}

TEST(UpdateService, ChecksAFeedOverHttp) {
    FeedServer newer("200 OK", R"({"version": "9.0", "url": "https://kestrum.app/9.0"})");
    UpdateService service(newer.url(), u"1.0"_qs);
    const UpdateCheckResult result = checkOnce(service);
    EXPECT_EQ(result.outcome, UpdateCheckResult::Outcome::available);
    EXPECT_EQ(result.latestVersion, u"9.0"_qs);

    // A 404 with a valid JSON body must still fail.
    FeedServer missing("404 Not Found", "{}");
    UpdateService failing(missing.url(), u"1.0"_qs);
    EXPECT_EQ(checkOnce(failing).outcome, UpdateCheckResult::Outcome::failed);

    // The body is 10 bytes past the size limit and made only of spaces, so only the failed outcome
    // is asserted.
    FeedServer huge("200 OK", QByteArray(UpdateService::maximumFeedSize + 10, ' '));
    UpdateService tooLarge(huge.url(), u"1.0"_qs);
    const UpdateCheckResult large = checkOnce(tooLarge);
    EXPECT_EQ(large.outcome, UpdateCheckResult::Outcome::failed);
}

TEST(UpdateService, TheMenuItemFollowsTheServiceAndShowsTheAnswer) {
    AppStateHarness harness;
    {
        // Built without a feed address, the window's action starts disabled. The scope destroys
        // that window before the next one is built.
        MainWindowFixture withoutFeed(harness.state());
        QAction* check = withoutFeed.action("checkForUpdatesAction");
        ASSERT_TRUE(check);
        EXPECT_FALSE(check->isEnabled());
    }
    FeedServer feed("200 OK", R"({"version": "9.0", "url": "https://kestrum.app/9.0"})");
    MainWindowFixture fixture(harness.state(), feed.url());
    QAction* check = fixture.action("checkForUpdatesAction");
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->isEnabled());
    // Triggering starts the check, and the action must stay disabled until the answer arrives.
    check->trigger();
    EXPECT_FALSE(check->isEnabled()) << "disabled while the check runs";
    QMessageBox* answer = nullptr;
    // Polls for up to 10 seconds. The assignment inside the lambda keeps the found dialog for the
    // checks below.
    ASSERT_TRUE(waitFor([&] { return (answer = fixture.window.findChild<QMessageBox*>(u"updateResult"_qs)); },
                        10000));
    EXPECT_EQ(answer->text(), u"Kestrum 9.0 is available."_qs);
    EXPECT_TRUE(answer->findChild<QAbstractButton*>(u"openDownloadPageButton"_qs));
    EXPECT_EQ(answer->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(check->isEnabled());
    // Rejecting closes the dialog so it does not outlive the test.
    answer->reject();
}
