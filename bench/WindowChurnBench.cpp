// Twenty live terminal sessions at work under the real main window, offscreen at 1440 x 900: each
// session's program prints 200 coloured lines a second and sets its title ten times a second, and 20
// hook events a second reach the real hook server. The same churn runs with the window shown and
// with no window at all (the comparison), and once more without coalescing title-only saves.
// Also times one enumeration of the applications that open a folder on the fixture desktop.

#include "app/AboutWindowController.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/UpdateService.h"
#include "platform/DescriptorLimit.h"
#include "platform/FileUrl.h"
#include "services/git/GitWorktreeService.h"
#include "services/opening/WorkspaceOpener.h"
#include "services/processes/TerminalSessionConfigurator.h"
#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "state/AppState.h"
#include "terminal/KestrumTerminalView.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/WindowRefresh.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

using namespace kestrum;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The same count is created and then waited for as running sessions, and the hook poster cycles
// through that many session ids.
constexpr int sessionCount = 20;
constexpr int hookEventsPerSecond = 20;
// Replaced by the first command-line argument, read in whole seconds.
constexpr auto defaultDuration = 10s;

// Counts every outermost event delivery that contained a refresh pass, and how long it took.
class BenchApplication final : public QApplication {
public:
    using QApplication::QApplication;

    // Only the outermost delivery is timed: nested deliveries just track depth and pass through.
    // This way a refresh pass running inside nested events adds the outer event's time once.
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0) {
            ++m_depth;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        ++m_depth;
        // Cleared for each outermost delivery, so passTime only gains the deliveries during which
        // passRan was called.
        m_passSeen = false;
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        // The whole delivery is counted, including any other work that event did besides the pass.
        if (m_passSeen)
            passTime += Clock::now() - start;
        --m_depth;
        return handled;
    }

    // Can run several times within one delivery. Each call adds to passes, but that delivery's
    // time is still added once.
    void passRan() {
        m_passSeen = true;
        ++passes;
    }

    // Public so churn can reset them before each measured span.
    Clock::duration passTime{};
    long passes = 0;

private:
    int m_depth = 0;
    bool m_passSeen = false;
};

// Counts every state save and still performs it. The counter is atomic, so it can be read from any
// thread.
class CountingStateStore final : public AppStateStore {
public:
    using AppStateStore::AppStateStore;
    void save(const AppStateDocument& document) override {
        ++saves;
        AppStateStore::save(document);
    }
    std::atomic<long> saves{0};
};

// Forwards everything to a real WorkspaceOpener and counts only the applications() enumerations.
// open() is not counted.
class CountingOpener final : public WorkspaceOpening {
public:
    QList<WorkspaceOpenApplication> applications(const QUrl& folder) override {
        ++enumerations;
        return m_opener.applications(folder);
    }
    void open(const QUrl& folder, const WorkspaceOpenApplication& application,
              WorkspaceOpenCompletion completion) override {
        m_opener.open(folder, application, std::move(completion));
    }
    long enumerations = 0;

private:
    WorkspaceOpener m_opener;
};

// CPU time used by all threads of this process, the poster thread included. Child processes such
// as the session shells are not counted.
double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// True only if the program finishes within 30 s with exit code 0. A program that cannot start also
// gives false, because waitForFinished fails.
bool run(const QString& program, const QStringList& arguments, const QString& directory) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

