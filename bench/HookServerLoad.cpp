// Load on the hook server over loopback beside nginx with one worker answering the same requests with a
// small JSON reply: 16 clients, then a burst of 64, a new connection per request, agent-sized payloads, the
// two servers measured in alternating rounds of one run. Then fresh requests while many idle connections are
// open, both servers under load with 500 idle connections held open, real hooks (the Codex runner script,
// with its curl) while a client without the token floods the hook server with connections, and the cost of
// reading the most expensive bodies.

#include "platform/DescriptorLimit.h"
#include "services/agents/CodexHookRunnerInstaller.h"
#include "services/hooks/HookServer.h"
#include "services/hooks/HookToken.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int clients = 16;
constexpr int burstClients = 64;
constexpr int burstThreads = 4;
constexpr int rounds = 3; // per server
// Also the window given to each runBurst round, and the duration printed in the summaries after
// conversion to whole seconds.
constexpr auto roundLength = 2s;

// Kestrum's complete expected reply. acceptable compares against it byte for byte, so any change
// to the hook server's headers or body makes every request count as a failure. The Content-Length
// of 11 is the size of {"ok":true}.
const QByteArray kestrumReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
                                "Connection: close\r\n\r\n{\"ok\":true}";

// Opens a blocking TCP connection to the loopback port and returns its descriptor, or -1 if
// connect fails. TCP_NODELAY sends the single request at once instead of letting Nagle's algorithm
// hold it back.
int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int enable = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &enable, sizeof enable);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The value-initialised address leaves the port at zero, so bind lets the kernel choose a free
// loopback port. getsockname reads that port back before the socket is closed, and nginx is then
// told to listen on it.
quint16 freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A Claude Code tool-use report of 2 to 4 KB, its size varying with n.
QByteArray payload(int n) {
    // The line is 44 bytes, or 45 once its newline is escaped. n from 0 to 35 gives 40 to 75
    // lines, so n = 0 yields 1,800 bytes of stdout and n = 35 yields 3,375. The pattern repeats
    // every 36 values of n.
    const QByteArray output =
        QByteArray("src/services/HookServer.cpp | 12 +++++-----\n").repeated(40 + n % 36);
    QByteArray escaped = output;
    // JSON strings cannot hold raw newlines, so each one becomes the two-character escape \n.
    escaped.replace("\n", "\\n");
    return R"({"session_id":"0f4a7c3e-5b1d-4e8f-a2c6-9d7b3e1f5a08","transcript_path":"/home/dev/.claude/projects/)"
           R"(-home-dev-src-kestrum/0f4a7c3e-5b1d-4e8f-a2c6-9d7b3e1f5a08.jsonl","cwd":"/home/dev/src/kestrum",)"
           R"("permission_mode":"default","hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":)"
           R"({"command":"git diff --stat HEAD~1","description":"Show the last change"},"tool_response":)"
           R"({"stdout":")" +
           escaped + R"(","stderr":"","interrupted":false,"isImage":false}})";
}

// Builds the full HTTP request with the bearer token and a Content-Length computed from the body,
// so the server reads exactly that body. main builds these bytes once per n and reuses them, so
// building them is never timed.
QByteArray request(int n, const QString& token) {
    const QByteArray body = payload(n);
    return "POST /sessions/7D3F2C8A-1B4E-4F6A-9C2D-0E5B8A7F6C31/hooks/PostToolUse HTTP/1.1\r\n"
           "Host: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
           token.toLatin1() + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The reply is complete once its head and the body its Content-Length declares have arrived.
bool isCompleteReply(const QByteArray& reply) {
    const qsizetype headEnd = reply.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    // Lowercasing the head lets the header name match whatever case the server writes.
    const QByteArray head = reply.first(headEnd).toLower();
    const qsizetype at = head.indexOf("\r\ncontent-length:");
    // Without a Content-Length the reply never counts as complete, so the readers wait until the
    // peer closes the connection.
    if (at < 0)
        return false;
    // 17 is the length of "\r\ncontent-length:". Because the search includes the leading CRLF, it
    // can match only a header line, never the status line. For a head ending at index 80 with
    // Content-Length 11, the reply is complete at 80 + 4 + 11 = 95 bytes.
    const qsizetype valueFrom = at + 17;
    const qsizetype lineEnd = head.indexOf("\r\n", valueFrom);
    const qsizetype length =
        head.mid(valueFrom, lineEnd < 0 ? -1 : lineEnd - valueFrom).trimmed().toLongLong();
    return reply.size() >= headEnd + 4 + length;
}

struct Server {
    const char* name;
    quint16 port;
    // Kestrum's reply is checked byte for byte; for nginx the status and body.
    bool exactReply;
};

bool acceptable(const Server& server, const QByteArray& reply) {
    if (server.exactReply)
        return reply == kestrumReply;
    // nginx's headers carry values such as the date, which change from reply to reply. So only the
    // status line and the body at the end are compared.
    return reply.startsWith("HTTP/1.1 200 OK\r\n") && reply.endsWith("\r\n\r\n{\"ok\":true}");
}

// One request on a new connection, read until the reply is complete; the time from connecting until
// then, or none on failure.
std::optional<std::chrono::nanoseconds> post(const Server& server, const QByteArray& bytes) {
    // The clock starts before connect, so the latency includes the TCP handshake as well as the
    // server's reading and reply.
    const auto begin = Clock::now();
    const int fd = connectTo(server.port);
    if (fd < 0)
        return std::nullopt;
    // The request goes out in a single send; if it writes fewer bytes than the request holds, ok
    // is false and the request counts as failed. MSG_NOSIGNAL turns a write to a connection the
    // server already closed into an error instead of a SIGPIPE.
    bool ok = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    QByteArray reply;
    char chunk[512];
    // Reads until the declared body has arrived, the peer closes, or recv fails. An incomplete
    // reply is then rejected by acceptable below.
    while (ok && !isCompleteReply(reply)) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        reply.append(chunk, got);
    }
    const auto end = Clock::now();
    ::close(fd);
    if (!ok || !acceptable(server, reply))
        return std::nullopt;
    return end - begin;
}

