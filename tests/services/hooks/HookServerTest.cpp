#include "services/hooks/HookTestClient.h"

#include "services/hooks/HookServer.h"
#include "services/hooks/HookToken.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace kestrum {
namespace {

using namespace std::chrono_literals;
using hooktest::expectedReply;
using hooktest::HookLogCapture;
using hooktest::hookRequest;
using hooktest::HookTestClient;

const QByteArray sessionPath = "/sessions/7D3F2C8A-1B4E-4F6A-9C2D-0E5B8A7F6C31/hooks/PreToolUse";
const QByteArray okReply = expectedReply("200 OK", R"({"ok":true})");

qsizetype openDescriptors() {
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

// Lowers the soft limit on open descriptors while it lives.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(soft, m_saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

private:
    rlimit m_saved{};
};

HookServer::StartResult startAndWait(HookServer& server, std::optional<quint16> port, const QString& token,
                                     HookServer::EventHandler onEvent) {
    std::promise<HookServer::StartResult> result;
    server.start(port, token, std::move(onEvent),
                 [&result](const HookServer::StartResult& started) { result.set_value(started); });
    return result.get_future().get();
}

// A started server that records every event it hands out.
class HookServerTest : public ::testing::Test {
protected:
    void SetUp() override { startServer(); }

    void startServer(std::chrono::milliseconds timeout = HookServer::defaultRequestTimeout,
                     int connectionLimit = HookServer::defaultConnectionLimit()) {
        server = std::make_unique<HookServer>(timeout, 500ms, connectionLimit);
        const auto started = startAndWait(*server, std::nullopt, token, [this](const HookEvent& event) {
            std::lock_guard lock(mutex);
            events.append(event);
        });
        ASSERT_FALSE(started.error) << started.error->toStdString();
        ASSERT_NE(started.port, 0);
        port = started.port;
    }

    QList<HookEvent> receivedEvents() {
        std::lock_guard lock(mutex);
        return events;
    }

    QByteArray authorization() const { return "Authorization: Bearer " + token.toLatin1() + "\r\n"; }

    HookLogCapture logs; // first, so that it outlives the server's thread
    const QString token = makeHookToken();
    std::unique_ptr<HookServer> server;
    quint16 port = 0;
    std::mutex mutex;
    QList<HookEvent> events;
};

TEST_F(HookServerTest, AnswersARequestDeliveredByteByByte) {
    const QByteArray body = R"({"tool_name":"Bash","tool_input":{"command":"ls"}})";
    const QByteArray request = hookRequest(sessionPath, body, authorization());
    HookTestClient client(port);
    ASSERT_TRUE(client.isConnected());
    for (const char byte : request) {
        ASSERT_TRUE(client.send(QByteArray(1, byte)));
        std::this_thread::sleep_for(200us);
    }
    EXPECT_EQ(client.readUntilClosed(), okReply);
    EXPECT_TRUE(client.sawEnd());

    const auto events = receivedEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].name, QStringLiteral("pre-tool-use"));
    EXPECT_EQ(events[0].appSessionId, QUuid::fromString(u"7D3F2C8A-1B4E-4F6A-9C2D-0E5B8A7F6C31"));
    EXPECT_EQ(events[0].command, QStringLiteral("ls"));
    EXPECT_TRUE(logs.lines().contains(
        QStringLiteral("Hook request received: PreToolUse, bytes: %1").arg(request.size())));
    // The server logs the acknowledgement right after sending, so the client may see the reply first.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!logs.lines().contains(QStringLiteral("Hook request acknowledged: PreToolUse")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("Hook request acknowledged: PreToolUse")));
}

TEST_F(HookServerTest, HandsTheEventOverBeforeReplying) {
    server.reset();
    std::promise<void> eventArrived;
    std::promise<void> release;
    auto released = release.get_future().share();
    server = std::make_unique<HookServer>();
    const auto started = startAndWait(*server, std::nullopt, token, [&](const HookEvent&) {
        eventArrived.set_value();
        released.wait();
    });
    ASSERT_FALSE(started.error);

    HookTestClient client(started.port);
    ASSERT_TRUE(client.send(hookRequest(sessionPath, "{}", authorization())));
    ASSERT_EQ(eventArrived.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(client.readSome(100ms), QByteArray());
    release.set_value();
    EXPECT_EQ(client.readUntilClosed(), okReply);
    server.reset(); // its handler refers to this test's promises
}

TEST_F(HookServerTest, RepliesAfterTheClientHalfClosesWithACompleteRequest) {
    HookTestClient client(port);
    ASSERT_TRUE(client.send(hookRequest(sessionPath, "{}", authorization()) + "trailing bytes"));
    client.closeWriting();
    EXPECT_EQ(client.readUntilClosed(), okReply);
    EXPECT_EQ(receivedEvents().size(), 1);
}

TEST_F(HookServerTest, ClientThatClosesEarlyGetsNoReply) {
    HookTestClient client(port);
    const QByteArray request = hookRequest(sessionPath, R"({"a":1})", authorization());
    ASSERT_TRUE(client.send(request.chopped(3)));
    client.closeWriting();
    EXPECT_EQ(client.readUntilClosed(), QByteArray());
    EXPECT_TRUE(client.sawEnd());
    EXPECT_TRUE(receivedEvents().isEmpty());
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("Hook request connection ended before complete body")));
}

