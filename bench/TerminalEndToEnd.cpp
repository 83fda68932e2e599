// The terminal end to end: `cat` of a 100 MiB plain and a 100 MiB coloured file through a real
// pseudo-terminal into the real widget at 200x50 under X, alternated round by round with alacritty and
// with the pty floor (the same file read through a pseudo-terminal by nothing else). Prints the
// throughput and its ratios, the longest gap between repaints while streaming, the key-echo latency in one
// session while another streams, and each process's peak memory (one session per process).
//
// Every contender runs as a process of its own, timed by the shell inside the terminal (the time `cat`
// takes), so start-up costs nothing. Without a display the program runs itself under xvfb-run. Further
// arguments name copies of this program from other builds (label=path, e.g. before=../old/bench/...):
// they run as more contenders in the same rounds, for figures before and after a change in one run.
// KESTRUM_BENCH_MIB and KESTRUM_BENCH_ROUNDS shrink the run (defaults 100 and 6).
#include "BenchTerminalStreams.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalPane.h"
#include "terminal/TerminalViewDelegate.h"
#include "views/window/ApplicationWide.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

using namespace kestrum;

namespace {

// The grid every streaming session is sized to: the widget's viewport, the floor's window size and
// alacritty's dimensions all use it, while the echo session uses the smaller grid below.
constexpr int Columns = 200;
constexpr int Rows = 50;
constexpr int EchoColumns = 80;
constexpr int EchoRows = 24;
constexpr int KeyInterval = 30; // ms between key presses in the echo run
// With a key every 30 ms, 8 s gives int(8 * 1000 / 30) = 266 keys to type.
constexpr double EchoSeconds = 8;
// Bounds both a child process in runProcess and runView's wait for its shell to end; a run that
// passes it counts as failed.
constexpr int RunTimeoutSeconds = 300;

// Wall-clock nanoseconds, the clock `date +%s%N` prints.
qint64 wallNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds and nanoseconds combined into one count on the same scale as the stamp files, so
    // paint times and shell stamps compare directly.
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The variable is used only when it parses as a positive integer; unset, non-numeric, zero or
// negative values give the fallback, so KESTRUM_BENCH_ROUNDS=0 still runs 6 rounds.
int environmentNumber(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The command run in every terminal: it stamps the times around `cat` into two files.
QString timedCat(const QString& file, const QString& stamps) {
    // The stamps path is %1 and the file %2; the shell inside the terminal takes both stamps
    // immediately around cat, so only the transfer through the terminal is timed, not its start-up
    // or shutdown.
    return QStringLiteral("date +%s%N > '%1.start'; cat '%2'; date +%s%N > '%1.end'").arg(stamps, file);
}

// A missing file, a non-positive start or an end not after the start yields nullopt, which
// runContender turns into a failed run.
std::optional<double> stampedSeconds(const QString& stamps) {
    QFile start(stamps + QStringLiteral(".start"));
    QFile end(stamps + QStringLiteral(".end"));
    if (!start.open(QIODevice::ReadOnly) || !end.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 first = start.readAll().trimmed().toLongLong();
    const qint64 last = end.readAll().trimmed().toLongLong();
    if (first <= 0 || last <= first)
        return std::nullopt;
    return double(last - first) / 1e9;
}

// The same stamps as raw nanoseconds, for comparing with paint times; unreadable files give {0,
// 0}, which in runView leaves no paint inside the range and zero seconds.
std::pair<qint64, qint64> stampedRange(const QString& stamps) {
    QFile start(stamps + QStringLiteral(".start"));
    QFile end(stamps + QStringLiteral(".end"));
    if (!start.open(QIODevice::ReadOnly) || !end.open(QIODevice::ReadOnly))
        return {0, 0};
    return {start.readAll().trimmed().toLongLong(), end.readAll().trimmed().toLongLong()};
}

// One "key value" line per entry with six decimals, in the map's sorted key order; readResult
// parses this format. Failing to open is silent, and the reader then finds no figures.
void writeResult(const QString& path, const std::map<std::string, double>& values) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const auto& [key, value] : values)
        file.write(QByteArray::fromStdString(key) + ' ' + QByteArray::number(value, 'f', 6) + '\n');
}

std::map<std::string, double> readResult(const QString& path) {
    std::map<std::string, double> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    // Lines without exactly one space, including the empty piece after the final newline, are
    // skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            values[parts[0].toStdString()] = parts[1].toDouble();
    }
    return values;
}

