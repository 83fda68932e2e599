#include "services/hooks/HookServer.h"

#include "platform/Logging.h"
#include "platform/Numbers.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <future>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrum {

namespace {

using Clock = std::chrono::steady_clock;

// After accept() runs out of descriptors the listener stays readable; wait instead of spinning.
constexpr std::chrono::milliseconds acceptBackoff{100};

// New connections taken in per wake. Under a burst the queue never empties; the connections whose bytes
// arrived meanwhile are served before the next batch, so none waits behind an endless stream of arrivals.
constexpr int acceptBatch = 16;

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

bool hasUnreadInput(int fd) {
    int unread = 0;
    return ::ioctl(fd, FIONREAD, &unread) != 0 || unread > 0;
}

bool hasPendingConnection(int listenFd) {
    pollfd listener{listenFd, POLLIN, 0};
    return ::poll(&listener, 1, 0) > 0;
}

// How long the connection has gone without input by the system's count, which includes its time in the
// listener's queue: from its establishment or its last bytes.
std::chrono::milliseconds systemIdleTime(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(info.tcpi_last_data_recv);
}

} // namespace

class HookServer::Loop {
public:
    Loop(std::chrono::milliseconds requestTimeout, std::chrono::milliseconds drainTimeout,
         int connectionLimit);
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
        QByteArray pending;     // reply bytes not yet sent
        bool moreInput = false; // the client sent, or may still send, bytes that were not read
        bool closing = false;   // in m_closing rather than m_receiving
        bool watched = false;   // added to the poll set
        Clock::time_point deadline;
        Clock::time_point lastInput; // arrival or the last bytes read, for receiving connections
        std::list<Connection>::iterator self;
    };
    // In order of their deadlines: arrival for those receiving, reply for those closing.
    using Connections = std::list<Connection>;

    void run();
    void wake();
    void handleWake();
    void handle(Connection& connection);
    qsizetype openConnections() const;
    // The receiving connection that has gone longest without input, or none.
    Connection* idlestReceiving();
    bool makeRoom();
    std::optional<Clock::time_point> nextEviction() const;
    void acceptConnections();
    void updateListener();
    void setListenerArmed(bool armed);
    void watch(Connection& connection, uint32_t events);
    void receive(Connection& connection);
    void serveComplete(Connection& connection, const QString& requestText);
    void sendReply(Connection& connection, const QByteArray& bytes);
    void continueSending(Connection& connection);
    void drain(Connection& connection);
    void moveToClosing(Connection& connection);
    void expireDeadlines();
    void closeConnection(Connection& connection);

    const std::chrono::milliseconds m_requestTimeout;
    const std::chrono::milliseconds m_drainTimeout;
    const qsizetype m_connectionLimit;
    int m_epollFd = -1;
    int m_wakeFd = -1;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_tasks;
    bool m_quit = false;

    // Owned by the server's thread.
    int m_listenFd = -1;
    bool m_listenerArmed = false;
    Clock::time_point m_acceptPausedUntil;
    bool m_waitingForRoom = false;
    EventHandler m_onEvent;
    QString m_token;
    Connections m_receiving;
    Connections m_closing;

    std::thread m_thread; // last, so that it starts after everything it uses exists
};

HookServer::Loop::Loop(std::chrono::milliseconds requestTimeout, std::chrono::milliseconds drainTimeout,
                       int connectionLimit)
    : m_requestTimeout(requestTimeout), m_drainTimeout(drainTimeout), m_connectionLimit(connectionLimit) {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_wakeFd < 0 || m_epollFd < 0)
        qFatal("Could not set up the hook server's thread: %s", qPrintable(errorText(errno)));
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.ptr = &m_wakeFd;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wakeEvent);
    m_thread = std::thread([this] { run(); });
}

HookServer::Loop::~Loop() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    wake();
    m_thread.join();
    for (Connections* list : {&m_receiving, &m_closing}) {
        for (Connection& connection : *list)
            closeDescriptor(connection.fd);
    }
    closeDescriptor(m_listenFd);
    closeDescriptor(m_epollFd);
    closeDescriptor(m_wakeFd);
}

void HookServer::Loop::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    wake();
}

void HookServer::Loop::wake() {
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
    m_listenerArmed = false;

    const int enable = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port.value_or(0));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    epoll_event listenEvent{};
    listenEvent.events = EPOLLIN;
    listenEvent.data.ptr = &m_listenFd;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &listenEvent) != 0) {
        const QString error = errorText(errno);
        qCWarning(lcHooks, "Hook server failed: %s", qPrintable(error));
        closeDescriptor(m_listenFd);
        completion({0, error});
        return;
    }
    m_listenerArmed = true;
    const quint16 boundPort = ntohs(address.sin_port);
    qCInfo(lcHooks, "Hook server started on port %hu", boundPort);
    completion({boundPort, std::nullopt});
}

