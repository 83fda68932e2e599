#pragma once

#include "models/DomainModels.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrum {

// The local HTTP endpoint the agents' hooks post to: one request per connection on 127.0.0.1, each turned
// into a HookEvent. Listener, connections, time-outs, framing, parsing and the event callback all run on
// one dedicated thread, one at a time.
class HookServer {
public:
    // Called on the server's thread before the reply is sent; must return promptly.
    using EventHandler = std::function<void(const HookEvent&)>;

    struct StartResult {
        quint16 port = 0;
        std::optional<QString> error;
    };
    // Called exactly once per start, on the server's thread.
    using StartCompletion = std::function<void(const StartResult&)>;

    // The framing verdict for the bytes buffered so far on one connection.
    struct HttpRequestState {
        enum class Kind { Incomplete, Complete, TooLarge };
        Kind kind = Kind::Incomplete;
        QString text; // head and declared body, for Complete

        bool operator==(const HttpRequestState&) const = default;
    };

    // Where framing of a growing buffer left off, so that each read need not scan the whole buffer again.
    struct FramingProgress {
        qsizetype delimiterSearchFrom = 0;
        qsizetype requestLength = -1; // head end plus declared body, once the head has been read
    };

    static constexpr qsizetype requestLimit = 1'048'576;
    static constexpr qsizetype receiveSize = 65'536;
    // Open connections at most (one more for a moment): a quarter of the descriptors the process may open,
    // within these bounds. At the limit new connections wait in the system's queue; one is let in in place
    // of a connection that has sent nothing for evictionIdle (what it sent is read first), and one that has
    // itself waited that long without sending a byte is closed.
    static constexpr int minimumConnectionLimit = 128;
    static constexpr int maximumConnectionLimit = 4096;
    static int defaultConnectionLimit();
    static constexpr std::chrono::milliseconds evictionIdle{100};
    static constexpr std::chrono::milliseconds defaultRequestTimeout{10'000};
    static constexpr std::chrono::milliseconds defaultDrainTimeout{1'000};

    // requestTimeout counts from a connection's arrival; drainTimeout bounds the wait for the client to
    // close after a reply.
    explicit HookServer(std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
                        std::chrono::milliseconds drainTimeout = defaultDrainTimeout,
                        int connectionLimit = defaultConnectionLimit());
    // Closes the listener and every open connection. Must not run on the server's thread.
    ~HookServer();

    HookServer(const HookServer&) = delete;
    HookServer& operator=(const HookServer&) = delete;

    // Listens on 127.0.0.1 at port, or at a port the system picks when none is given. Only requests that
    // carry "Authorization: Bearer <token>" produce events; an empty token admits none. The handler
    // replaces the previous one. Call only while no listener runs: before the first start, after stop(),
    // or after a start that failed.
    void start(std::optional<quint16> port, const QString& token, EventHandler onEvent,
               StartCompletion completion);
    // Closes the listener and waits until that is done; connections being served finish on their own.
    void stop();

    static HttpRequestState requestState(QByteArrayView buffer);
    static HttpRequestState requestState(QByteArrayView buffer, FramingProgress& progress);
    static QString normalizedEventName(QStringView name);

    // The event a complete request text describes, with a new id and the current time.
    static HookEvent parseEvent(const QString& requestText);
    // The path's last component as sent, for log lines.
    static QString eventName(const QString& requestText);
    // Whether the request's head carries the bearer token; compared in constant time.
    static bool isAuthorized(const QString& requestText, const QString& token);

private:
    class Loop;
    std::unique_ptr<Loop> m_loop;
};

} // namespace kestrum
