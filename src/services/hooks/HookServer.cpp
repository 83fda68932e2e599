#include "services/hooks/HookServer.h"

#include "platform/Logging.h"
#include "platform/Numbers.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kestrum {

namespace {

using Clock = std::chrono::steady_clock;

// After accept() runs out of descriptors the listener stays readable; wait instead of spinning.
constexpr std::chrono::milliseconds acceptBackoff{100};

QString errorText(int error) {
    return QString::fromStdString(std::system_category().message(error));
}

// Every reply says that the connection closes: a client that pools connections would otherwise send its
// next request down this one and lose it.
QByteArray reply(const char* status, const char* body) {
    const QByteArray bodyBytes(body);
    return QByteArray("HTTP/1.1 ") + status +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(bodyBytes.size()) +
           "\r\nConnection: close\r\n\r\n" + bodyBytes;
}

const QByteArray& okReply() {
    static const QByteArray bytes = reply("200 OK", R"({"ok":true})");
    return bytes;
}

const QByteArray& forbiddenReply() {
    static const QByteArray bytes = reply("403 Forbidden", R"({"ok":false})");
    return bytes;
}

const QByteArray& tooLargeReply() {
    static const QByteArray bytes = reply("413 Payload Too Large", R"({"ok":false})");
    return bytes;
}

const QByteArray& timeoutReply() {
    static const QByteArray bytes = reply("408 Request Timeout", R"({"ok":false})");
    return bytes;
}

void closeDescriptor(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

class HookServer::Loop {
public:
    Loop(std::chrono::milliseconds requestTimeout, std::chrono::milliseconds drainTimeout);
    ~Loop();

    // Runs task on the server's thread, after what was posted before.
    void post(std::function<void()> task);
    bool isLoopThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // These run on the server's thread only.
    void start(std::optional<quint16> port, const QString& token, EventHandler onEvent,
               const StartCompletion& completion);
    void stop();

private:
    enum class Phase { Receiving, Sending, Draining };

    struct Connection {
        int fd = -1;
        Phase phase = Phase::Receiving;
        QByteArray buffer;
        FramingProgress progress;
        QByteArray pending; // reply bytes not yet sent
        Clock::time_point deadline;
    };

    void run();
    void runPostedTasks();
    void acceptConnections();
    void receive(Connection& connection);
    void serveComplete(Connection& connection, const QString& requestText);
    void sendReply(Connection& connection, const QByteArray& bytes);
    void continueSending(Connection& connection);
    void drain(Connection& connection);
    void expire(Connection& connection);
    void closeConnection(Connection& connection);

    const std::chrono::milliseconds m_requestTimeout;
    const std::chrono::milliseconds m_drainTimeout;
    int m_wakeFd = -1;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_tasks;
    bool m_quit = false;

    // Owned by the server's thread.
    int m_listenFd = -1;
    Clock::time_point m_acceptPausedUntil;
    EventHandler m_onEvent;
    QString m_token;
    std::unordered_map<int, Connection> m_connections;

    std::thread m_thread; // last, so that it starts after everything it uses exists
};

HookServer::Loop::Loop(std::chrono::milliseconds requestTimeout, std::chrono::milliseconds drainTimeout)
    : m_requestTimeout(requestTimeout), m_drainTimeout(drainTimeout) {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        qFatal("Could not create the hook server's wake-up descriptor: %s", qPrintable(errorText(errno)));
    m_thread = std::thread([this] { run(); });
}

HookServer::Loop::~Loop() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    for (auto& [fd, connection] : m_connections)
        closeDescriptor(connection.fd);
    closeDescriptor(m_listenFd);
    closeDescriptor(m_wakeFd);
}

void HookServer::Loop::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void HookServer::Loop::start(std::optional<quint16> port, const QString& token, EventHandler onEvent,
                             const StartCompletion& completion) {
    m_onEvent = std::move(onEvent);
    m_token = token;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        completion({0, errorText(errno)});
        return;
    }
    // The previous listener of a failed start is replaced, not reused.
    closeDescriptor(m_listenFd);
    m_listenFd = fd;