TEST_F(HookServerTest, RefusesAnOversizedRequestOnceItsHeadArrives) {
    HookTestClient client(port);
    ASSERT_TRUE(
        client.send("POST /hooks/stop HTTP/1.1\r\n" + authorization() + "Content-Length: 2000000\r\n\r\n"));
    EXPECT_EQ(client.readUntilClosed(2s), expectedReply("413 Payload Too Large", R"({"ok":false})"));
    EXPECT_TRUE(receivedEvents().isEmpty());
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("Hook request rejected as too large, bytes: %1")
                                          .arg(27 + authorization().size() + 27)));
}

TEST_F(HookServerTest, TimesOutOnceAndNeverRepliesTwice) {
    server.reset();
    startServer(150ms);
    HookTestClient silent(port);
    HookTestClient slow(port);
    const QByteArray request = hookRequest(sessionPath, "{}", authorization());
    ASSERT_TRUE(slow.send(request.first(20)));

    const QByteArray timeoutReply = expectedReply("408 Request Timeout", R"({"ok":false})");
    EXPECT_EQ(silent.readUntilClosed(), timeoutReply);
    EXPECT_EQ(slow.readSome(2s), timeoutReply);
    // The rest of the request arrives after the time-out: no event and no second reply.
    ASSERT_TRUE(slow.send(request.sliced(20)));
    EXPECT_EQ(slow.readUntilClosed(), QByteArray());
    EXPECT_TRUE(slow.sawEnd());
    EXPECT_TRUE(receivedEvents().isEmpty());
    EXPECT_EQ(logs.lines().count(QStringLiteral("Hook request timed out after 0.15 s")), 2);
}

// Between fork and exec a child holds every descriptor of the process. A connection the server closes then
// must leave the poll set with it: the kernel keeps a registration while any copy of its descriptor lives, and
// its next event would name a connection that is gone.
TEST_F(HookServerTest, AConnectionClosedWhileAChildHoldsItsDescriptorRaisesNoEvent) {
    server.reset();
    startServer(150ms);
    const QByteArray request = hookRequest(sessionPath, "{}", authorization());
    HookTestClient slow(port);
    ASSERT_TRUE(slow.send(request.first(20)));
    // Timed out: answered, its write side shut, and watched for the client's last bytes until the drain ends.
    ASSERT_EQ(slow.readSome(2s), expectedReply("408 Request Timeout", R"({"ok":false})"));
    const qsizetype openBefore = openDescriptors();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::sleep(30);
        ::_exit(0);
    }
    // The drain ends and the server closes its descriptor; the child's copy keeps the socket open.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (openDescriptors() >= openBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_LT(openDescriptors(), openBefore);

    // Input on the closed connection, then connections that reuse what it left behind: all are served.
    ASSERT_TRUE(slow.send(request.sliced(20)));
    for (int i = 0; i < 20; ++i) {
        HookTestClient client(port);
        ASSERT_TRUE(client.send(request));
        EXPECT_EQ(client.readUntilClosed(), okReply);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(receivedEvents().size(), 20);
}

