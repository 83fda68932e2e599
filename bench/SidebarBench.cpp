// The sidebar over 200 repositories, 1,000 tasks and 2,000 sessions: the first build and paint, a
// refresh pass after one session's state changes, a pass with nothing changed and the passes a burst
// of changes makes, beside the floor measured in the same run: the 1,200 row models computed as
// plain values, without widgets.
#include "models/AppStateDocument.h"
#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/git/GitWorktreeService.h"
#include "services/opening/WorkspaceOpener.h"
#include "services/processes/TerminalSessionConfigurator.h"
#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "state/AppState.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/WindowRefresh.h"
#include "views/sidebar/BrandHeader.h"
#include "views/sidebar/ServerStatus.h"
#include "views/sidebar/SidebarView.h"
#include "views/sidebar/WorkspaceRow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace kestrum;

namespace {

constexpr int repositoryCount = 200;
constexpr int tasksPerRepository = 5;
constexpr int sessionCount = 2000;
constexpr int repetitions = 21;

// Wall time, and the GUI thread's own processor time, which other programs on a busy machine do
// not inflate.
struct Stopwatch {
    std::chrono::steady_clock::time_point wallStart;
    timespec cpuStart{};

    void start() {
        wallStart = std::chrono::steady_clock::now();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
    }
    double wall() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart)
            .count();
    }
    double cpu() const {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec - cpuStart.tv_sec) * 1e3 + double(now.tv_nsec - cpuStart.tv_nsec) / 1e6;
    }
};

struct Figure {
    double wall = -1;
    double cpu = -1;
};

Figure median(std::vector<Figure> values) {
    if (values.empty())
        return {};
    const auto middle = [&](auto field) {
        std::vector<double> list;
        for (const Figure& figure : values)
            list.push_back(figure.*field);
        std::sort(list.begin(), list.end());
        return list[list.size() / 2];
    };
    return {middle(&Figure::wall), middle(&Figure::cpu)};
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// Repositories with a main checkout and five tasks each, every workspace an empty folder (git
// readings fail fast there), and agent sessions spread over them.
AppStateDocument makeDocument(const QString& folders) {
    AppStateDocument document;
    QList<QUuid> workspaceIds;
    const auto folder = [&](const QUuid& id) {
        const QString path = folders + u'/' + id.toString(QUuid::WithoutBraces);
        QDir().mkpath(path);
        return fileUrl(path, true);
    };
    for (int r = 0; r < repositoryCount; ++r) {
        RepositoryRecord repository{
            QUuid::createUuid(), QStringLiteral("project-%1").arg(r), QUuid::createUuid(), {}, false};
        document.workspaces.append({repository.mainWorkspaceId, repository.id, WorkspaceKind::mainCheckout(),
                                    folder(repository.mainWorkspaceId)});
        workspaceIds.append(repository.mainWorkspaceId);
        for (int t = 0; t < tasksPerRepository; ++t) {
            TaskRecord task{QUuid::createUuid(), repository.id,
                            QStringLiteral("Task %1 of project %2").arg(t).arg(r),
                            QStringLiteral("task/task-%1-%2").arg(t).arg(r), QUuid::createUuid()};
            repository.taskIds.append(task.id);
            document.workspaces.append(
                {task.workspaceId, repository.id, WorkspaceKind::task(task.id), folder(task.workspaceId)});
            workspaceIds.append(task.workspaceId);
            document.tasks.append(task);
        }
        document.repositories.append(repository);
    }
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int s = 0; s < sessionCount; ++s) {
        SessionRecord session;
        session.id = QUuid::createUuid();
        session.workspaceId = workspaceIds[(s * 7) % workspaceIds.size()];
        session.kind = s % 2 == 0 ? SessionKind::claudeCode : SessionKind::codexCLI;
        session.title = QStringLiteral("Session %1").arg(s);
        session.createdAt = start.addSecs(s);
        session.agentSessionId = session.id.toString(QUuid::WithoutBraces);
        document.sessions.append(session);
    }
    return document;
}