// The emulator's text under whatever lock the build's view asks for.
template <typename View> QString rowText(View& view, int row) {
    // Chosen at compile time: a view that offers lockedTerminal() is read through it, any other
    // through terminal(), so this code compiles against either form of the view's interface.
    if constexpr (requires { view.lockedTerminal(); })
        return view.lockedTerminal()->rowText(row);
    else
        return view.terminal().rowText(row);
}

template <typename View> void sizeToGrid(View& view, int columns, int rows) {
    // Each pass resizes the widget by the difference between the wanted viewport (columns ×
    // cellWidth by rows × cellHeight) and the current one, e.g. a 1580-px viewport with 8-px cells
    // and 200 columns widens it by 20; events run between passes so layout changes that a resize
    // causes settle before the next measurement.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QSize viewport = view.viewport()->size();
        view.resize(view.width() + columns * view.cellWidth() - viewport.width(),
                    view.height() + rows * view.cellHeight() - viewport.height());
        QCoreApplication::processEvents();
    }
}

// Runs the event loop as the application does (blocking until something happens) until the condition
// holds or the time is up.
bool waitFor(const std::function<bool()>& condition, double seconds) {
    // An early check returns at once, without running the event loop, when the condition already
    // holds.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    // The 5 ms timer re-checks the condition while the loop blocks on events, and the single-shot
    // timer ends the loop at the deadline; with a condition that is always false, as used below,
    // this becomes an event-processing sleep of the given length.
    check.start(5);
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

// Records only that the shell process ended; runView waits on this flag.
struct ExitWatch : TerminalViewDelegate {
    bool ended = false;
    void terminalSizeChanged(TerminalView&, int, int) override {}
    void terminalTitleChanged(TerminalView&, const QString&) override {}
    void terminalDirectoryChanged(TerminalView&, const std::optional<QString>&) override {}
    void terminalProcessTerminated(TerminalView&, std::optional<int>) override { ended = true; }
};

// Notes the wall-clock time of every paint of a widget.
class PaintClock : public QObject {
public:
    std::vector<qint64> times;
    // Notes the time of every Paint event on the watched object and passes the event on unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            times.push_back(wallNanoseconds());
        return QObject::eventFilter(watched, event);
    }
};

// Applies the application's terminal font and colours, shows the view at the given position, sizes
// its viewport to the grid and waits up to 10 s for the window to be exposed.
std::unique_ptr<KestrumTerminalView> shownView(int columns, int rows, QPoint at) {
    auto view = std::make_unique<KestrumTerminalView>();
    view->setTerminalFont(TerminalPane::terminalFont());
    view->setForegroundColor(TerminalPane::ForegroundColor);
    view->setBackgroundColor(TerminalPane::BackgroundColor);
    view->move(at);
    view->show();
    sizeToGrid(*view, columns, rows);
    waitFor([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }, 10);
    return view;
}

// One session in the real widget: cat the file, note every repaint.
int runView(const QString& file, const QString& stamps, const QString& result) {
    std::unique_ptr<KestrumTerminalView> view = shownView(Columns, Rows, {0, 0});
    auto watch = std::make_shared<ExitWatch>();
    view->setProcessDelegate(watch);
    PaintClock paints;
    // Paint times are taken from events reaching the viewport widget.
    view->viewport()->installEventFilter(&paints);
    if (!view->startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), timedCat(file, stamps)}))
        return 1;
    if (!waitFor([&] { return watch->ended; }, RunTimeoutSeconds))
        return 1;
    // A further 0.1 s of event processing lets the final repaint happen before the paint times are
    // read.
    waitFor([] { return false; }, 0.1); // the last frame
    const auto [start, end] = stampedRange(stamps);
    double longest = 0;
    int during = 0;
    // Only intervals whose first paint lies inside the stamped cat window count, so the gap from
    // the window's last paint to the next one after it is included as well.
    for (size_t index = 1; index < paints.times.size(); ++index) {
        if (paints.times[index - 1] < start || paints.times[index - 1] > end)
            continue;
        ++during;
        longest = std::max(longest, double(paints.times[index] - paints.times[index - 1]) / 1e6);
    }
    // paints_per_s is the number of counted intervals over the window's length; columns and rows
    // record the grid the widget actually got.
    const double seconds = double(end - start) / 1e9;
    writeResult(result, {{"longest_gap_ms", longest},
                         {"paints_per_s", seconds > 0 ? during / seconds : 0},
                         {"columns", view->terminal().columns()},
                         {"rows", view->terminal().rows()}});
    return 0;
}