// Totals of one or more runs. add merges runs and sums their seconds too, so after several rounds
// the rate covers all of them together.
struct Figures {
    long requests = 0;
    long failures = 0;
    double seconds = 0;
    std::vector<double> latenciesMs;

    void add(const Figures& other) {
        requests += other.requests;
        failures += other.failures;
        seconds += other.seconds;
        latenciesMs.insert(latenciesMs.end(), other.latenciesMs.begin(), other.latenciesMs.end());
    }
    // Successful requests per second: failures are left out of the count, but the time they took
    // is still in seconds.
    double rate() const { return seconds > 0 ? double(requests - failures) / seconds : 0; }
    double slowest() const {
        return latenciesMs.empty() ? 0 : *std::max_element(latenciesMs.begin(), latenciesMs.end());
    }
    // Not const, because it sorts latenciesMs in place. The index is p percent of the count,
    // clamped to the last element: with 1,000 latencies, p = 99 picks index 990 and p = 50 picks
    // index 500; with a single latency, both pick index 0.
    double percentile(double p) {
        if (latenciesMs.empty())
            return 0;
        std::sort(latenciesMs.begin(), latenciesMs.end());
        const size_t index = std::min(latenciesMs.size() - 1, size_t(p / 100.0 * double(latenciesMs.size())));
        return latenciesMs[index];
    }
};

// Runs clientCount threads for the given duration, each posting on a new connection per request
// until the deadline. A request begun before the deadline is still finished and counted.
Figures runLoad(const Server& server, const std::vector<QByteArray>& requests,
                std::chrono::milliseconds duration, int clientCount = clients) {
    const auto begin = Clock::now();
    const auto end = begin + duration;
    std::vector<std::future<Figures>> workers;
    for (int c = 0; c < clientCount; ++c) {
        // [&] captures server, requests and end by reference. This holds because every future is
        // joined with get before runLoad returns.
        workers.push_back(std::async(std::launch::async, [&, c] {
            Figures figures;
            // Client c takes requests c, c + clientCount, c + 2·clientCount and so on, wrapped
            // modulo the list size. With 16 clients and 64 requests, client 3 cycles through 3,
            // 19, 35 and 51, then back to 3.
            for (int n = c; Clock::now() < end; n += clientCount) {
                const auto latency = post(server, requests[size_t(n) % requests.size()]);
                ++figures.requests;
                if (latency)
                    figures.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(*latency).count());
                else
                    ++figures.failures;
            }
            return figures;
        }));
    }
    Figures total;
    for (auto& worker : workers)
        total.add(worker.get());
    // Workers leave their seconds at zero, so add sums nothing there. The wall time from the start
    // until the last worker finished replaces it.
    total.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return total;
}