    const int enable = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port.value_or(0));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const QString error = errorText(errno);
        qCWarning(lcHooks, "Hook server failed: %s", qPrintable(error));
        closeDescriptor(m_listenFd);
        completion({0, error});
        return;
    }
    const quint16 boundPort = ntohs(address.sin_port);
    qCInfo(lcHooks, "Hook server started on port %hu", boundPort);
    completion({boundPort, std::nullopt});
}

void HookServer::Loop::stop() {
    if (m_listenFd < 0)
        return;
    qCInfo(lcHooks, "Stopping hook server");
    closeDescriptor(m_listenFd);
}

void HookServer::Loop::run() {
    pthread_setname_np(pthread_self(), "kestrum-hooks");
    std::vector<pollfd> descriptors;
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit)
                return;
        }

        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> nextDeadline;
        descriptors.clear();
        descriptors.push_back({m_wakeFd, POLLIN, 0});
        const bool acceptPaused = now < m_acceptPausedUntil;
        if (m_listenFd >= 0) {
            if (acceptPaused)
                nextDeadline = m_acceptPausedUntil;
            else
                descriptors.push_back({m_listenFd, POLLIN, 0});
        }
        const size_t firstConnection = descriptors.size();
        for (const auto& [fd, connection] : m_connections) {
            descriptors.push_back({fd, short(connection.phase == Phase::Sending ? POLLOUT : POLLIN), 0});
            if (!nextDeadline || connection.deadline < *nextDeadline)
                nextDeadline = connection.deadline;
        }

        int timeout = -1;
        if (nextDeadline) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*nextDeadline - now);
            timeout = int(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
        }
        const int ready = ::poll(descriptors.data(), descriptors.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            qCWarning(lcHooks, "Hook server poll failed: %s", qPrintable(errorText(errno)));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }

        if (descriptors[0].revents != 0)
            runPostedTasks();
        if (ready > 0 && firstConnection == 2 && descriptors[1].revents != 0 &&
            descriptors[1].fd == m_listenFd)
            acceptConnections();

        for (size_t i = firstConnection; ready > 0 && i < descriptors.size(); ++i) {
            if (descriptors[i].revents == 0)
                continue;
            const auto found = m_connections.find(descriptors[i].fd);
            if (found == m_connections.end())
                continue;
            Connection& connection = found->second;
            // Nothing a request contains may end the server's thread.
            try {
                switch (connection.phase) {
                case Phase::Receiving:
                    receive(connection);
                    break;
                case Phase::Sending:
                    continueSending(connection);
                    break;
                case Phase::Draining:
                    drain(connection);
                    break;
                }
            } catch (const std::exception& error) {
                qCWarning(lcHooks, "Hook request failed: %s", error.what());
                closeConnection(connection);
            }
            if (connection.fd < 0)
                m_connections.erase(found);
        }

        const Clock::time_point after = Clock::now();
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (it->second.deadline <= after)
                expire(it->second);
            it = it->second.fd < 0 ? m_connections.erase(it) : std::next(it);
        }
    }
}

void HookServer::Loop::runPostedTasks() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks)
        task();
}

void HookServer::Loop::acceptConnections() {
    while (m_listenFd >= 0) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                m_acceptPausedUntil = Clock::now() + acceptBackoff;
            return;
        }
        Connection connection;
        connection.fd = fd;
        connection.deadline = Clock::now() + m_requestTimeout;
        m_connections.emplace(fd, std::move(connection));
    }
}

