// Start-up with many historical sessions: a state.json of 10, 1,000, 5,000 and 20,000 agent sessions
// in two repositories (each a main checkout and two task worktrees: six workspaces), restored by the
// real application in a child process each, offscreen at the window's default size. Each child prints
// the time from its start to the first window pass that shows the restored state, and its peak memory
// (the high-water mark of its resident memory); the figures beyond the 10-session run are divided by
// the sessions added.
// Two arrangements: the sessions spread over the six workspaces (the one shown holds a sixth of them
// as tabs), and all of them in the workspace shown, each a tab of its tab bar.
// Targets: at most 10 KB per added session, and 20,000 sessions within 5x the time of 5,000.
// Usage: bench_HistoricalSessionsBench [largest count] (default 20000).

#include "app/KestrumApp.h"
#include "app/MainWindow.h"
#include "platform/DescriptorLimit.h"
#include "platform/FileUrl.h"
#include "services/stores/AppStateStore.h"
#include "views/kit/WindowRefresh.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kestrum;

namespace {

constexpr int rounds = 3;

// Started before anything else in the child.
QElapsedTimer& sinceStart() {
    static QElapsedTimer timer;
    return timer;
}

bool git(const QStringList& arguments, const QString& directory) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral("git"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Two repositories, each with two task worktrees; answers the six workspaces' records.
AppStateDocument repositories(const QString& root) {
    AppStateDocument document;
    for (int r = 0; r < 2; ++r) {
        const QString main = root + QStringLiteral("/repos/project-%1").arg(r);
        QDir().mkpath(main);
        if (!git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")},
                 main) ||
            !git({QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
                  QStringLiteral("user.email=bench@example.invalid"), QStringLiteral("commit"),
                  QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
                  QStringLiteral("start")},
                 main))
            qFatal("git could not make the repository");
        RepositoryRecord repository{QUuid::createUuid(), QStringLiteral("project-%1").arg(r),
                                    QUuid::createUuid(), {}, false};
        document.workspaces.append(
            {repository.mainWorkspaceId, repository.id, WorkspaceKind::mainCheckout(), fileUrl(main, true)});
        for (int t = 0; t < 2; ++t) {
            const QString branch = QStringLiteral("task-%1").arg(t);
            const QString folder = root + QStringLiteral("/worktrees/project-%1-%2").arg(r).arg(t);
            if (!git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"),
                      QStringLiteral("-b"), branch, folder},
                     main))
                qFatal("git could not add the worktree");
            TaskRecord task{QUuid::createUuid(), repository.id, QStringLiteral("Task %1").arg(t), branch,
                            QUuid::createUuid()};
            repository.taskIds.append(task.id);
            document.tasks.append(task);
            document.workspaces.append(
                {task.workspaceId, repository.id, WorkspaceKind::task(task.id), fileUrl(folder, true)});
        }
        document.repositories.append(repository);
    }
    return document;
}

// Agent sessions as a long use leaves them: each with its agent's id, folder and transcript; over
// all the workspaces in turn, or all in the first, which the window shows.
void addSessions(AppStateDocument& document, int count, const QString& home, bool spread) {
    document.sessions.clear();
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);
    for (int s = 0; s < count; ++s) {
        const WorkspaceRecord& workspace = document.workspaces[spread ? s % document.workspaces.size() : 0];
        SessionRecord session;
        session.id = QUuid::createUuid();
        session.workspaceId = workspace.id;
        session.kind = s % 2 ? SessionKind::codexCLI : SessionKind::claudeCode;
        session.state = SessionState::stopped;
        session.title = QStringLiteral("Fix the failing test in module %1").arg(s);
        session.createdAt = start.addSecs(60 * s);
        session.agentSessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        session.agentWorkingDirectory = workspace.path;
        session.agentTranscriptPath = fileUrl(
            home + QStringLiteral("/.claude/projects/p/%1.jsonl").arg(*session.agentSessionId), true);
        session.claudeMouseReportingEnabled = session.kind == SessionKind::claudeCode;
        document.sessions.append(session);
    }
}

// The child's own peak: the high-water mark of its resident memory since its program was loaded. Not
// ru_maxrss, which keeps the peak of the parent's copy it was forked from, and so grows with what the
// parent holds (the last run's 20,000 sessions).
long long peakResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/status");
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    qFatal("no VmHWM in /proc/self/status");
}