// Connections that never send a request: past the limit those that have long sent nothing are closed, the
// oldest first, so they can neither use up the process's descriptors nor keep a hook waiting until their
// time-out.
TEST_F(HookServerTest, IdleConnectionsNeitherExhaustDescriptorsNorHoldUpHooks) {
    constexpr int idleCount = 300;
    constexpr int connectionLimit = HookServer::minimumConnectionLimit;
    server.reset();
    startServer(HookServer::defaultRequestTimeout, connectionLimit);
    const qsizetype before = openDescriptors();
    // Room for the test's own sockets and the server's share, but not for the server to keep every idle one.
    ScopedDescriptorLimit limit(rlim_t(before + idleCount + connectionLimit + 40));
    std::vector<std::unique_ptr<HookTestClient>> idle;
    for (int i = 0; i < idleCount; ++i) {
        idle.push_back(std::make_unique<HookTestClient>(port));
        ASSERT_TRUE(idle.back()->isConnected()) << "descriptors ran out at idle connection " << i;
    }

    HookTestClient hook(port);
    ASSERT_TRUE(hook.send(hookRequest(sessionPath, "{}", authorization())));
    EXPECT_EQ(hook.readUntilClosed(5s), okReply);
    EXPECT_EQ(receivedEvents().size(), 1);

    // The server keeps at most its limit of connections, and closes only to make room: the oldest first,
    // and any that had sent nothing for the idle time by then, which on a loaded machine may be every one
    // of them however new.
    EXPECT_LE(openDescriptors() - before, idleCount + 1 + connectionLimit);
    EXPECT_EQ(idle.front()->readUntilClosed(2s), QByteArray());
    EXPECT_TRUE(idle.front()->sawEnd());
    // Those queued ahead of the hook, and one kept one at most when the hook came in.
    const qsizetype closed =
        logs.lines().count(QStringLiteral("Hook request connection closed to make room for a new one"));
    EXPECT_GE(closed, idleCount - connectionLimit);
    EXPECT_LE(closed, idleCount + 1 - connectionLimit);
    const auto closedSeen = [&] {
        return qsizetype(
            std::count_if(idle.begin(), idle.end(), [](const auto& c) { return c->isClosedByPeer(); }));
    };
    // A close reaches the client's socket a moment after the server made it.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (closedSeen() < closed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(closedSeen(), closed) << "no connection is closed but to make room";
}

// A local client without the token floods the endpoint with connections it never uses, from several
// threads as fast as they can, while real hooks arrive through curl: every hook is answered and handed over.
TEST_F(HookServerTest, AConnectionFloodLosesNoRealHook) {
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        GTEST_SKIP() << "curl is not installed";
    // The smallest limit, whatever this process may open, so that the flood fills it.
    constexpr int connectionLimit = HookServer::minimumConnectionLimit;
    server.reset();
    startServer(HookServer::defaultRequestTimeout, connectionLimit);
    std::atomic<bool> flooding{true};
    std::atomic<long> floodConnections{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t) {
        flood.emplace_back([&] {
            std::deque<std::unique_ptr<HookTestClient>> held;
            while (flooding) {
                auto client = std::make_unique<HookTestClient>(port);
                if (!client->isConnected())
                    continue;
                ++floodConnections;
                held.push_back(std::move(client));
                if (held.size() > 100)
                    held.pop_front();
            }
        });
    }
    std::this_thread::sleep_for(300ms); // the flood has filled the server and its queue

    constexpr int hooks = 100;
    std::vector<std::future<QByteArray>> replies;
    for (int n = 0; n < hooks; ++n) {
        const QByteArray command =
            "'" + QFile::encodeName(curl) + "' -sS --max-time 8 -H 'Authorization: Bearer " +
            token.toLatin1() + "' --data-binary '{\"hook_event_name\":\"PreToolUse\",\"session_id\":\"hook-" +
            QByteArray::number(n) + "\"}' http://127.0.0.1:" + QByteArray::number(port) + sessionPath +
            " 2>&1";
        replies.push_back(std::async(std::launch::async, [command] {
            // popen, not QProcess: these threads have no event loop.
            FILE* output = ::popen(command.constData(), "r");
            if (!output)
                return QByteArray("popen failed");
            QByteArray text;
            char chunk[512];
            while (const size_t got = std::fread(chunk, 1, sizeof chunk, output))
                text.append(chunk, qsizetype(got));
            const int status = ::pclose(output);
            return status == 0 ? text : "curl failed: " + text;
        }));
        std::this_thread::sleep_for(20ms);
    }
    int lost = 0;
    for (auto& reply : replies) {
        const QByteArray text = reply.get();
        if (text != R"({"ok":true})") {
            ++lost;
            ADD_FAILURE() << text.toStdString();
        }
    }
    flooding = false;
    for (std::thread& thread : flood)
        thread.join();

    EXPECT_EQ(lost, 0);
    QSet<QString> delivered;
    for (const HookEvent& event : receivedEvents())
        delivered.insert(event.sessionId.value_or(QString()));
    EXPECT_EQ(delivered.size(), hooks);
    EXPECT_GT(floodConnections.load(), connectionLimit * 4) << "the flood never filled the server";
}