// Lets the monitors' first readings land: until a while passes without a workspace change and
// with no background work.
void settle(AppState& state) {
    int changes = 0;
    for (const auto& workspace : state.workspaces())
        QObject::connect(workspace.get(), &WorkspaceRuntime::changed, &state, [&changes] { ++changes; });
    QElapsedTimer overall;
    overall.start();
    for (;;) {
        const int before = changes;
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const bool idle = utilityPool().activeThreadCount() == 0 &&
                          externalCommandPool().activeThreadCount() == 0 &&
                          userInitiatedPool().activeThreadCount() == 0;
        if ((changes == before && idle) || overall.elapsed() > 300'000)
            break;
    }
    for (const auto& workspace : state.workspaces())
        QObject::disconnect(workspace.get(), &WorkspaceRuntime::changed, &state, nullptr);
}

// The rows' models as one pass makes them, without any widget.
qsizetype computeRowModels(WindowRefresh& refresh) {
    qsizetype count = 0;
    refresh.withPassCaches([&] {
        std::vector<WorkspaceRowModel> models;
        models.reserve(repositoryCount * (tasksPerRepository + 1));
        for (const RepositoryRecord& repository : refresh.state().repositories()) {
            if (const WorkspaceRuntime* main = refresh.workspace(repository.mainWorkspaceId))
                models.push_back(WorkspaceRowModel::make(refresh, *main, std::nullopt));
            for (const TaskRecord& task : refresh.tasks(repository)) {
                if (const WorkspaceRuntime* workspace = refresh.workspace(task.workspaceId))
                    models.push_back(WorkspaceRowModel::make(refresh, *workspace, task));
            }
        }
        count = qsizetype(models.size());
    });
    return count;
}

// As many bare widgets as the sidebar has (a section, its header and create button, and the rows),
// in a scrolling column of the same size: what widgets alone cost to build, show and paint.
Figure bareWidgets(int count) {
    Stopwatch stopwatch;
    stopwatch.start();
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    for (int i = 0; i < count; ++i) {
        auto* widget = new QWidget(column);
        widget->setFixedHeight(40);
        layout->addWidget(widget);
    }
    scroll.setWidget(column);
    scroll.resize(270, 900);
    scroll.show();
    QImage picture(scroll.size(), QImage::Format_ARGB32_Premultiplied);
    scroll.render(&picture);
    return {stopwatch.wall(), stopwatch.cpu()};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    const QString home = root.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    QDir().mkpath(root.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(root.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The pull-request monitor runs a login shell: keep it away from the user's own files.
    qputenv("HOME", QFile::encodeName(home));
    AppPaths::setApplicationSupportOverride(root.path() + QStringLiteral("/data/Kestrum"));
    AppPaths::setTemporaryOverride(root.path() + QStringLiteral("/runtime"));
    AppPaths::setHomeOverride(home);

    QApplication app(argc, argv);
    KestrumTheme::apply();

    const QString stateFile = AppPaths::applicationSupport() + QStringLiteral("/state.json");
    QDir().mkpath(AppPaths::applicationSupport());
    {
        QFile file(stateFile);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(AppStateStore::encode(makeDocument(root.path() + QStringLiteral("/workspaces"))));
    }
    AppState::Services services;
    services.stateStore = std::make_unique<AppStateStore>(fileUrl(stateFile));
    services.settingsStore = std::make_unique<AppSettingsStore>(
        fileUrl(AppPaths::applicationSupport() + QStringLiteral("/settings.yaml")));
    services.worktreeService = std::make_unique<GitWorktreeService>(
        fileUrl(AppPaths::applicationSupport() + QStringLiteral("/Worktrees"), true));
    services.terminalSessionConfigurator =
        std::make_unique<TerminalSessionConfigurator>(fileUrl(home + QStringLiteral("/.kestrum"), true));
    services.workspaceOpener = std::make_unique<WorkspaceOpener>();
    auto state = std::make_unique<AppState>(std::move(services));
    state->restoreState();
    std::printf("restored %lld repositories, %lld tasks, %lld workspaces, %lld sessions\n",
                qlonglong(state->repositories().size()), qlonglong(state->tasks().size()),
                qlonglong(state->workspaces().size()), qlonglong(state->sessions().size()));
    settle(*state);

    // The floor: the row models alone.
    std::vector<Figure> floorTimes;
    qsizetype rowCount = 0;
    {
        WindowRefresh floorRefresh(*state);
        for (int i = 0; i < repetitions; ++i) {
            Stopwatch stopwatch;
            stopwatch.start();
            rowCount = computeRowModels(floorRefresh);
            floorTimes.push_back({stopwatch.wall(), stopwatch.cpu()});
        }
    }
    const Figure floor = median(floorTimes);

    // Part of the floor: every workspace's folder asked after once, as each pass does.
    std::vector<Figure> statTimes;
    for (int i = 0; i < repetitions; ++i) {
        Stopwatch stopwatch;
        stopwatch.start();
        int present = 0;
        for (const auto& workspace : state->workspaces())
            present += workspace->pathExists() ? 1 : 0;
        statTimes.push_back({stopwatch.wall(), stopwatch.cpu()});
        if (present != int(state->workspaces().size()))
            std::printf("%d workspace folders missing\n", int(state->workspaces().size()) - present);
    }
    const Figure stats = median(statTimes);

    const int widgetCount = repositoryCount * 3 + repositoryCount * (tasksPerRepository + 1);
    bareWidgets(widgetCount);
    const Figure bare = bareWidgets(widgetCount);

    Figure firstBuild;
    std::vector<Figure> singleChange;
    std::vector<Figure> unchanged;
    int burstPasses = 0;
    int sessionBurstPasses = 0;
    {
        WindowRefresh refresh(*state);
        Stopwatch passStopwatch;
        int passes = 0;
        std::vector<Figure> passTimes;
        QObject::connect(&refresh, &WindowRefresh::pass, [&] { passStopwatch.start(); });

        // The window has drawn before the sidebar comes: its fonts, symbol font and style are loaded.
        {
            WorkspaceRow row(*state);
            row.setModel(WorkspaceRowModel::make(refresh, *state->workspaces().first(), std::nullopt));
            ServerStatus status(*state);
            BrandHeader header;
            for (QWidget* widget : QList<QWidget*>{&row, &status, &header}) {
                widget->resize(270, 60);
                QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
                widget->render(&image);
            }
        }

        Stopwatch buildStopwatch;
        buildStopwatch.start();
        SidebarView sidebar(*state, refresh);
        sidebar.resize(270, 900);
        sidebar.show();
        QImage picture(sidebar.size(), QImage::Format_ARGB32_Premultiplied);
        sidebar.render(&picture);
        firstBuild = {buildStopwatch.wall(), buildStopwatch.cpu()};

        // Connected after the sidebar's own, so it ends the pass.
        QObject::connect(&refresh, &WindowRefresh::pass, [&] {
            ++passes;
            passTimes.push_back({passStopwatch.wall(), passStopwatch.cpu()});
        });
        const auto runPasses = [&] {
            // Longer than the 60-a-second spacing, so a pending pass has run.
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 40)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        };
        runPasses();

        // One session's state changes: one row's dot.
        SessionRuntime* session = state->sessions()[state->sessions().size() / 2].get();
        for (int i = 0; i < repetitions; ++i) {
            passTimes.clear();
            session->setState(i % 2 == 0 ? SessionState::running : SessionState::stopped);
            runPasses();
            if (!passTimes.empty())
                singleChange.push_back(passTimes.back());
        }
        for (int i = 0; i < repetitions; ++i) {
            passTimes.clear();
            refresh.schedule();
            runPasses();
            if (!passTimes.empty())
                unchanged.push_back(passTimes.back());
        }

        // A burst in one turn: the state's own signal, then session changes (which reach it queued).
        passes = 0;
        for (int i = 0; i < 1000; ++i)
            Q_EMIT state->changed();
        runPasses();
        burstPasses = passes;
        passes = 0;
        for (int i = 0; i < 1000; ++i)
            state->sessions()[i]->setState(i % 2 == 0 ? SessionState::waitingForUser : SessionState::stopped);
        runPasses();
        sessionBurstPasses = passes;
    }

    const Figure single = median(singleChange);
    const Figure same = median(unchanged);
    std::printf("figures in ms: wall (GUI thread processor time), medians of %d\n", repetitions);
    std::printf("row models, the floor (%lld rows):      %7.2f (%.2f)\n", qlonglong(rowCount), floor.wall,
                floor.cpu);
    std::printf("  of which the folder checks alone:     %7.2f (%.2f)\n", stats.wall, stats.cpu);
    std::printf("first build and paint (270 x 900):     %7.2f (%.2f)   target <= 60: %s (%s)\n",
                firstBuild.wall, firstBuild.cpu, verdict(firstBuild.wall <= 60),
                verdict(firstBuild.cpu <= 60));
    std::printf("  beside %d bare widgets built and painted: %7.2f (%.2f)\n", widgetCount, bare.wall,
                bare.cpu);
    std::printf(
        "pass after one session's state change: %7.2f (%.2f)   target <= 2 x floor and <= 3: %s (%s)\n",
        single.wall, single.cpu, verdict(single.wall <= 2 * floor.wall && single.wall <= 3),
        verdict(single.cpu <= 2 * floor.cpu && single.cpu <= 3));
    std::printf("pass with nothing changed:             %7.2f (%.2f)   target <= 1.5 x floor: %s (%s)\n",
                same.wall, same.cpu, verdict(same.wall <= 1.5 * floor.wall),
                verdict(same.cpu <= 1.5 * floor.cpu));
    std::printf("passes after 1,000 changed() in one turn:          %d   target 1: %s\n", burstPasses,
                verdict(burstPasses == 1));
    std::printf("passes after 1,000 session changes in one turn:    %d   target 1: %s\n", sessionBurstPasses,
                verdict(sessionBurstPasses == 1));

    state.reset();
    waitForBackgroundWork(30000);
    return 0;
}
