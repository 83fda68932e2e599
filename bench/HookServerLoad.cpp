// Load on the hook server over loopback: concurrent clients posting agent-sized payloads, one request per
// connection, and fresh requests while many idle connections wait for their time-out.

#include "services/hooks/HookServer.h"
#include "services/hooks/HookToken.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QByteArray expectedReply =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";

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

// A Claude Code tool-use report of 2 to 4 KB, its size varying with n.
QByteArray payload(int n) {
    const QByteArray output =
        QByteArray("src/services/HookServer.cpp | 12 +++++-----\n").repeated(40 + n % 36);
    QByteArray escaped = output;
    escaped.replace("\n", "\\n");
    return R"({"session_id":"0f4a7c3e-5b1d-4e8f-a2c6-9d7b3e1f5a08","transcript_path":"/home/dev/.claude/projects/)"
           R"(-home-dev-src-kestrum/0f4a7c3e-5b1d-4e8f-a2c6-9d7b3e1f5a08.jsonl","cwd":"/home/dev/src/kestrum",)"
           R"("permission_mode":"default","hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":)"
           R"({"command":"git diff --stat HEAD~1","description":"Show the last change"},"tool_response":)"
           R"({"stdout":")" +
           escaped + R"(","stderr":"","interrupted":false,"isImage":false}})";
}

QByteArray request(int n, const QString& token) {
    const QByteArray body = payload(n);
    return "POST /sessions/7D3F2C8A-1B4E-4F6A-9C2D-0E5B8A7F6C31/hooks/PostToolUse HTTP/1.1\r\n"
           "Host: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
           token.toLatin1() + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One request on a new connection; the time from connecting until the server closes, or none on failure.
std::optional<std::chrono::nanoseconds> post(quint16 port, const QByteArray& bytes) {
    const auto begin = Clock::now();
    const int fd = connectTo(port);
    if (fd < 0)
        return std::nullopt;
    bool ok = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    QByteArray reply;
    char chunk[512];
    while (ok) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        reply.append(chunk, got);
    }
    ::close(fd);
    if (!ok || reply != expectedReply)
        return std::nullopt;
    return Clock::now() - begin;
}

struct Figures {
    long requests = 0;
    long failures = 0;
    double seconds = 0;
    std::vector<double> latenciesMs;

    double percentile(double p) {
        if (latenciesMs.empty())
            return 0;
        std::sort(latenciesMs.begin(), latenciesMs.end());
        const size_t index = std::min(latenciesMs.size() - 1, size_t(p / 100.0 * double(latenciesMs.size())));
        return latenciesMs[index];
    }
};

Figures runLoad(quint16 port, const QString& token, int clients, std::chrono::milliseconds duration) {
    std::vector<QByteArray> requests;
    for (int n = 0; n < 64; ++n)
        requests.push_back(request(n, token));
    const auto begin = Clock::now();
    const auto end = begin + duration;
    std::vector<std::future<Figures>> workers;
    for (int c = 0; c < clients; ++c) {
        workers.push_back(std::async(std::launch::async, [&, c] {
            Figures figures;
            for (int n = c; Clock::now() < end; n += clients) {
                const auto latency = post(port, requests[size_t(n) % requests.size()]);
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
    for (auto& worker : workers) {
        Figures figures = worker.get();
        total.requests += figures.requests;
        total.failures += figures.failures;
        total.latenciesMs.insert(total.latenciesMs.end(), figures.latenciesMs.begin(),
                                 figures.latenciesMs.end());
    }
    total.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return total;
}

// CPU time the server's thread has used, read from /proc (it names itself "kestrum-hooks").
double serverThreadCpuSeconds() {
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "kestrum-hooks")
            continue;
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        // Fields 14 and 15 (user and system time) follow the parenthesised name.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    return 0;
}

void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void printLoad(const char* title, Figures figures) {
    std::printf("%s\n", title);
    std::printf("  requests %ld in %.2f s: %.0f requests/s (target >= 10000)\n", figures.requests,
                figures.seconds, double(figures.requests) / figures.seconds);
    std::printf("  latency p50 %.3f ms, p99 %.3f ms (target p99 < 5 ms)\n", figures.percentile(50),
                figures.percentile(99));
    std::printf("  failures %ld (target 0)\n", figures.failures);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    raiseDescriptorLimit();
    const int clients = 16;
    const int idleConnections = 500;

    kestrum::HookServer server;
    std::atomic<long> events{0};
    const QString token = kestrum::makeHookToken();
    std::promise<kestrum::HookServer::StartResult> started;
    server.start(
        std::nullopt, token, [&events](const kestrum::HookEvent&) { events.fetch_add(1); },
        [&started](const kestrum::HookServer::StartResult& result) { started.set_value(result); });
    const auto result = started.get_future().get();
    if (result.error) {
        std::fprintf(stderr, "Could not start the hook server: %s\n", qPrintable(*result.error));
        return 1;
    }
    qsizetype smallest = request(0, token).size(), largest = smallest;
    for (int n = 0; n < 64; ++n) {
        smallest = std::min(smallest, request(n, token).size());
        largest = std::max(largest, request(n, token).size());
    }
    std::printf("Requests of %lld to %lld bytes\n", static_cast<long long>(smallest),
                static_cast<long long>(largest));

    // Warm up, then measure.
    runLoad(result.port, token, clients, 300ms);
    const double cpuBefore = serverThreadCpuSeconds();
    const Figures load = runLoad(result.port, token, clients, 3s);
    const double cpu = serverThreadCpuSeconds() - cpuBefore;
    printLoad("16 concurrent clients, one request per connection, 3 s:", load);
    std::printf("  server thread busy %.0f%% of the run, %.1f us of its CPU time per request\n",
                100.0 * cpu / load.seconds, 1e6 * cpu / double(load.requests));

    // Idle connections that never send a byte, each waiting for its 10 s time-out.
    std::vector<int> idle;
    for (int i = 0; i < idleConnections; ++i) {
        const int fd = connectTo(result.port);
        if (fd >= 0)
            idle.push_back(fd);
    }
    std::this_thread::sleep_for(200ms);
    Figures fresh;
    const QByteArray single = request(7, token);
    const auto begin = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        const auto latency = post(result.port, single);
        ++fresh.requests;
        if (latency)
            fresh.latenciesMs.push_back(std::chrono::duration<double, std::milli>(*latency).count());
        else
            ++fresh.failures;
    }
    fresh.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const double maxMs =
        fresh.latenciesMs.empty() ? 0 : *std::max_element(fresh.latenciesMs.begin(), fresh.latenciesMs.end());
    std::printf("%zu idle connections held open, 1000 fresh requests one after another:\n", idle.size());
    std::printf("  latency p50 %.3f ms, p99 %.3f ms, max %.3f ms (target < 5 ms); failures %ld\n",
                fresh.percentile(50), fresh.percentile(99), maxMs, fresh.failures);
    printLoad("16 concurrent clients with the idle connections still open, 2 s:",
              runLoad(result.port, token, clients, 2s));

    for (const int fd : idle)
        ::close(fd);
    std::printf("Events handed over: %ld\n", events.load());
    return 0;
}