// burstClients connections kept in flight by burstThreads threads that never block, as a load generator
// drives them: each a new connection per request, timed from its connect to the reply's last byte. When
// the time is up no new one is opened, and those in flight are waited for, so a request that waited
// behind the others is counted.
Figures runBurst(const Server& server, const std::vector<QByteArray>& requests,
                 std::chrono::milliseconds duration) {
    // One connection's state, reused for each request the slot carries. The request is fully sent
    // once sent reaches the request's size.
    struct Slot {
        int fd = -1;
        const QByteArray* request = nullptr;
        qsizetype sent = 0;
        QByteArray reply;
        Clock::time_point begin;
    };
    const auto begin = Clock::now();
    const auto end = begin + duration;
    // Shared by all threads, so the request bytes are handed out in turn across all 64
    // connections.
    std::atomic<long> next{0};
    std::vector<std::future<Figures>> workers;
    for (int t = 0; t < burstThreads; ++t) {
        workers.push_back(std::async(std::launch::async, [&] {
            Figures figures;
            const int poller = ::epoll_create1(EPOLL_CLOEXEC);
            // Never resized after this point, so the Slot pointers stored in epoll's data.ptr stay
            // valid for the thread's whole life.
            std::vector<Slot> slots(burstClients / burstThreads);
            int inFlight = 0;
            // Starts a non-blocking connect and registers the slot for writability, which signals
            // both that the connect has finished and that send can proceed. The request and
            // inFlight are counted before any step can fail, so a false return leaves the caller
            // to count the failure through finish.
            const auto open = [&](Slot& slot) {
                slot.request = &requests[size_t(next++) % requests.size()];
                slot.sent = 0;
                slot.reply.clear();
                slot.begin = Clock::now();
                slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                const int enable = 1;
                ::setsockopt(slot.fd, IPPROTO_TCP, TCP_NODELAY, &enable, sizeof enable);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(server.port);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                epoll_event event{};
                event.events = EPOLLOUT;
                event.data.ptr = &slot;
                ++figures.requests;
                ++inFlight;
                // EINPROGRESS is the normal result of a non-blocking connect. Any other error, or
                // a failed epoll registration, ends this attempt.
                if ((::connect(slot.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                     errno != EINPROGRESS) ||
                    ::epoll_ctl(poller, EPOLL_CTL_ADD, slot.fd, &event) != 0)
                    return false;
                return true;
            };
            // Closing the descriptor also drops it from the epoll set. The latency runs from the
            // timestamp taken in open, so it includes the connect.
            const auto finish = [&](Slot& slot, bool ok) {
                ::close(slot.fd);
                slot.fd = -1;
                --inFlight;
                if (ok && acceptable(server, slot.reply))
                    figures.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - slot.begin).count());
                else
                    ++figures.failures;
            };
            // Reopens the slot until an attempt succeeds. Once the deadline has passed nothing new
            // is opened, and the slot stays empty with fd -1.
            const auto start = [&](Slot& slot) {
                while (Clock::now() < end && !open(slot))
                    finish(slot, false);
            };
            for (Slot& slot : slots)
                start(slot);
            epoll_event events[burstClients];
            // In flight at the end: waited for, within the server's own request time-out.
            const auto giveUp = end + kestrum::HookServer::defaultRequestTimeout;
            // The 100 ms wait bounds how long the loop can go without rechecking the clock, so the
            // giveUp deadline is noticed even when nothing is ready.
            while (inFlight > 0 && Clock::now() < giveUp) {
                const int ready = ::epoll_wait(poller, events, int(std::size(events)), 100);
                for (int i = 0; i < ready; ++i) {
                    Slot& slot = *static_cast<Slot*>(events[i].data.ptr);
                    bool done = false;
                    bool ok = false;
                    // Writable events drive sending; EAGAIN leaves the slot waiting for its next
                    // event. A refused or reset connect shows up here as a send error, which ends
                    // the slot as failed.
                    if (slot.sent < slot.request->size()) {
                        const ssize_t sent = ::send(slot.fd, slot.request->constData() + slot.sent,
                                                    size_t(slot.request->size() - slot.sent), MSG_NOSIGNAL);
                        if (sent > 0)
                            slot.sent += sent;
                        else if (sent < 0 && errno != EAGAIN)
                            done = true;
                        // Once the whole request is sent the slot waits only for readable data, so
                        // further writability events no longer wake it.
                        if (slot.sent == slot.request->size()) {
                            epoll_event event{};
                            event.events = EPOLLIN;
                            event.data.ptr = &slot;
                            ::epoll_ctl(poller, EPOLL_CTL_MOD, slot.fd, &event);
                        }
                    } else {
                        char chunk[512];
                        // Drains the socket until it would block, since one readiness report may
                        // cover several chunks.
                        while (true) {
                            const ssize_t got = ::recv(slot.fd, chunk, sizeof chunk, 0);
                            if (got > 0) {
                                slot.reply.append(chunk, got);
                                continue;
                            }
                            // The slot is done at end of stream, on any error other than EAGAIN,
                            // or once the reply is complete. got == 0 is tested first because
                            // errno only has meaning when recv returned -1.
                            done = got == 0 || errno != EAGAIN || isCompleteReply(slot.reply);
                            break;
                        }
                        // ok is false for a reply cut short, and finish then counts it as a
                        // failure.
                        ok = isCompleteReply(slot.reply);
                    }
                    if (done) {
                        finish(slot, ok);
                        // Reuses the slot at once for the next request, keeping burstClients
                        // connections in flight until the deadline.
                        start(slot);
                    }
                }
            }
            // Slots still open after giveUp were not answered in time, and they count as failures.
            for (Slot& slot : slots) {
                if (slot.fd >= 0)
                    finish(slot, false);
            }
            ::close(poller);
            return figures;
        }));
    }
    Figures total;
    for (auto& worker : workers)
        total.add(worker.get());
    // As in runLoad, the wall time includes waiting for the requests still in flight after the
    // deadline.
    total.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return total;
}

