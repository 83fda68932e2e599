/*
 * A blocking loopback TCP client drives the hook server in socket tests, with helpers that build
 * request bytes and the exact reply bytes to compare against, and a capture of the hooks log
 * category. A client connects in its constructor. It then writes with send, may half-close with
 * closeWriting, and reads with readUntilClosed or readSome. sawEnd and isClosedByPeer tell whether
 * the server ended the connection. HookLogCapture swaps the process-wide Qt message handler for
 * its lifetime and keeps one active instance in a static pointer.
 */
#pragma once

// Blocking loopback client and log capture for the hook server's socket tests.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

namespace kestrum::hooktest {

class HookTestClient {
public:
    // A failed connect throws nothing and only leaves m_connected false, so tests check
    // isConnected first. TCP_NODELAY turns off Nagle coalescing, so small request pieces leave at
    // once.
    explicit HookTestClient(quint16 port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int enable = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &enable, sizeof enable);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // If socket() failed, m_fd is -1 and nothing is closed.
    ~HookTestClient() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copies are deleted because two owners would close the same descriptor twice.
    HookTestClient(const HookTestClient&) = delete;
    HookTestClient& operator=(const HookTestClient&) = delete;

    bool isConnected() const { return m_connected; }

    // ::send may write only part of the buffer, so the loop advances offset until every byte is
    // out. MSG_NOSIGNAL makes writing to a closed connection return an error instead of raising
    // SIGPIPE in the test process. An error or a zero-byte write returns false.
    bool send(const QByteArray& bytes) {
        qsizetype offset = 0;
        while (offset < bytes.size()) {
            const ssize_t sent =
                ::send(m_fd, bytes.constData() + offset, size_t(bytes.size() - offset), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            offset += sent;
        }
        return true;
    }

    // This is a half-close: the server reads end of stream while this side can still read the
    // reply.
    void closeWriting() { ::shutdown(m_fd, SHUT_WR); }

    // Everything that arrives until the server closes or the time is up.
    QByteArray readUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        QByteArray received;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            // The remaining time is recomputed on each pass, so several chunks together never
            // exceed limit. For example, with 5000 ms and 1200 ms already spent, poll gets 3800.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return received;
            pollfd descriptor{m_fd, POLLIN, 0};
            // A time-out (0) or a poll error returns what has arrived without setting m_sawEnd.
            if (::poll(&descriptor, 1, int(left.count())) <= 0)
                return received;
            char chunk[4096];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            // Both an orderly close (0) and a recv error count as the end.
            if (got <= 0) {
                m_sawEnd = true;
                return received;
            }
            received.append(chunk, got);
        }
    }

    // Waits up to limit for bytes; returns what the first read gives (empty on end or time-out).
    QByteArray readSome(std::chrono::milliseconds limit) {
        // Only one chunk of at most 4096 bytes is read, and m_sawEnd is left untouched.
        pollfd descriptor{m_fd, POLLIN, 0};
        if (::poll(&descriptor, 1, int(limit.count())) <= 0)
            return {};
        char chunk[4096];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        return got > 0 ? QByteArray(chunk, got) : QByteArray();
    }

    // This is set only by readUntilClosed.
    bool sawEnd() const { return m_sawEnd; }

    // Whether the server has closed the connection by now, without waiting and without reading.
    bool isClosedByPeer() const {
        // MSG_PEEK leaves queued data in place, and MSG_DONTWAIT makes an idle open socket return
        // -1. Only a 0 result, meaning an orderly end with nothing queued, gives true; pending
        // bytes give false even after the peer closed.
        char byte = 0;
        return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_sawEnd = false;
};

// Each header in headers must end in \r\n, since it is joined directly before Content-Length. A
// body of "{}" gives "Content-Length: 2".
inline QByteArray hookRequest(const QByteArray& path, const QByteArray& body, const QByteArray& headers) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// status such as "200 OK" follows "HTTP/1.1 ", and the length is taken from the body's byte size.
inline QByteArray expectedReply(const QByteArray& status, const QByteArray& body) {
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Collects the lines logged in the hook category while it lives.
class HookLogCapture {
public:
    // s_active is set before the handler is installed, so the first message routed to handle
    // already finds this instance.
    HookLogCapture() {
        s_active = this;
        m_previous = qInstallMessageHandler(&HookLogCapture::handle);
    }
    // The previous handler is restored before s_active is cleared.
    ~HookLogCapture() {
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }

    // Returns a copy under the lock because handle may append from other threads.
    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    // Messages with no category or another category are dropped, and none is passed on to
    // m_previous.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (s_active && context.category && qstrcmp(context.category, "app.kestrum.hooks") == 0) {
            std::lock_guard lock(s_active->m_mutex);
            s_active->m_lines.append(message);
        }
    }

    // A Qt message handler is a plain function with no user data, so the target instance lives in
    // this static.
    static inline HookLogCapture* s_active = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace kestrum::hooktest