// A session whose echo is timed from the key's arrival to the paint that shows it.
class EchoView : public KestrumTerminalView {
public:
    // Guards pressed, latencies and shown, which the typing thread and the GUI thread share.
    std::mutex mutex;
    std::vector<qint64> pressed;   // when each key was posted
    std::vector<double> latencies; // ms, in key order
    // Number of keys already given a latency; each paint advances it up to the count of echoed
    // characters.
    int shown = 0;

protected:
    // Echoed characters are counted from the top left: row lengths are summed while rows are full
    // (80 characters) and counting stops at the first shorter row, so rows of 80, 80 and 13
    // characters give 173.
    void paintEvent(QPaintEvent* event) override {
        // Characters only arrive: what is on the grid before this paint is in it.
        int echoed = 0;
        for (int row = 0; row < EchoRows; ++row) {
            const int length = int(rowText(*this, row).size());
            echoed += length;
            if (length < EchoColumns)
                break;
        }
        // The timestamp is taken after the base class has painted, so each latency runs from
        // posting the key to the end of the paint that shows it.
        KestrumTerminalView::paintEvent(event);
        const qint64 now = wallNanoseconds();
        std::lock_guard lock(mutex);
        // Bounded by pressed.size() too, so characters beyond the keys posted are never given a
        // latency.
        for (; shown < echoed && shown < int(pressed.size()); ++shown)
            latencies.push_back(double(now - pressed[size_t(shown)]) / 1e6);
    }
};

int runEcho(const QString& file, const QString& result) {
    std::unique_ptr<KestrumTerminalView> streaming = shownView(Columns, Rows, {0, 0});
    auto echo = std::make_unique<EchoView>();
    echo->setTerminalFont(TerminalPane::terminalFont());
    // Placed 40 pixels below the streaming view so the two windows do not overlap.
    echo->move(0, streaming->height() + 40);
    echo->show();
    sizeToGrid(*echo, EchoColumns, EchoRows);
    waitFor([&] { return echo->windowHandle() && echo->windowHandle()->isExposed(); }, 10);
    // The line discipline echoes each key at once; nothing else writes to this terminal.
    if (!echo->startProcess(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("stty -icanon; printf ready; exec cat >/dev/null")}) ||
        !waitFor([&] { return rowText(*echo, 0) == QLatin1String("ready"); }, 10))
        return 1;
    // Clearing and homing erases "ready", so counting in paintEvent starts from an empty grid;
    // resetting shown afterwards drops any match made before typing begins.
    echo->feed("\x1b[H\x1b[2J"); // the echo starts at the top left
    waitFor([] { return false; }, 0.2);
    {
        std::lock_guard lock(echo->mutex);
        echo->shown = 0;
    }
    // The streaming session repeats cat of the file until terminate() below.
    if (!streaming->startProcess(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("while :; do cat '%1'; done").arg(file)}))
        return 1;
    waitFor([] { return false; }, 0.5); // streaming under way
    std::atomic<bool> stop = false;
    const int keys = int(EchoSeconds * 1000 / KeyInterval);
    EchoView* target = echo.get();
    // Keys arrive from outside, whatever the GUI thread is doing: posted from a thread of their own.
    std::thread typist([&stop, target, keys] {
        for (int key = 0; key < keys && !stop; ++key) {
            // The sleep cycles through 30 to 36 ms (key % 7).
            std::this_thread::sleep_for(std::chrono::milliseconds(KeyInterval + key % 7));
            // The press time is stored under the lock before the event is posted, so paintEvent
            // never counts an echoed key whose press time is not yet recorded.
            std::lock_guard lock(target->mutex);
            target->pressed.push_back(wallNanoseconds());
            QCoreApplication::postEvent(
                target, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        }
    });
    // Waits until every key has a latency, or at most 28 s (8 + 20); keys never shown are reported
    // as missed.
    waitFor(
        [&] {
            std::lock_guard lock(echo->mutex);
            return int(echo->latencies.size()) >= keys;
        },
        EchoSeconds + 20);
    // Setting stop before join ends the typist early if the wait above timed out.
    stop = true;
    typist.join();
    streaming->terminate();
    echo->terminate();
    std::vector<double> latencies;
    {
        std::lock_guard lock(echo->mutex);
        latencies = echo->latencies;
    }
    if (latencies.empty())
        return 1;
    // at(share) takes the element at index share × count, clamped to the last: with 266 latencies,
    // p50 is index 133 and p95 index 252.
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double share) {
        return latencies[std::min(latencies.size() - 1, size_t(share * double(latencies.size())))];
    };
    writeResult(result, {{"keys", double(latencies.size())},
                         {"missed", double(keys - int(latencies.size()))},
                         {"p50_ms", at(0.5)},
                         {"p95_ms", at(0.95)},
                         {"max_ms", latencies.back()}});
    return 0;
}