// A burst fills the listener's queue while one connection, taken in just before it, has yet to send its
// request: once the request arrives it is served before the burst has all been taken in, not after it.
TEST_F(HookServerTest, ARequestArrivingDuringABurstWaitsForOnlyPartOfIt) {
    constexpr int burst = 100;
    server.reset();
    // Shared with the handler, which may still run if the test ends early.
    struct Gates {
        std::mutex mutex;
        QStringList order;
        std::promise<void> holdEntered, holdRelease, burstEntered, burstRelease;
        std::shared_future<void> holdReleased = holdRelease.get_future().share();
        std::shared_future<void> burstReleased = burstRelease.get_future().share();
    };
    const auto gates = std::make_shared<Gates>();
    server = std::make_unique<HookServer>();
    const auto started = startAndWait(*server, std::nullopt, token, [gates](const HookEvent& event) {
        const QString id = event.sessionId.value_or(QString());
        {
            std::lock_guard lock(gates->mutex);
            gates->order.append(id);
        }
        // The server's thread waits here, so that the queue fills, and then with the late connection
        // already taken in and its request not yet sent.
        if (id == u"hold") {
            gates->holdEntered.set_value();
            gates->holdReleased.wait_for(10s);
        } else if (id == u"burst-0") {
            gates->burstEntered.set_value();
            gates->burstReleased.wait_for(10s);
        }
    });
    ASSERT_FALSE(started.error);
    const auto requestOf = [&](const QByteArray& id) {
        return hookRequest(sessionPath, R"({"session_id":")" + id + R"("})", authorization());
    };

    HookTestClient hold(started.port);
    ASSERT_TRUE(hold.send(requestOf("hold")));
    ASSERT_EQ(gates->holdEntered.get_future().wait_for(10s), std::future_status::ready);
    HookTestClient late(started.port);
    std::vector<std::unique_ptr<HookTestClient>> burstClients;
    for (int i = 0; i < burst; ++i) {
        burstClients.push_back(std::make_unique<HookTestClient>(started.port));
        ASSERT_TRUE(burstClients.back()->send(requestOf("burst-" + QByteArray::number(i))));
    }
    gates->holdRelease.set_value();
    // The queue is taken in order, so the late connection has been accepted, with nothing to read yet.
    ASSERT_EQ(gates->burstEntered.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(late.send(requestOf("late")));
    gates->burstRelease.set_value();

    EXPECT_EQ(late.readUntilClosed(), okReply);
    EXPECT_EQ(hold.readUntilClosed(), okReply);
    for (auto& client : burstClients)
        EXPECT_EQ(client->readUntilClosed(), okReply);
    std::lock_guard lock(gates->mutex);
    ASSERT_EQ(gates->order.size(), burst + 2);
    const qsizetype servedBefore = gates->order.indexOf(QStringLiteral("late")) - 1;
    EXPECT_LT(servedBefore, burst / 2) << "the late request waited for most of the burst";
}

TEST_F(HookServerTest, AcceptsOnlyRequestsCarryingTheToken) {
    const QByteArray forbidden = expectedReply("403 Forbidden", R"({"ok":false})");
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", forbidden},
        {"Authorization: Bearer " + makeHookToken().toLatin1() + "\r\n", forbidden},
        {"authorization:Bearer " + token.toLatin1() + "\r\n", okReply},
    };
    for (const auto& [header, reply] : cases) {
        HookTestClient client(port);
        ASSERT_TRUE(client.send(hookRequest(sessionPath, "{}", header)));
        EXPECT_EQ(client.readUntilClosed(), reply) << header.constData();
    }
    EXPECT_EQ(receivedEvents().size(), 1);
    const QStringList lines = logs.lines();
    EXPECT_EQ(lines.count(QStringLiteral("Hook request rejected: missing or invalid token")), 2);
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

TEST_F(HookServerTest, RestartsOnTheSamePortAtOnceAndLetsServedConnectionsFinish) {
    HookTestClient before(port);
    ASSERT_TRUE(before.send(hookRequest(sessionPath, "{}", authorization())));
    EXPECT_EQ(before.readUntilClosed(), okReply);

    HookTestClient inFlight(port);
    const QByteArray request = hookRequest(sessionPath, "{}", authorization());
    ASSERT_TRUE(inFlight.send(request.first(10)));
    std::this_thread::sleep_for(50ms); // let the server accept it before the listener goes

    server->stop();
    server->stop();
    EXPECT_EQ(logs.lines().count(QStringLiteral("Stopping hook server")), 1);
    EXPECT_FALSE(HookTestClient(port).isConnected());

    ASSERT_TRUE(inFlight.send(request.sliced(10)));
    EXPECT_EQ(inFlight.readUntilClosed(), okReply);

    const auto restarted = startAndWait(*server, port, token, {});
    ASSERT_FALSE(restarted.error) << restarted.error->toStdString();
    EXPECT_EQ(restarted.port, port);
    HookTestClient after(port);
    ASSERT_TRUE(after.send(hookRequest(sessionPath, "{}", authorization())));
    EXPECT_EQ(after.readUntilClosed(), okReply);
    // The handler given at the restart (none) replaced the first one.
    EXPECT_EQ(receivedEvents().size(), 2);
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("Hook server started on port %1").arg(port)));
}

