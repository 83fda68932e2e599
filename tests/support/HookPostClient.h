/*
 * Test helpers for the hook server: post sends one request through curl, the way an agent's hook
 * would, and PortHolder occupies a loopback port so a test can make that port unavailable.
 */
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace kestrum::hookpost {

// Posts a hook request with the real curl, as the agents' hooks do; answers the HTTP status
// (0 when curl could not connect).
inline int post(quint16 port, const QString& path, const QByteArray& body,
                const std::optional<QString>& token) {
    // The body is discarded and only the status code is printed; there is a 5-second limit, no
    // proxy for any host, and the request body is read from stdin.
    QStringList arguments{QStringLiteral("-s"),
                          QStringLiteral("-o"),
                          QStringLiteral("/dev/null"),
                          QStringLiteral("-w"),
                          QStringLiteral("%{http_code}"),
                          QStringLiteral("--max-time"),
                          QStringLiteral("5"),
                          QStringLiteral("--noproxy"),
                          QStringLiteral("*"),
                          QStringLiteral("-H"),
                          QStringLiteral("Content-Type: application/json"),
                          QStringLiteral("--data-binary"),
                          QStringLiteral("@-")};
    if (token)
        arguments << QStringLiteral("-H") << QStringLiteral("Authorization: Bearer ") + *token;
    arguments << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    QProcess curl;
    curl.start(QStringLiteral("/usr/bin/curl"), arguments);
    curl.write(body);
    curl.closeWriteChannel();
    curl.waitForFinished(10000);
    // A run that prints nothing, or that has not finished within the 10-second wait, leaves no
    // number, which toInt turns into 0.
    return curl.readAllStandardOutput().trimmed().toInt();
}

// A listener of the test's own on 127.0.0.1:port, holding the port while it lives.
class PortHolder {
public:
    explicit PortHolder(quint16 port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int enable = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // isHolding needs both steps to succeed; if socket failed, m_fd is -1 and the bind fails
        // on it.
        m_holding = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(m_fd, 4) == 0;
    }
    ~PortHolder() { release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool isHolding() const { return m_holding; }
    void release() {
        if (m_fd >= 0)
            ::close(m_fd);
        // Resetting to -1 makes any later release, including the destructor's, do nothing.
        m_fd = -1;
        m_holding = false;
    }

private:
    int m_fd = -1;
    bool m_holding = false;
};

} // namespace kestrum::hookpost