// The fields of a /proc stat file after the parenthesised name, from field 3 (state) on.
QList<QByteArray> statFields(const QString& path) {
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // Searching from the last ')' copes with a process name that itself contains spaces or
    // parentheses. The +2 skips the ')' and the space after it, so index 0 is field 3.
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// User and system time, fields 14 and 15.
double cpuSeconds(const QList<QByteArray>& fields) {
    if (fields.size() < 13)
        return 0;
    // With field 3 at index 0, field n sits at index n - 3: utime (field 14) at 11 and stime
    // (field 15) at 12. Both are in clock ticks, converted to seconds through _SC_CLK_TCK. A
    // missing or short file gives 0.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// CPU time the threads of this process named name have used (the hook server's is "kestrum-hooks").
double threadCpuSeconds(const QByteArray& name) {
    double seconds = 0;
    QDir tasks(QStringLiteral("/proc/self/task"));
    // Each directory under /proc/self/task is one thread of this process, and its comm file holds
    // the thread's name. The sum only covers threads alive at the moment of reading, so callers
    // take the difference of two readings around each round.
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            seconds += cpuSeconds(statFields(tasks.filePath(id + QStringLiteral("/stat"))));
    }
    return seconds;
}

// CPU time of the children of process parent: nginx's worker.
double childrenCpuSeconds(qint64 parent) {
    double seconds = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = statFields(u"/proc/" + entry + u"/stat");
        // Index 1 is field 4, the parent's process id. So only direct children of parent are
        // summed, never parent itself; for nginx, that means the worker under the master that
        // QProcess started.
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            seconds += cpuSeconds(fields);
    }
    return seconds;
}

// nginx with a configuration of its own in a temporary folder: one worker, a loopback port, a small JSON
// reply to every request, no keep-alive (like the hook server) and no access log.
class Nginx {
public:
    // Looks nginx up on PATH first, falling back to /usr/sbin/nginx. An empty string means no
    // nginx, and main then skips the comparison.
    static QString executable() {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
        if (!found.isEmpty())
            return found;
        return QFileInfo(QStringLiteral("/usr/sbin/nginx")).isExecutable() ? QStringLiteral("/usr/sbin/nginx")
                                                                           : QString();
    }