void HookServer::Loop::stop() {
    if (m_listenFd < 0)
        return;
    qCInfo(lcHooks, "Stopping hook server");
    ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, m_listenFd, nullptr); // see closeConnection
    closeDescriptor(m_listenFd);
    m_listenerArmed = false;
}

void HookServer::Loop::run() {
    pthread_setname_np(pthread_self(), "kestrum-hooks");
    epoll_event events[64];
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit)
                return;
        }

        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> nextDeadline;
        for (const Connections* list : {&m_receiving, &m_closing}) {
            if (!list->empty() && (!nextDeadline || list->front().deadline < *nextDeadline))
                nextDeadline = list->front().deadline;
        }
        if (m_listenFd >= 0 && now < m_acceptPausedUntil &&
            (!nextDeadline || m_acceptPausedUntil < *nextDeadline))
            nextDeadline = m_acceptPausedUntil;
        if (const auto eviction = m_waitingForRoom ? nextEviction() : std::nullopt;
            eviction && (!nextDeadline || *eviction < *nextDeadline))
            nextDeadline = eviction;
        int timeout = -1;
        if (nextDeadline) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*nextDeadline - now);
            timeout = int(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
        }

        const int ready = ::epoll_wait(m_epollFd, events, int(std::size(events)), timeout);
        if (ready < 0 && errno != EINTR) {
            qCWarning(lcHooks, "Hook server poll failed: %s", qPrintable(errorText(errno)));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        bool woken = false;
        bool listenerReady = false;
        // Only the connection an event names is closed while the events are walked, so the others stay valid.
        for (int i = 0; i < ready; ++i) {
            void* const target = events[i].data.ptr;
            if (target == &m_wakeFd)
                woken = true;
            else if (target == &m_listenFd)
                listenerReady = true;
            else
                handle(*static_cast<Connection*>(target));
        }
        if (woken)
            handleWake();
        expireDeadlines();
        if (listenerReady)
            acceptConnections();
        updateListener();
    }
}

void HookServer::Loop::handleWake() {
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

void HookServer::Loop::handle(Connection& connection) {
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
}

qsizetype HookServer::Loop::openConnections() const {
    return qsizetype(m_receiving.size() + m_closing.size());
}

HookServer::Loop::Connection* HookServer::Loop::idlestReceiving() {
    Connection* idlest = nullptr;
    for (Connection& connection : m_receiving) {
        if (!idlest || connection.lastInput < idlest->lastInput)
            idlest = &connection;
    }
    return idlest;
}

// Closes one connection to let a waiting one in: one that has been answered, else one that has sent nothing
// for evictionIdle. What a receiving one sent meanwhile is read first, so a request that has arrived is
// served, never closed unread. Answers false when no connection may go yet.
bool HookServer::Loop::makeRoom() {
    while (true) {
        if (!m_closing.empty()) {
            closeConnection(m_closing.front());
            return true;
        }
        Connection* idlest = idlestReceiving();
        if (!idlest || Clock::now() - idlest->lastInput < HookServer::evictionIdle)
            return false;
        if (hasUnreadInput(idlest->fd)) {
            handle(*idlest); // read at once, whatever the poll set says; it is no longer the idlest
            if (openConnections() < m_connectionLimit)
                return true;
            continue;
        }
        qCWarning(lcHooks, "Hook request connection closed to make room for a new one");
        closeConnection(*idlest);
        return true;
    }
}

std::optional<Clock::time_point> HookServer::Loop::nextEviction() const {
    if (!m_closing.empty())
        return Clock::now();
    std::optional<Clock::time_point> earliest;
    for (const Connection& connection : m_receiving) {
        if (!earliest || connection.lastInput < *earliest)
            earliest = connection.lastInput;
    }
    if (earliest)
        *earliest += HookServer::evictionIdle;
    return earliest;
}

void HookServer::Loop::acceptConnections() {
    m_waitingForRoom = false;
    // The listener is level-triggered: what this batch leaves in the queue wakes the next poll at once.
    for (int accepted = 0; m_listenFd >= 0 && accepted < acceptBatch;) {
        // At the limit a connection waits in the listener's queue until one of ours may give way. With none
        // waiting the listener stays armed, so that the next arrival is noticed; when none of ours may go
        // yet, the first in the queue is looked at all the same (one descriptor past the limit for a moment),
        // for a queue under a flood is mostly connections that have long sent nothing.
        const qsizetype open = openConnections();
        if (open >= m_connectionLimit) {
            if (!hasPendingConnection(m_listenFd))
                return;
            if (!makeRoom() && open > m_connectionLimit) {
                m_waitingForRoom = true;
                return;
            }
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                m_acceptPausedUntil = Clock::now() + acceptBackoff;
            return;
        }
        ++accepted;
        const Clock::time_point now = Clock::now();
        const std::chrono::milliseconds idle = systemIdleTime(fd);
        if (openConnections() >= m_connectionLimit && idle >= HookServer::evictionIdle &&
            !hasUnreadInput(fd)) {
            qCWarning(lcHooks, "Hook request connection closed to make room for a new one");
            ::close(fd);
            continue;
        }
        Connection& connection = m_receiving.emplace_back();
        connection.self = std::prev(m_receiving.end());
        connection.fd = fd;
        connection.deadline = now + m_requestTimeout;
        connection.lastInput = now - idle;
        // A hook has usually sent its whole request by now: serve it before taking the next connection.
        handle(connection);
    }
}

void HookServer::Loop::updateListener() {
    if (m_waitingForRoom)
        acceptConnections(); // room may have been made meanwhile, or a connection may give way by now
    setListenerArmed(!m_waitingForRoom && Clock::now() >= m_acceptPausedUntil);
}

void HookServer::Loop::setListenerArmed(bool armed) {
    if (m_listenFd < 0 || armed == m_listenerArmed)
        return;
    epoll_event event{};
    event.events = armed ? uint32_t(EPOLLIN) : 0u;
    event.data.ptr = &m_listenFd;
    if (::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, m_listenFd, &event) == 0)
        m_listenerArmed = armed;
}