// Stops the benchmark via qFatal when the file cannot be written. The script is made
// owner-executable so it can be run as a shell.
void writeExecutable(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Polls the condition, handling events for up to 20 ms and then sleeping 1 ms between checks. The
// condition is checked before the deadline, so one that becomes true just at the limit still
// succeeds.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Keeps the loop turning for a while.
void spin(Clock::duration length) {
    // The deadline is only checked between processEvents calls, so a spin can overrun by up to one
    // of them.
    const auto end = Clock::now() + length;
    while (Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// One hook event posted the way the agents' hooks do, on a fresh connection; the reply is read.
void postHook(quint16 port, const QByteArray& path, const QByteArray& token, const QByteArray& body) {
    // SOCK_CLOEXEC keeps the socket from being inherited by programs started while it is open,
    // such as the sessions' shells.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When the connection fails, nothing is sent and the descriptor is just closed. The caller
    // still counts the post.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // Connection: close lets the server end the connection after replying. Reading until recv
        // returns 0 or an error therefore waits for the whole reply, so each post is finished
        // before the next one is scheduled.
        const QByteArray request = "POST " + path +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Content-Type: application/json\r\nAuthorization: Bearer " +
                                   token + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body;
        ssize_t sent = 0;
        // Loops because send may write only part of the request. MSG_NOSIGNAL makes a closed peer
        // return an error instead of raising SIGPIPE.
        while (sent < request.size()) {
            const ssize_t n =
                ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        char buffer[512];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    }
    ::close(fd);
}

// Raw totals over one measured span; print turns them into per-second rates by dividing by
// seconds.
struct Figures {
    double seconds = 0;
    long passes = 0;
    double passSeconds = 0;
    double cpuSeconds = 0;
    double probeP50Ms = 0;
    double probeP99Ms = 0;
    long stateWrites = 0;
    long enumerations = 0;
    long hookEvents = 0;
};

// Takes its own copy, so sorting leaves the caller's samples alone. The index is fraction times
// size, capped at the last element: 0.99 of 1,000 samples picks index 990, and 0.99 of 50 picks
// int(49.5) = 49. Empty input gives 0.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

Figures churn(BenchApplication& application, const QString& sandbox, bool showWindow,
              std::chrono::milliseconds titleSaveDelay, Clock::duration duration) {
    // A fresh repository with one empty commit on main is made for each run and removed at the end
    // of it.
    const QString repository = sandbox + QStringLiteral("/repos/churn");
    QDir().mkpath(repository);
    if (!run(QStringLiteral("git"),
             {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")},
             repository) ||
        !run(QStringLiteral("git"),
             {QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
              QStringLiteral("user.email=bench@example.invalid"), QStringLiteral("commit"),
              QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
              QStringLiteral("start")},
             repository))
        qFatal("git could not make the repository");

    AppState::Services services;
    auto store = std::make_unique<CountingStateStore>(AppStateStore::applicationSupport().fileUrl());
    // Raw pointers are taken before ownership moves into services, and they stay usable while
    // state lives.
    CountingStateStore* counter = store.get();
    services.stateStore = std::move(store);
    services.settingsStore = std::make_unique<AppSettingsStore>(AppSettingsStore::applicationSupport());
    services.worktreeService = std::make_unique<GitWorktreeService>(GitWorktreeService::applicationSupport());
    services.terminalSessionConfigurator = std::make_unique<TerminalSessionConfigurator>();
    auto opener = std::make_unique<CountingOpener>();
    CountingOpener* enumerations = opener.get();
    services.workspaceOpener = std::move(opener);
    // Hands back the bench repository, so chooseRepository below selects it.
    services.chooseFolder = [repository] { return std::optional(fileUrl(repository, true)); };
    // 1000 ms for the coalesced runs, 0 ms for the run that saves titles at once.
    services.titleSaveDelay = titleSaveDelay;
    AppState state(std::move(services));

    AppDelegate delegate;
    UpdateService updates(QString(), QStringLiteral("1.0"));
    AboutWindowController about;
    std::unique_ptr<MainWindow> window;
    // With no window, nothing is connected to passRan, so passes and passTime stay zero for that
    // run.
    if (showWindow) {
        window = std::make_unique<MainWindow>(delegate, updates, about);
        window->showState(state);
        window->resize(MainWindow::defaultSize);
        window->show();
        QObject::connect(window->refresh(), &WindowRefresh::pass, &application,
                         [&application] { application.passRan(); });
    }
    // The repository is chosen after the hook server starts. The wait then needs both a port and a
    // selected workspace, for up to 30 s.
    state.restoreState();
    state.startHookServer();
    state.chooseRepository();
    if (!waitUntil([&] { return state.hookServerPort() && state.selectedWorkspace(); }, 30s))
        qFatal("the repository or the hook server did not come up");
    for (int n = 0; n < sessionCount; ++n)
        state.createSession(SessionKind::terminal);
    // Waits up to 60 s until every created session reports a running process.
    if (!waitUntil(
            [&] {
                int running = 0;
                for (const auto& session : state.sessions())
                    running += session->terminalView()->isProcessRunning() ? 1 : 0;
                return running == sessionCount;
            },
            60s))
        qFatal("the sessions did not start");
    // Ids without braces, as Latin-1, to build the hook URL paths.
    QList<QByteArray> sessionIds;
    for (const auto& session : state.sessions())
        sessionIds.append(session->id().toString(QUuid::WithoutBraces).toLatin1());
    // One second of loop time before any counters are taken.
    spin(1s);

    // The probe: a 1 ms timer, and how late each of its ticks comes.
    std::vector<double> lateness;
    QElapsedTimer sinceTick;
    // A precise 1 ms timer. Each tick records the time since the previous tick minus 1 ms, floored
    // at zero, so a tick 3.4 ms after the last is 2.4 ms late. The first tick only starts the
    // clock.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            lateness.push_back(std::max(0.0, double(sinceTick.nsecsElapsed()) / 1e6 - 1.0));
        sinceTick.start();
    });

    std::atomic<bool> posting{true};
    std::atomic<long> posted{0};
    const quint16 port = *state.hookServerPort();
    const QByteArray token = state.hookToken().toLatin1();
    // Cycles through the session ids with n modulo the count. The event name advances once per
    // full round, so with 20 sessions, posts 0 to 19 are user-prompt-submit, 20 to 39
    // permission-request and 40 to 59 stop. The schedule is absolute, so a slow post is followed
    // at once rather than shifting every later one.
    std::thread poster([&] {
        static const char* const events[] = {"user-prompt-submit", "permission-request", "stop"};
        auto next = Clock::now();
        for (long n = 0; posting; ++n) {
            const QByteArray& id = sessionIds[int(n % sessionIds.size())];
            const char* event = events[(n / sessionIds.size()) % 3];
            postHook(
                port, "/sessions/" + id + "/hooks/" + event, token,
                R"({"hook_event_name":"event","tool_name":"Bash","tool_input":{"command":"make test"}})");
            ++posted;
            next += std::chrono::microseconds(1'000'000 / hookEventsPerSecond);
            std::this_thread::sleep_until(next);
        }
    });

    // Counters are reset and snapshots taken after the poster has started, so its first posts fall
    // before the measured span begins.
    application.passes = 0;
    application.passTime = {};
    const long writesBefore = counter->saves;
    const long enumerationsBefore = enumerations->enumerations;
    const double cpuBefore = processSeconds();
    const auto start = Clock::now();
    probe.start();
    spin(duration);
    probe.stop();
    // Every figure except hook events is read before the poster stops.
    Figures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.cpuSeconds = processSeconds() - cpuBefore;
    figures.passes = application.passes;
    figures.passSeconds = std::chrono::duration<double>(application.passTime).count();
    figures.stateWrites = counter->saves - writesBefore;
    figures.enumerations = enumerations->enumerations - enumerationsBefore;
    figures.probeP50Ms = percentile(lateness, 0.50);
    figures.probeP99Ms = percentile(lateness, 0.99);
    // The poster sees the flag only after its current post and sleep, up to 50 ms later.
    posting = false;
    poster.join();
    // Read after join, so this includes the posts made after the span ended.
    figures.hookEvents = posted;

    // Every session is ended and waited for before the window goes and the repository is deleted.
    state.terminateActiveSessionsForAppExit();
    state.awaitSessionsEndedForAppExit();
    window.reset();
    QDir(repository).removeRecursively();
    return figures;
}

// Rates per second of the span. Open-in is enumerations per refresh pass, shown as 0 when there
// were no passes, as in the runs without a window.
void print(const char* name, const Figures& f) {
    const double s = f.seconds;
    std::printf("%-34s %7.1f passes/s  %6.1f ms/s in passes  CPU %5.1f %% of a core  probe p50 %5.2f ms "
                "p99 %6.2f ms  state.json %6.1f writes/s  open-in %.2f per pass  hooks %.1f/s\n",
                name, double(f.passes) / s, f.passSeconds * 1000 / s, f.cpuSeconds * 100 / s, f.probeP50Ms,
                f.probeP99Ms, double(f.stateWrites) / s,
                f.passes > 0 ? double(f.enumerations) / double(f.passes) : 0.0, double(f.hookEvents) / s);
}

} // namespace

int main(int argc, char* argv[]) {
    raiseDescriptorLimit();
    // Everything the runs create lives under this directory, which is removed when sandbox goes
    // out of scope.
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 1;
    const QString root = sandbox.path();
    for (const char* folder : {"home", "data", "config", "cache", "runtime"})
        QDir().mkpath(root + u'/' + QLatin1String(folder));
    // Owner-only access, as the XDG base directory rules require of XDG_RUNTIME_DIR.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Each session's program: a coloured line every 5 ms, a new title every 100 ms.
    const QString shell = root + QStringLiteral("/churn-shell");
    // exec {pause}<> <(:) opens a descriptor that never receives data, so read -t 0.1 waits the
    // full 0.1 s and acts as a sleep. Each frame writes one OSC 0 title and 20 lines in colours 31
    // to 37. That is 20 lines per 100 ms, or 200 lines and 10 titles a second. The read's timeout
    // is its normal outcome, hence || :.
    writeExecutable(shell, "#!/bin/bash\n"
                           "exec {pause}<> <(:)\n"
                           "frame=0\n"
                           "while :; do\n"
                           "  printf '\\033]0;working %d\\007' \"$frame\"\n"
                           "  for line in {1..20}; do\n"
                           "    printf '\\033[3%dmframe %d line %d: src/views/window/MainSplitView.cpp "
                           "compiled\\033[0m\\n' $((line % 7 + 1)) \"$frame\" \"$line\"\n"
                           "  done\n"
                           "  frame=$((frame + 1))\n"
                           "  read -t 0.1 -u \"$pause\" || :\n"
                           "done\n");
    // Home and XDG directories point into the sandbox, so anything resolved through them stays
    // there.
    qputenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toLocal8Bit());
    // The churn script becomes the shell that sessions are started with.
    qputenv("SHELL", shell.toLocal8Bit());
    // Every session start and hook event would log a line.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "app.kestrum.*.info=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The opener's fixture desktop, when the tests' build made it.
    const QString desktop = QStringLiteral(KESTRUM_OPENER_DESKTOPS) + QStringLiteral("/full");
    // Without the fixture, the enumeration timing is skipped and the churn runs still go ahead.
    // With it, the desktop files and mimeapps.list are copied into the sandbox's data and config
    // homes, and the system XDG directories point at the fixture.
    const bool haveDesktop = QDir(desktop).exists();
    if (haveDesktop) {
        QDir().mkpath(root + QStringLiteral("/data/applications"));
        const QDir applications(desktop + QStringLiteral("/data-home/applications"));
        for (const QString& entry : applications.entryList(QDir::Files))
            QFile::copy(applications.filePath(entry), root + QStringLiteral("/data/applications/") + entry);
        qputenv("XDG_DATA_DIRS", (desktop + QStringLiteral("/data-dirs")).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", (desktop + QStringLiteral("/config-dirs")).toLocal8Bit());
        QFile::copy(desktop + QStringLiteral("/config-home/mimeapps.list"),
                    root + QStringLiteral("/config/mimeapps.list"));
        qputenv("XDG_CURRENT_DESKTOP", "Kestrum");
    }

    // Made after every environment variable is set, since QApplication reads QT_QPA_PLATFORM when
    // it is constructed.
    BenchApplication application(argc, argv);
    KestrumTheme::apply();
    std::chrono::milliseconds duration = defaultDuration;
    // The argument is in whole seconds; a non-numeric one reads as 0.
    if (argc > 1)
        duration = std::chrono::milliseconds(QByteArray(argv[1]).toInt() * 1000);

    // One untimed call first, then the average of 50 calls. Found holds the last call's count.
    if (haveDesktop) {
        WorkspaceOpener opener;
        const QUrl folder = fileUrl(root + QStringLiteral("/home"), true);
        opener.applications(folder); // warm
        constexpr int rounds = 50;
        QElapsedTimer timer;
        timer.start();
        qsizetype found = 0;
        for (int n = 0; n < rounds; ++n)
            found = opener.applications(folder).size();
        std::printf(
            "WorkspaceOpener::applications() on the full fixture desktop: %.3f ms (%lld applications)\n",
            double(timer.nsecsElapsed()) / 1e6 / rounds, static_cast<long long>(found));
    } else {
        std::printf("WorkspaceOpener::applications(): no fixture desktop in this build (build the tests)\n");
    }

    std::printf(
        "%d terminal sessions (200 coloured lines/s, 10 titles/s each), %d hook events/s, %lld s a run\n",
        sessionCount, hookEventsPerSecond, static_cast<long long>(duration.count() / 1000));
    // The three runs share the sandbox root, and each recreates and removes its own repository.
    const Figures shown = churn(application, root, true, 1000ms, duration);
    print("window shown, titles saved 1/s", shown);
    const Figures hidden = churn(application, root, false, 1000ms, duration);
    print("no window, titles saved 1/s", hidden);
    const Figures uncoalesced = churn(application, root, false, 0ms, duration);
    print("no window, titles saved at once", uncoalesced);
    // The difference in CPU fraction between the shown and hidden runs, e.g. 0.35 minus 0.28 of a
    // core gives 7 %.
    const double share = (shown.cpuSeconds / shown.seconds - hidden.cpuSeconds / hidden.seconds) * 100;
    std::printf(
        "window's share: %.1f %% of one core (target <= 10 %%); passes %.1f/s (target <= 60); probe "
        "p99 %.2f ms (target <= 16); state.json %.1f writes/s coalesced vs %.1f at once (target <= 2); "
        "open-in %.2f per pass (target <= 1)\n",
        share, double(shown.passes) / shown.seconds, shown.probeP99Ms,
        double(shown.stateWrites) / shown.seconds, double(uncoalesced.stateWrites) / uncoalesced.seconds,
        shown.passes > 0 ? double(shown.enumerations) / double(shown.passes) : 0.0);
    return 0;
}