TEST_F(HookServerTest, FailsToStartOnAPortInUse) {
    HookServer second;
    const auto result = startAndWait(second, port, token, {});
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, QStringLiteral("Address already in use"));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("Hook server failed: Address already in use")));
    second.stop();
    EXPECT_FALSE(logs.lines().contains(QStringLiteral("Stopping hook server")));
}

TEST_F(HookServerTest, AnswersCurl) {
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        GTEST_SKIP() << "curl is not installed";
    QProcess process;
    process.start(
        curl, {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("5"), QStringLiteral("-H"),
               QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"),
               QStringLiteral("Authorization: Bearer ") + token, QStringLiteral("--data-binary"),
               QStringLiteral("@-"),
               QStringLiteral("http://127.0.0.1:%1/sessions/7D3F2C8A-1B4E-4F6A-9C2D-0E5B8A7F6C31/hooks/codex")
                   .arg(port)});
    process.write(R"({"hook_event_name":"UserPromptSubmit","session_id":"abc","cwd":"/tmp"})");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(10'000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray(R"({"ok":true})"));
    const auto events = receivedEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].name, QStringLiteral("user-prompt-submit"));
    EXPECT_EQ(events[0].sessionId, QStringLiteral("abc"));
}

// Node's http agent with keep-alive pools connections: without "Connection: close" it sends the next hook
// down a connection the server is closing, and that hook is lost.
TEST_F(HookServerTest, KeepAliveClientThatPoolsConnectionsLosesNoHook) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed";
    const char* script = R"(
const http = require('http');
const [port, token, chains, perChain] = process.argv.slice(1).map((v, i) => i === 1 ? v : Number(v));
const agent = new http.Agent({ keepAlive: true, maxSockets: chains });
const failures = [];
function post(n) {
  return new Promise((resolve) => {
    const body = JSON.stringify({ hook_event_name: 'PreToolUse', n });
    const request = http.request({ host: '127.0.0.1', port, method: 'POST', agent,
      path: '/sessions/7D3F2C8A-1B4E-4F6A-9C2D-0E5B8A7F6C31/hooks/PreToolUse',
      headers: { 'Content-Type': 'application/json', 'Authorization': 'Bearer ' + token,
                 'Content-Length': Buffer.byteLength(body) } }, (response) => {
      let text = '';
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => {
        if (response.statusCode !== 200 || text !== '{"ok":true}') failures.push(n + ': ' + text);
        resolve();
      });
    });
    request.on('error', (error) => { failures.push(n + ': ' + error.code); resolve(); });
    request.end(body);
  });
}
async function chain(c) { for (let i = 0; i < perChain; ++i) await post(c * perChain + i); }
Promise.all([...Array(chains).keys()].map(chain)).then(() => {
  console.log(failures.length + ' failed' + (failures.length ? ': ' + failures.slice(0, 5).join(', ') : ''));
  agent.destroy();
});
)";
    const int chains = 4;
    const int perChain = 100;
    QProcess process;
    process.start(node, {QStringLiteral("-e"), QString::fromUtf8(script), QString::number(port), token,
                         QString::number(chains), QString::number(perChain)});
    ASSERT_TRUE(process.waitForFinished(60'000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput().trimmed(), QByteArray("0 failed"));
    EXPECT_EQ(receivedEvents().size(), chains * perChain);
}

TEST(HookTokenTest, IsSixtyFourLowerCaseHexDigitsAndNewEachTime) {
    const QString first = makeHookToken();
    EXPECT_EQ(first.size(), 64);
    for (const QChar c : first)
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << first.toStdString();
    EXPECT_NE(first, makeHookToken());
}

} // namespace
} // namespace kestrum