    // Writes the configuration into the temporary folder and starts nginx in the foreground as a
    // child process. Returns true only once a connection to the port succeeds.
    bool start(const QString& program, quint16 port) {
        const QByteArray dir = QFile::encodeName(m_folder.path());
        // Started as root, the master hands the worker to an unprivileged user; it needs no file here.
        const QByteArray user = ::geteuid() == 0 ? "user nobody nogroup;\n" : "";
        QByteArray conf = user + "worker_processes 1;\ndaemon off;\n";
        conf += "pid " + dir + "/nginx.pid;\n";
        conf += "error_log " + dir + "/error.log error;\n";
        conf += "events { worker_connections 1024; }\n";
        conf += "http {\n  access_log off;\n  keepalive_timeout 0;\n";
        // Every temporary path points into the folder, so nginx writes nothing outside it.
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf += QByteArray("  ") + kind + "_temp_path " + dir + "/" + kind + ";\n";
        conf += "  server {\n    listen 127.0.0.1:" + QByteArray::number(port) + ";\n";
        conf += "    location / { default_type application/json; return 200 '{\"ok\":true}'; }\n  }\n}\n";
        QFile file(m_folder.filePath(QStringLiteral("nginx.conf")));
        if (!file.open(QIODevice::WriteOnly) || file.write(conf) != conf.size())
            return false;
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -p sets the prefix to the folder, -c names the configuration, and -e names the error log
        // used before the configuration is read.
        m_process.start(program,
                        {QStringLiteral("-p"), m_folder.path(), QStringLiteral("-c"), file.fileName(),
                         QStringLiteral("-e"), m_folder.filePath(QStringLiteral("error.log"))});
        if (!m_process.waitForStarted(5000))
            return false;
        // Polls the listener up to 500 times at 10 ms intervals, about 5 s in all. Gives up at
        // once if nginx exits, for example when the port was already taken.
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (m_process.state() != QProcess::Running)
                return false;
            if (const int fd = connectTo(port); fd >= 0) {
                ::close(fd);
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The master's process id, which childrenCpuSeconds uses to find the worker.
    qint64 processId() const { return m_process.processId(); }

    QByteArray errorLog() const {
        QFile log(m_folder.filePath(QStringLiteral("error.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // Runs before the members are destroyed, so nginx has stopped before QTemporaryDir removes the
    // folder it writes into. The final wait reaps the process after a kill.
    ~Nginx() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate(); // a fast shutdown of master and worker
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

// Connections opened from several threads as fast as they go and held, the oldest given up past
// heldPerThread, never sending a byte: a local client that does not know the token.
class ConnectionFlood {
public:
    // Each thread connects in blocking mode, keeps the descriptor, and closes the oldest once it
    // holds more than heldPerThread. So up to threads × heldPerThread connections stay open; a
    // failed connect is retried at once.
    ConnectionFlood(quint16 port, int threads, std::size_t heldPerThread) {
        for (int t = 0; t < threads; ++t) {
            m_threads.emplace_back([this, port, heldPerThread] {
                std::deque<int> held;
                // m_running is read on every iteration. After the destructor clears it, a thread
                // finishes its current connect and then closes everything it holds.
                while (m_running) {
                    const int fd = connectTo(port);
                    if (fd < 0)
                        continue;
                    ++m_connections;
                    held.push_back(fd);
                    if (held.size() > heldPerThread) {
                        ::close(held.front());
                        held.pop_front();
                    }
                }
                for (const int fd : held)
                    ::close(fd);
            });
        }
    }
    // Joins every thread before m_threads is destroyed, since destroying a joinable std::thread
    // calls std::terminate.
    ~ConnectionFlood() {
        m_running = false;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    // Successful connects so far, including those already closed.
    long connections() const { return m_connections; }

private:
    std::atomic<bool> m_running{true};
    std::atomic<long> m_connections{0};
    std::vector<std::thread> m_threads;
};

// Runs the Codex runner script as Codex does, the payload on its standard input; answers when it is done.
std::future<void> runHook(const QString& runner, quint16 port, const QString& token, int n) {
    // [=] copies runner, port, token and n, so the task no longer depends on the caller's
    // arguments once this function returns.
    return std::async(std::launch::async, [=] {
        // The variables apply to the runner alone, set by prefixing them to the shell command. The
        // runner's path is wrapped in single quotes.
        const QByteArray command =
            "KESTRUM_PORT=" + QByteArray::number(port) +
            " KESTRUM_SESSION_ID=7D3F2C8A-1B4E-4F6A-9C2D-0E5B8A7F6C31 KESTRUM_HOOK_TOKEN=" +
            token.toLatin1() + " '" + QFile::encodeName(runner) + "'";
        FILE* input = ::popen(command.constData(), "w");
        if (!input)
            return;
        // The session id flood-hook-n lets main's event callback record which hooks arrived.
        const QByteArray payload = R"({"hook_event_name":"PreToolUse","session_id":"flood-hook-)" +
                                   QByteArray::number(n) +
                                   R"(","tool_name":"Bash","tool_input":{"command":"make test"}})";
        // pclose closes standard input, so the script sees the end of the payload, and then waits
        // for the shell to exit. The future is therefore ready only after the hook has been sent
        // or has failed.
        std::fwrite(payload.constData(), 1, size_t(payload.size()), input);
        ::pclose(input);
    });
}

// Milliseconds that HookServer::parseEvent takes for a request with this body, the best of a few runs.
double parseMilliseconds(const QByteArray& body) {
    const QString request = QString::fromLatin1(
        "POST /sessions/7D3F2C8A-1B4E-4F6A-9C2D-0E5B8A7F6C31/hooks/codex HTTP/1.1\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Keeps the minimum of five runs, which lessens noise from other work on the machine.
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const kestrum::HookEvent event = kestrum::HookServer::parseEvent(request);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        // A line is printed for each run whose parsed event has no raw JSON.
        if (event.rawJson.isEmpty())
            std::printf("(empty raw JSON)\n");
    }
    return best;
}

// Takes Figures by value because percentile sorts the latencies in place.
void printFigures(const char* name, Figures figures) {
    std::printf("  %-8s %8.0f requests/s, p50 %.3f ms, p99 %.3f ms, slowest %.3f ms, %ld requests, "
                "%ld failures\n",
                name, figures.rate(), figures.percentile(50), figures.percentile(99), figures.slowest(),
                figures.requests, figures.failures);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Called before any socket is opened, since the run holds hundreds of descriptors at once: 500
    // idle connections, then the flood.
    kestrum::raiseDescriptorLimit();

    kestrum::HookServer server;
    // events is atomic and floodHooks is guarded by the mutex, because both are written from the
    // event callback and read by main at the end.
    std::atomic<long> events{0};
    std::mutex floodHooksMutex;
    QSet<QString> floodHooks;
    const QString token = kestrum::makeHookToken();
    std::promise<kestrum::HookServer::StartResult> started;
    server.start(
        std::nullopt, token,
        [&](const kestrum::HookEvent& event) {
            events.fetch_add(1);
            // Only the runner hooks carry this prefix. The set keeps each session id once, so a
            // hook delivered twice still counts once.
            if (event.sessionId && event.sessionId->startsWith(u"flood-hook-")) {
                std::lock_guard lock(floodHooksMutex);
                floodHooks.insert(*event.sessionId);
            }
        },
        [&started](const kestrum::HookServer::StartResult& result) { started.set_value(result); });
    // Blocks until the server reports how its start went, through the promise set in the callback
    // above. The port in the result is where the server listens.
    const auto result = started.get_future().get();
    if (result.error) {
        std::fprintf(stderr, "Could not start the hook server: %s\n", qPrintable(*result.error));
        return 1;
    }
    const Server kestrum{"Kestrum", result.port, true};

    std::vector<QByteArray> requests;
    // The 64 requests have 36 distinct body sizes (one per value of n mod 36), all built before
    // any timing starts.
    for (int n = 0; n < 64; ++n)
        requests.push_back(request(n, token));
    const auto [smallest, largest] =
        std::minmax_element(requests.begin(), requests.end(),
                            [](const QByteArray& a, const QByteArray& b) { return a.size() < b.size(); });
    std::printf("Requests of %lld to %lld bytes, %d clients, a new connection per request\n",
                static_cast<long long>(smallest->size()), static_cast<long long>(largest->size()), clients);

    Nginx nginx;
    // Left empty when nginx is not installed or does not start; every comparison below is then
    // skipped.
    std::optional<Server> reference;
    const QString nginxProgram = Nginx::executable();
    if (nginxProgram.isEmpty()) {
        std::printf("nginx is not installed (scripts/install-deps --bench installs it): no comparison\n");
    } else if (const quint16 port = freeLoopbackPort(); !nginx.start(nginxProgram, port)) {
        std::printf("nginx did not start: no comparison\n%s\n", nginx.errorLog().constData());
    } else {
        reference = Server{"nginx", port, false};
    }

    // The hook server logs two lines per request; they are written as usual, but not to the terminal.
    std::fflush(stderr);
    // The fflush comes first so that output already buffered for stderr still reaches the
    // terminal. dup2 then points descriptor 2 at /dev/null for the rest of the run.
    if (const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC); devNull >= 0) {
        ::dup2(devNull, STDERR_FILENO);
        ::close(devNull);
    }
    std::printf("Kestrum's log lines go to /dev/null from here on\n");

    // Warm up, then alternate the two servers round by round, so that both meet the same load of the machine.
    runLoad(kestrum, requests, 300ms);
    if (reference)
        runLoad(*reference, requests, 300ms);
    Figures kestrumTotal;
    Figures nginxTotal;
    double hookThreadCpu = 0;
    double nginxCpu = 0;
    for (int round = 0; round < rounds; ++round) {
        // Measures only the threads named kestrum-hooks, and only around Kestrum's round, so
        // nginx's round is not included.
        const double hookBefore = threadCpuSeconds("kestrum-hooks");
        const Figures k = runLoad(kestrum, requests, roundLength);
        hookThreadCpu += threadCpuSeconds("kestrum-hooks") - hookBefore;
        std::printf("Round %d: Kestrum %.0f requests/s", round + 1, k.rate());
        kestrumTotal.add(k);
        if (reference) {
            // nginx's worker CPU is sampled the same way, around nginx's round only.
            const double nginxBefore = childrenCpuSeconds(nginx.processId());
            const Figures n = runLoad(*reference, requests, roundLength);
            nginxCpu += childrenCpuSeconds(nginx.processId()) - nginxBefore;
            std::printf(", nginx %.0f requests/s", n.rate());
            nginxTotal.add(n);
        }
        std::printf("\n");
    }
    std::printf(
        "%d rounds of %lld s each:\n", rounds,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(roundLength).count()));
    printFigures("Kestrum", kestrumTotal);
    // CPU time per request divides by all requests, failures included. The busy share divides by
    // the rounds' summed wall time: 3 s of CPU over 6 s of rounds prints 50%.
    std::printf("  CPU time per request: Kestrum's hook thread %.1f us (busy %.0f%% of its rounds)\n",
                1e6 * hookThreadCpu / double(kestrumTotal.requests),
                100.0 * hookThreadCpu / kestrumTotal.seconds);
    if (reference) {
        printFigures("nginx", nginxTotal);
        std::printf("  CPU time per request: nginx's worker %.1f us\n",
                    1e6 * nginxCpu / double(nginxTotal.requests));
        std::printf("  ratio Kestrum / nginx (one worker): %.2f (target >= 0.5); Kestrum p99 target < 3 ms\n",
                    kestrumTotal.rate() / nginxTotal.rate());
    }

    // A burst: 64 connections at once, a new one per request, in alternating rounds. A connection taken in
    // during the burst must not wait for the burst's end to be read.
    {
        Figures kestrumBurst;
        Figures nginxBurst;
        for (int round = 0; round < rounds; ++round) {
            kestrumBurst.add(runBurst(kestrum, requests, roundLength));
            if (reference)
                nginxBurst.add(runBurst(*reference, requests, roundLength));
        }
        std::printf(
            "%d connections at once from %d threads, a new connection per request, %d rounds of %lld "
            "s each:\n",
            burstClients, burstThreads, rounds,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(roundLength).count()));
        // percentile sorts kestrumBurst's latencies in place; printFigures receives a copy.
        const double kestrumP99 = kestrumBurst.percentile(99);
        printFigures("Kestrum", kestrumBurst);
        if (reference) {
            printFigures("nginx", nginxBurst);
            std::printf("  p99 Kestrum / nginx: %.2f (target <= 3); ",
                        kestrumP99 / nginxBurst.percentile(99));
        } else {
            std::printf("  ");
        }
        std::printf("Kestrum's slowest request %.1f ms (target <= 100 ms on a quiet machine)\n",
                    kestrumBurst.slowest());
    }

    // Idle connections that never send a byte; the server keeps only the newest of them open.
    std::vector<int> idle;
    // A connection that fails to connect is left out, so idle.size() is the number actually
    // opened.
    for (int i = 0; i < 500; ++i) {
        const int fd = connectTo(kestrum.port);
        if (fd >= 0)
            idle.push_back(fd);
    }
    // Gives the server time to take in the idle connections before the fresh requests are timed.
    std::this_thread::sleep_for(200ms);
    Figures fresh;
    const QByteArray single = request(7, token);
    const auto begin = Clock::now();
    // Sends one request at a time, so each latency shows how the server answers a lone client
    // among the idle connections.
    for (int i = 0; i < 1000; ++i) {
        const auto latency = post(kestrum, single);
        ++fresh.requests;
        if (latency)
            fresh.latenciesMs.push_back(std::chrono::duration<double, std::milli>(*latency).count());
        else
            ++fresh.failures;
    }
    fresh.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const double maxMs = fresh.slowest();
    std::printf("%zu idle connections opened, then 1000 fresh requests one after another:\n", idle.size());
    std::printf("  latency p50 %.3f ms, p99 %.3f ms, max %.3f ms; failures %ld\n", fresh.percentile(50),
                fresh.percentile(99), maxMs, fresh.failures);
    for (const int fd : idle)
        ::close(fd);

    // Both servers under load while 500 idle connections to each are held open (each server closes what it
    // must; the holder opens none again).
    std::printf("16 clients, 2 s, while 500 idle connections were opened first:\n");
    Figures idleKestrum;
    Figures idleNginx;
    // Iterates over Kestrum and, when it started, nginx. The null entry for an absent nginx is
    // skipped.
    for (const Server* target : {&kestrum, reference ? static_cast<const Server*>(&*reference) : nullptr}) {
        if (!target)
            continue;
        std::vector<int> held;
        for (int i = 0; i < 500; ++i) {
            if (const int fd = connectTo(target->port); fd >= 0)
                held.push_back(fd);
        }
        // As above, the pause lets the server take in the held connections before the load begins.
        std::this_thread::sleep_for(200ms);
        (target == &kestrum ? idleKestrum : idleNginx) = runLoad(*target, requests, 2s);
        for (const int fd : held)
            ::close(fd);
    }
    printFigures("Kestrum", idleKestrum);
    if (reference) {
        printFigures("nginx", idleNginx);
        std::printf("  ratio Kestrum / nginx with idle connections: %.2f (target >= 0.5)\n",
                    idleKestrum.rate() / idleNginx.rate());
    }

    // Real hooks, one every 20 ms through the runner script and its curl, while a client without the token
    // floods the hook server with connections from four threads.
    {
        QTemporaryDir folder;
        // The runner script is written from the installer's text into a temporary folder and made
        // executable for its owner only.
        const QString runner = folder.filePath(QStringLiteral("kestrum-codex-hook"));
        QFile script(runner);
        script.open(QIODevice::WriteOnly);
        script.write(kestrum::CodexHookRunnerInstaller::scriptText().toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        constexpr int hooks = 250;
        constexpr int floodThreads = 4;
        // Twice the server's room, so that the flood keeps it at its limit and its queue full.
        const int connectionLimit = kestrum::HookServer::defaultConnectionLimit();
        // Twice the limit, split over the flood threads: with a limit of 100, each of the 4
        // threads holds 50, for 200 in all.
        const std::size_t heldPerThread = std::size_t(2 * connectionLimit / floodThreads);
        long floodConnections = 0;
        {
            ConnectionFlood flood(kestrum.port, floodThreads, heldPerThread);
            // Lets the flood reach the server's limit before the first hook is sent.
            std::this_thread::sleep_for(500ms);
            std::vector<std::future<void>> running;
            // 250 hooks at 20 ms intervals take about 5 s to start. Each runs in its own thread
            // and may overlap the others.
            for (int n = 0; n < hooks; ++n) {
                running.push_back(runHook(runner, kestrum.port, token, n));
                std::this_thread::sleep_for(20ms);
            }
            for (auto& hook : running)
                hook.wait();
            // Read while the flood is still running. Leaving the block then stops and joins its
            // threads, closing every held connection before the results are printed.
            floodConnections = flood.connections();
        }
        std::lock_guard lock(floodHooksMutex);
        std::printf("Real hooks sent while a client without the token opened %ld connections, holding up to "
                    "%zu (the server's limit is %d): %d\n",
                    floodConnections, heldPerThread * floodThreads, connectionLimit, hooks);
        // A lost hook is one whose flood-hook session id never reached the event callback.
        std::printf("  real hooks lost under the flood: %lld (target 0)\n",
                    static_cast<long long>(hooks - floodHooks.size()));
    }

    // The bodies that cost the reader most, at the 1 MiB limit of a request.
    {
        // Each copy is 2,020 bytes: 509 opening brackets, a 1,000-character string, and 509
        // closing brackets. Inside items and the outer object, its string sits 511 levels deep.
        const QByteArray deepArray =
            QByteArray(509, '[') + '"' + QByteArray(1000, 'x') + '"' + QByteArray(509, ']');
        QByteArray arrays = R"({"session_id":"s","items":[)";
        // Appends copies, with a comma before each after the first, while one more plus the
        // closing bytes stays under 1,000,000. This stops at 494 copies and 998,400 bytes, or
        // 998,402 with the "]}".
        while (arrays.size() + deepArray.size() + 3 < 1'000'000)
            arrays += (arrays.endsWith('[') ? "" : ",") + deepArray;
        arrays += "]}";
        // Nearly a million brackets of nesting in one body, with nothing between the opening run
        // and the closing run.
        const QByteArray deep =
            R"({"session_id":"s","deep":)" + QByteArray(499'000, '[') + QByteArray(499'000, ']') + "}";
        QByteArray numbers = R"({"session_id":"s","n":[)";
        while (numbers.size() < 1'000'000)
            numbers += "18446744073709551616,1e400,";
        // The final 0 follows the last comma, so the array stays valid JSON.
        numbers += "0]}";
        std::printf("Reading the costliest bodies of about 1 MiB (best of 5):\n");
        std::printf(
            "  arrays nested 511 deep: %.1f ms; 500,000 deep: %.1f ms; numbers beyond 64 bits: %.1f ms\n",
            parseMilliseconds(arrays), parseMilliseconds(deep), parseMilliseconds(numbers));
    }

    // Counts every event the server handed to the callback, from the load rounds, the bursts and
    // the hooks alike.
    std::printf("Events handed over: %ld\n", events.load());
    return 0;
}