void HookServer::Loop::watch(Connection& connection, uint32_t events) {
    epoll_event event{};
    event.events = events | EPOLLONESHOT;
    event.data.ptr = &connection;
    const int operation = connection.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    connection.watched = true;
    if (::epoll_ctl(m_epollFd, operation, connection.fd, &event) != 0)
        closeConnection(connection);
}

void HookServer::Loop::receive(Connection& connection) {
    char chunk[HookServer::receiveSize];
    while (true) {
        const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch(connection, EPOLLIN);
            return;
        }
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
        connection.lastInput = Clock::now();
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
            connection.moreInput = true;
            sendReply(connection, tooLargeReply());
            return;
        }
    }
}

void HookServer::Loop::serveComplete(Connection& connection, const QString& requestText) {
    connection.moreInput = connection.buffer.size() > connection.progress.requestLength;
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
    moveToClosing(connection);
    continueSending(connection);
}

void HookServer::Loop::continueSending(Connection& connection) {
    while (!connection.pending.isEmpty()) {
        const ssize_t sent = ::send(connection.fd, connection.pending.constData(),
                                    size_t(connection.pending.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch(connection, EPOLLOUT);
            return;
        }
        if (sent < 0) {
            closeConnection(connection);
            return;
        }
        connection.pending.remove(0, sent);
    }
    if (!connection.moreInput && !hasUnreadInput(connection.fd)) {
        closeConnection(connection);
        return;
    }
    // Closing with unread input would reset the connection and could destroy the reply in flight, so the
    // write side is shut and the client's remaining bytes are read until it closes, for a short while.
    ::shutdown(connection.fd, SHUT_WR);
    connection.phase = Phase::Draining;
    moveToClosing(connection);
    watch(connection, EPOLLIN);
}

void HookServer::Loop::drain(Connection& connection) {
    char chunk[4096];
    while (true) {
        const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (got > 0 || (got < 0 && errno == EINTR))
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch(connection, EPOLLIN);
            return;
        }
        closeConnection(connection);
        return;
    }
}

void HookServer::Loop::moveToClosing(Connection& connection) {
    connection.deadline = Clock::now() + m_drainTimeout;
    m_closing.splice(m_closing.end(), connection.closing ? m_closing : m_receiving, connection.self);
    connection.closing = true;
}

void HookServer::Loop::expireDeadlines() {
    const Clock::time_point now = Clock::now();
    while (!m_receiving.empty() && m_receiving.front().deadline <= now) {
        Connection& connection = m_receiving.front();
        const double seconds = double(m_requestTimeout.count()) / 1000.0;
        qCWarning(lcHooks, "Hook request timed out after %s s", formatDouble(seconds).constData());
        connection.moreInput = true;
        sendReply(connection, timeoutReply());
    }
    // A client that neither reads its reply nor closes is let go.
    while (!m_closing.empty() && m_closing.front().deadline <= now)
        closeConnection(m_closing.front());
}

void HookServer::Loop::closeConnection(Connection& connection) {
    // A child between fork and exec may hold a copy of the descriptor, which keeps its registration alive
    // past the close: taken out first, no event can name the connection once it is gone.
    if (connection.watched)
        ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, connection.fd, nullptr);
    closeDescriptor(connection.fd);
    (connection.closing ? m_closing : m_receiving).erase(connection.self);
}

HookServer::HookServer(std::chrono::milliseconds requestTimeout, std::chrono::milliseconds drainTimeout,
                       int connectionLimit)
    : m_loop(std::make_unique<Loop>(requestTimeout, drainTimeout, connectionLimit)) {}

int HookServer::defaultConnectionLimit() {
    // Room enough that a client opening connections without end rarely fills it; what the process needs
    // for terminals, git and files keeps three quarters of its descriptors.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return maximumConnectionLimit;
    return int(std::clamp<rlim_t>(limit.rlim_cur / 4, minimumConnectionLimit, maximumConnectionLimit));
}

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