void HookServer::Loop::receive(Connection& connection) {
    char chunk[HookServer::receiveSize];
    while (true) {
        const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            if (got == 0) {
                qCWarning(lcHooks, "Hook request connection ended before complete body");
            } else {
                qCWarning(lcHooks, "Hook request connection ended before complete body: %s",
                          qPrintable(errorText(errno)));
            }
            closeConnection(connection);
            return;
        }
        connection.buffer.append(chunk, got);
        const HttpRequestState state = HookServer::requestState(connection.buffer, connection.progress);
        switch (state.kind) {
        case HttpRequestState::Kind::Incomplete:
            continue;
        case HttpRequestState::Kind::Complete:
            serveComplete(connection, state.text);
            return;
        case HttpRequestState::Kind::TooLarge:
            qCWarning(lcHooks, "Hook request rejected as too large, bytes: %lld",
                      static_cast<long long>(connection.buffer.size()));
            sendReply(connection, tooLargeReply());
            return;
        }
    }
}

void HookServer::Loop::serveComplete(Connection& connection, const QString& requestText) {
    if (!HookServer::isAuthorized(requestText, m_token)) {
        qCWarning(lcHooks, "Hook request rejected: missing or invalid token");
        sendReply(connection, forbiddenReply());
        return;
    }
    const QString name = HookServer::eventName(requestText);
    qCInfo(lcHooks, "Hook request received: %s, bytes: %lld", qPrintable(name),
           static_cast<long long>(connection.buffer.size()));
    if (m_onEvent)
        m_onEvent(HookServer::parseEvent(requestText));
    sendReply(connection, okReply());
    qCInfo(lcHooks, "Hook request acknowledged: %s", qPrintable(name));
}

void HookServer::Loop::sendReply(Connection& connection, const QByteArray& bytes) {
    // The request has been answered (or refused): whatever arrives now is not read as part of it.
    connection.buffer = QByteArray();
    connection.pending = bytes;
    connection.phase = Phase::Sending;
    connection.deadline = Clock::now() + m_drainTimeout;
    continueSending(connection);
}

void HookServer::Loop::continueSending(Connection& connection) {
    while (!connection.pending.isEmpty()) {
        const ssize_t sent = ::send(connection.fd, connection.pending.constData(),
                                    size_t(connection.pending.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (sent < 0) {
            closeConnection(connection);
            return;
        }
        connection.pending.remove(0, sent);
    }
    // Closing with unread input would reset the connection and could destroy the reply in flight, so the
    // write side is shut and the client's remaining bytes are read until it closes, for a short while.
    ::shutdown(connection.fd, SHUT_WR);
    connection.phase = Phase::Draining;
    connection.deadline = Clock::now() + m_drainTimeout;
}

void HookServer::Loop::drain(Connection& connection) {
    char chunk[4096];
    while (true) {
        const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (got > 0 || (got < 0 && errno == EINTR))
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        closeConnection(connection);
        return;
    }
}

void HookServer::Loop::expire(Connection& connection) {
    if (connection.phase != Phase::Receiving) {
        // A client that neither reads its reply nor closes is let go.
        closeConnection(connection);
        return;
    }
    const double seconds = double(m_requestTimeout.count()) / 1000.0;
    qCWarning(lcHooks, "Hook request timed out after %s s", formatDouble(seconds).constData());
    sendReply(connection, timeoutReply());
}

void HookServer::Loop::closeConnection(Connection& connection) {
    closeDescriptor(connection.fd);
}

HookServer::HookServer(std::chrono::milliseconds requestTimeout, std::chrono::milliseconds drainTimeout)
    : m_loop(std::make_unique<Loop>(requestTimeout, drainTimeout)) {}

HookServer::~HookServer() = default;

void HookServer::start(std::optional<quint16> port, const QString& token, EventHandler onEvent,
                       StartCompletion completion) {
    Loop* loop = m_loop.get();
    m_loop->post(
        [loop, port, token, onEvent = std::move(onEvent), completion = std::move(completion)]() mutable {
            loop->start(port, token, std::move(onEvent), completion);
        });
}

void HookServer::stop() {
    if (m_loop->isLoopThread()) {
        m_loop->stop();
        return;
    }
    std::promise<void> done;
    Loop* loop = m_loop.get();
    m_loop->post([loop, &done] {
        loop->stop();
        done.set_value();
    });
    done.get_future().wait();
}

} // namespace kestrum