// The floor: the same command on a pseudo-terminal set up as the widget sets it up, read and dropped.
int runFloor(const QString& file, const QString& stamps, const QString& result) {
    // O_CLOEXEC keeps the master out of the shell that the child execs; the slave's name is
    // fetched into a fixed buffer for the child to open.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slaveName[128] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, slaveName, sizeof slaveName) != 0)
        return 1;
    termios attributes{};
    if (::tcgetattr(master, &attributes) == 0) {
        // IUTF8 is set on the line discipline before the child starts; if the attributes cannot be
        // read they stay as they are.
        attributes.c_iflag |= IUTF8;
        ::tcsetattr(master, TCSANOW, &attributes);
    }
    winsize size{};
    // The window size matches the grid the other contenders stream into.
    size.ws_col = Columns;
    size.ws_row = Rows;
    ::ioctl(master, TIOCSWINSZ, &size);
    const QByteArray script = timedCat(file, stamps).toLocal8Bit();
    const pid_t pid = ::fork();
    // The child starts a new session, opens the slave and makes it the controlling terminal and
    // its stdin, stdout and stderr, then runs the timed cat; it exits 127 if exec fails.
    if (pid == 0) {
        ::setsid();
        const int slave = ::open(slaveName, O_RDWR);
        ::ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(slave, fd);
        ::execl("/bin/sh", "/bin/sh", "-c", script.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Output is read in 128 KiB pieces and dropped; EINTR retries, and 0 or any other error, EIO
    // once every slave descriptor is closed, ends the loop.
    std::vector<char> buffer(131072);
    for (;;) {
        const ssize_t count = ::read(master, buffer.data(), buffer.size());
        if (count > 0 || (count < 0 && errno == EINTR))
            continue;
        break; // EIO: the child's side is closed
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    // An empty result file keeps the output in the same form as the other modes; the floor has no
    // figures of its own.
    writeResult(result, {});
    return 0;
}

// isView contenders are run with --view, isAlacritty with alacritty's own options, and the
// remaining case is this program's --floor mode.
struct Contender {
    QString name;
    QString program;
    bool isView = false; // a build of this program: runs the widget
    bool isAlacritty = false;
};

// ok holds only when the process exited 0 within the timeout and its stamps were valid; seconds
// come from the stamps, peakMegabytes from the child's maximum resident size, figures from its
// result file.
struct Outcome {
    double seconds = 0;
    double peakMegabytes = 0;
    std::map<std::string, double> figures;
    bool ok = false;
};

// Runs a program with its arguments; its peak memory comes from wait4.
Outcome runProcess(const QString& program, const QStringList& arguments, const QStringList& environment) {
    Outcome outcome;
    // Arguments and environment become local 8-bit strings before fork; the QByteArray vectors
    // keep the data that argv and envp point into alive until execve.
    std::vector<QByteArray> argData{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        argData.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : argData)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envData;
    for (const QString& item : environment)
        envData.push_back(item.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& item : envData)
        envp.push_back(item.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // stdin is always /dev/null, and so are stdout and stderr unless KESTRUM_BENCH_VERBOSE is
        // set.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        if (!qEnvironmentVariableIsSet("KESTRUM_BENCH_VERBOSE")) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RunTimeoutSeconds);
    int status = 0;
    rusage usage{};
    // Polls every 10 ms with WNOHANG; at the deadline the child is killed and reaped, and the
    // outcome stays not ok.
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // ru_maxrss is in kilobytes on Linux, so 204800 becomes 200 MB.
    outcome.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    return outcome;
}

Outcome runContender(const Contender& contender, const QString& file, const QString& work, int serial) {
    // The serial gives each run its own stamp and result files, so a failed run never reads stamps
    // left by an earlier one.
    const QString stamps = work + QStringLiteral("/stamps-%1").arg(serial);
    const QString result = work + QStringLiteral("/result-%1").arg(serial);
    QStringList environment = QProcess::systemEnvironment();
    Outcome outcome;
    if (contender.isAlacritty) {
        // A home of its own: no user configuration.
        environment << QStringLiteral("HOME=%1/home").arg(work)
                    << QStringLiteral("XDG_CONFIG_HOME=%1/home").arg(work);
        // alacritty runs the same timed cat, its window set to the streaming grid through -o
        // overrides.
        outcome = runProcess(
            contender.program,
            {QStringLiteral("-o"), QStringLiteral("window.dimensions.columns=%1").arg(Columns),
             QStringLiteral("-o"), QStringLiteral("window.dimensions.lines=%1").arg(Rows),
             QStringLiteral("-e"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), timedCat(file, stamps)},
            environment);
    } else {
        // This program or a copy from another build, in its --view or --floor mode; both modes
        // take the file, stamps and result paths.
        outcome = runProcess(
            contender.program,
            {contender.isView ? QStringLiteral("--view") : QStringLiteral("--floor"), file, stamps, result},
            environment);
    }
    // Success needs both a zero exit and valid stamps.
    const std::optional<double> seconds = stampedSeconds(stamps);
    outcome.ok = outcome.ok && seconds.has_value();
    outcome.seconds = seconds.value_or(0);
    outcome.figures = readResult(result);
    return outcome;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Odd counts take the middle value and even counts the mean of the two middle ones: {3, 1, 2,
    // 5} sorts to {1, 2, 3, 5} and gives 2.5; empty input gives 0.
    return values.size() % 2 ? values[values.size() / 2]
                             : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
}

// Writes the pattern repeatedly, cutting the last copy short, until exactly size bytes: a 4 MiB
// pattern fills 100 MiB in 25 copies.
bool writeFile(const QString& path, const QByteArray& pattern, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    qint64 written = 0;
    while (written < size) {
        const qint64 length = std::min<qint64>(pattern.size(), size - written);
        if (file.write(pattern.constData(), length) != length)
            return false;
        written += length;
    }
    return true;
}

int orchestrate(const QStringList& arguments, const QString& self) {
    const int mebibytes = environmentNumber("KESTRUM_BENCH_MIB", 100);
    const int rounds = environmentNumber("KESTRUM_BENCH_ROUNDS", 6);
    QTemporaryDir work;
    // The empty home directory serves as alacritty's HOME and config home.
    QDir(work.path()).mkpath(QStringLiteral("home"));
    const qint64 size = qint64(mebibytes) * 1024 * 1024;
    struct Stream {
        const char* name;
        QString path;
    };
    const Stream streams[] = {{"plain", work.filePath(QStringLiteral("plain.txt"))},
                              {"coloured", work.filePath(QStringLiteral("coloured.txt"))}};
    if (!writeFile(streams[0].path, benchstreams::plainLines(4 * 1024 * 1024), size) ||
        !writeFile(streams[1].path, benchstreams::colouredLines(4 * 1024 * 1024), size)) {
        std::fprintf(stderr, "could not write the files\n");
        return 1;
    }

    // The floor and this build's widget always run; each further argument adds a build, labelled
    // by the text before '=' or, without one, by the directory of the given path.
    std::vector<Contender> contenders{{QStringLiteral("pty floor"), self},
                                      {QStringLiteral("Kestrum"), self, true}};
    for (const QString& argument : arguments) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString path = equals < 0 ? argument : argument.mid(equals + 1);
        const QString label = equals < 0 ? QFileInfo(argument).absolutePath() : argument.left(equals);
        contenders.push_back(
            {QStringLiteral("Kestrum %1").arg(label), QFileInfo(path).absoluteFilePath(), true});
    }
    // alacritty is optional; without it the reference median is 0 and the ratio column prints 0.
    const QString alacritty = QStandardPaths::findExecutable(QStringLiteral("alacritty"));
    if (!alacritty.isEmpty())
        contenders.push_back({QStringLiteral("alacritty"), alacritty, false, true});
    else
        std::printf(
            "alacritty not found (scripts/install-deps --bench installs it): no comparison with it\n");

    std::printf("Terminal end to end under X at %dx%d: cat of %d MiB, %d alternated rounds; MiB/s\n", Columns,
                Rows, mebibytes, rounds);
    // Keyed by stream name, then contender name, with one value per successful round; failed runs
    // add nothing.
    std::map<QString, std::map<QString, std::vector<double>>> rates; // stream -> contender -> per round
    std::map<QString, std::map<QString, std::vector<double>>> gaps;
    std::map<QString, std::map<QString, std::vector<double>>> memory;
    // The serial counts across all rounds and the echo runs, so no two runs share file names.
    int serial = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const Stream& stream : streams) {
            std::printf("round %d %-9s", round + 1, stream.name);
            // A different order each round, so that no contender always runs after the same one.
            for (size_t step = 0; step < contenders.size(); ++step) {
                // The start rotates with the round: with three contenders, round 1 runs 0, 1, 2
                // and round 2 runs 1, 2, 0.
                const Contender& contender = contenders[(step + size_t(round)) % contenders.size()];
                const Outcome outcome = runContender(contender, stream.path, work.path(), ++serial);
                if (!outcome.ok) {
                    std::printf("  %s: failed", qPrintable(contender.name));
                    continue;
                }
                // The rate comes from the shell-timed seconds: 100 MiB in 2 s is 50 MiB/s.
                const double rate = double(mebibytes) / outcome.seconds;
                rates[stream.name][contender.name].push_back(rate);
                memory[stream.name][contender.name].push_back(outcome.peakMegabytes);
                // Gaps are kept only for widget builds; a result without the figure counts as 0.
                if (contender.isView)
                    gaps[stream.name][contender.name].push_back(
                        outcome.figures.count("longest_gap_ms") ? outcome.figures.at("longest_gap_ms") : 0);
                std::printf("  %s %.1f", qPrintable(contender.name), rate);
                std::fflush(stdout);
            }
            std::printf("\n");
        }
    }

    std::printf("\nMedians over the rounds (MiB/s; peak memory of the process, MB; longest repaint gap while "
                "streaming, ms):\n");
    std::printf("%-10s %-22s %9s %10s %12s %10s %10s\n", "stream", "contender", "MiB/s", "memory",
                "longest gap", "vs alacr.", "of floor");
    for (const Stream& stream : streams) {
        // Each contender's median rate is shown against the alacritty median as a ratio and
        // against the floor median as a percentage; a reference of 0 prints 0 rather than dividing
        // by it.
        const double floor = median(rates[stream.name][QStringLiteral("pty floor")]);
        const double reference = median(rates[stream.name][QStringLiteral("alacritty")]);
        for (const Contender& contender : contenders) {
            const double rate = median(rates[stream.name][contender.name]);
            // The gap column shows the largest longest-gap over all rounds, not a median as the
            // other columns do.
            const double longest = contender.isView
                                       ? *std::max_element(gaps[stream.name][contender.name].begin(),
                                                           gaps[stream.name][contender.name].end())
                                       : 0;
            std::printf("%-10s %-22s %9.1f %10.0f %12s %9.2fx %9.0f%%\n", stream.name,
                        qPrintable(contender.name), rate, median(memory[stream.name][contender.name]),
                        contender.isView ? qPrintable(QString::number(longest, 'f', 1)) : "-",
                        reference > 0 ? rate / reference : 0.0, floor > 0 ? 100.0 * rate / floor : 0.0);
        }
    }

    std::printf(
        "\nKey echo in an 80x24 session while a %dx%d session streams the coloured file (a key every %d "
        "ms for %.0f s):\n",
        Columns, Rows, KeyInterval, EchoSeconds);
    // Echo latency is measured once per widget build, each run in a process of its own with the
    // coloured file streaming alongside.
    for (const Contender& contender : contenders) {
        if (!contender.isView)
            continue;
        const QString result = work.filePath(QStringLiteral("echo-%1").arg(++serial));
        const Outcome outcome =
            runProcess(contender.program, {QStringLiteral("--echo"), streams[1].path, result},
                       QProcess::systemEnvironment());
        const std::map<std::string, double> figures = readResult(result);
        // A run counts as failed on a non-zero exit or an empty result file.
        if (!outcome.ok || figures.empty()) {
            std::printf("  %-22s failed\n", qPrintable(contender.name));
            continue;
        }
        std::printf("  %-22s median %.1f ms, p95 %.1f ms, longest %.1f ms (%d keys, %d not shown)\n",
                    qPrintable(contender.name), figures.at("p50_ms"), figures.at("p95_ms"),
                    figures.at("max_ms"), int(figures.at("keys")), int(figures.at("missed")));
    }
    std::printf(
        "\nTargets: Kestrum >= 1.5x alacritty plain and >= 1.2x coloured, >= 60%% of the pty floor plain; "
        "key echo p95 < 16 ms while another session streams; no repaint gap above 33 ms while streaming; "
        "memory per session <= the earlier build's + 10%%.\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The mode picks a child role; any other first argument, or none, makes this process the
    // orchestrator, which takes all its arguments as further contenders.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The floor mode is handled before any display or Qt set-up, since it opens no window.
    if (mode == QLatin1String("--floor") && argc == 5) {
        return runFloor(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]));
    }
    // KESTRUM_BENCH_UNDER_XVFB marks the process that was re-run, so it does not try xvfb-run
    // again while DISPLAY is still empty; its children inherit it too.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("KESTRUM_BENCH_UNDER_XVFB")) {
        // No display: the same program under a virtual one of its own.
        ::setenv("KESTRUM_BENCH_UNDER_XVFB", "1", 1);
        // The program's own argv follows xvfb-run's options, so the same program and arguments run
        // under the virtual display; execvp returns only on failure.
        std::vector<char*> command{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                   const_cast<char*>("-s"), const_cast<char*>("-screen 0 1920x1200x24")};
        for (int index = 0; index < argc; ++index)
            command.push_back(argv[index]);
        command.push_back(nullptr);
        ::execvp("xvfb-run", command.data());
        std::fprintf(stderr, "no display and no xvfb-run (scripts/install-deps --bench installs it)\n");
        return 1;
    }
    ::unsetenv("QT_QPA_PLATFORM"); // the real window system
    QApplication app(argc, argv);
    // As the application does at start-up, so that the figures include what it installs.
    kestrum::installApplicationWide();
    // Child modes need an exact argument count; any other count falls through to orchestration.
    if (mode == QLatin1String("--view") && argc == 5)
        return runView(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       QString::fromLocal8Bit(argv[4]));
    if (mode == QLatin1String("--echo") && argc == 4)
        return runEcho(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    // The orchestrator passes its own absolute path, so the floor and this build's widget runs
    // execute this same binary.
    return orchestrate(arguments, QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath());
}