// The child: the application as it launches, until its window shows the restored state.
int child(int expected) {
    KestrumApp::prepareApplication();
    KestrumApp app;
    AppState& state = app.state();
    bool shown = false;
    QObject::connect(app.mainWindow().refresh(), &WindowRefresh::pass, &app, [&] {
        if (state.sessions().size() == expected)
            shown = true;
    });
    app.start();
    QElapsedTimer limit;
    limit.start();
    while (!shown) {
        if (limit.elapsed() > 600'000)
            qFatal("the window did not show the restored state");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // The paint that follows the pass.
    QCoreApplication::processEvents();
    const double seconds = double(sinceStart().nsecsElapsed()) / 1e9;
    std::printf("%f %lld\n", seconds, peakResidentKilobytes());
    std::fflush(stdout);
    // Tearing 20,000 sessions down is not what is measured.
    std::_Exit(0);
}

struct Figures {
    double seconds = 0;
    double peakKilobytes = 0;
};

Figures measure(int count) {
    std::vector<double> times;
    std::vector<double> peaks;
    for (int round = 0; round < rounds; ++round) {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QString::number(count)});
        if (!process.waitForFinished(900'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            std::fputs(process.readAllStandardError().constData(), stderr);
            qFatal("the run with %d sessions failed", count);
        }
        const QStringList parts = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(u' ');
        if (parts.size() != 2)
            qFatal("unexpected figures from the run with %d sessions", count);
        times.push_back(parts[0].toDouble());
        peaks.push_back(parts[1].toDouble());
    }
    std::sort(times.begin(), times.end());
    std::sort(peaks.begin(), peaks.end());
    return {times[times.size() / 2], peaks[peaks.size() / 2]};
}

void setSandbox(const QString& root) {
    for (const char* folder : {"home", "data", "config", "cache", "runtime"})
        QDir().mkpath(root + u'/' + QLatin1String(folder));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toLocal8Bit());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "app.kestrum.*.info=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char* argv[]) {
    sinceStart().start();
    raiseDescriptorLimit();
    if (argc == 3 && QByteArray(argv[1]) == "--child") {
        QApplication application(argc, argv);
        return child(QByteArray(argv[2]).toInt());
    }
    QCoreApplication application(argc, argv);
    const int largest = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 1;
    setSandbox(sandbox.path());
    AppStateDocument document = repositories(sandbox.path());
    AppStateStore store = AppStateStore::applicationSupport();

    std::vector<int> counts;
    for (int count : {10, 1000, 5000, 20000}) {
        if (count <= largest)
            counts.push_back(count);
    }
    for (const bool spread : {true, false}) {
        std::printf(spread ? "Spread over six workspaces:\n" : "All in the workspace shown:\n");
        std::vector<Figures> figures;
        for (int count : counts) {
            addSessions(document, count, sandbox.path() + QStringLiteral("/home"), spread);
            store.save(document);
            const qint64 fileSize = QFileInfo(store.fileUrl().toLocalFile()).size();
            figures.push_back(measure(count));
            const Figures& base = figures.front();
            const Figures& now = figures.back();
            const double perSession = count > counts.front() ? (now.peakKilobytes - base.peakKilobytes) * 1024 /
                                                                   (count - counts.front())
                                                             : 0;
            std::printf("%6d sessions (state.json %6.2f MB): start-up %7.3f s, peak %7.1f MB; beyond %d sessions "
                        "+%7.3f s, +%7.1f MB, %6.0f bytes per session\n",
                        count, double(fileSize) / 1e6, now.seconds, now.peakKilobytes / 1024, counts.front(),
                        now.seconds - base.seconds, (now.peakKilobytes - base.peakKilobytes) / 1024, perSession);
            std::fflush(stdout);
        }
        if (counts.size() == 4) {
            const double perSession =
                (figures[3].peakKilobytes - figures[0].peakKilobytes) * 1024 / (counts[3] - counts[0]);
            const double ratio = figures[3].seconds / figures[2].seconds;
            std::printf("Memory per added session: %.0f bytes (target at most 10 KB: %s)\n", perSession,
                        perSession <= 10 * 1024 ? "ok" : "MISSED");
            std::printf("Start-up 20,000 / 5,000 sessions: %.2fx (target within 5x: %s)\n", ratio,
                        ratio <= 5 ? "ok" : "MISSED");
        }
    }
    return 0;
}
