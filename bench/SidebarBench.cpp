// The sidebar over 200 repositories, 1,000 tasks and 2,000 sessions: the first build and paint, a
// refresh pass after one session's state changes, a pass with nothing changed and the passes a burst
// of changes makes, beside the floors measured in the same run: the 1,200 row models computed as
// plain values, without widgets, and one screen of rows made and painted alone.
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
#include "views/sidebar/BrandHeader.h"
#include "views/sidebar/RepositoryHeader.h"
#include "views/sidebar/ServerStatus.h"
#include "views/sidebar/SidebarView.h"
#include "views/sidebar/WorkspaceRow.h"
#include "views/window/ApplicationWide.h"
#include "views/window/WindowRefreshCoordinator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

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
// Twenty-one is odd, so the median is a single sample: after sorting, index 21 / 2 = 10, the
// eleventh of 21.
constexpr int repetitions = 21;
// Each build run makes a new coordinator and a whole sidebar, so fewer are taken; with 7 the
// median is the sorted value at index 3.
constexpr int buildRepetitions = 7;

// Wall time, and the GUI thread's own processor time, which other programs on a busy machine do
// not inflate.
struct Stopwatch {
    // The steady clock is monotonic, so a wall-clock adjustment during a run cannot distort a
    // reading.
    std::chrono::steady_clock::time_point wallStart;
    // Zero until start() runs, so cpu() gives meaningful figures only after start().
    timespec cpuStart{};

    // Takes both readings at one moment; calling it again restarts both, which the per-pass
    // stopwatch in main relies on.
    void start() {
        wallStart = std::chrono::steady_clock::now();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
    }
    double wall() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart)
            .count();
    }
    // Seconds and nanoseconds are subtracted separately, and the nanosecond part may go negative
    // across a second boundary. For example, from 1 s 900,000,000 ns to 2 s 100,000,000 ns gives
    // (2 - 1) * 1e3 + (100e6 - 900e6) / 1e6 = 1000 - 800 = 200 ms.
    double cpu() const {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec - cpuStart.tv_sec) * 1e3 + double(now.tv_nsec - cpuStart.tv_nsec) / 1e6;
    }
};

// The -1 defaults mark a figure that was never measured; median() returns them for an empty list,
// for example when no pass ran in a measuring window.
struct Figure {
    double wall = -1;
    double cpu = -1;
};

// Wall and processor medians are taken independently, so the two numbers may come from different
// samples. With an even count the upper middle is chosen: four values give index 2.
Figure median(std::vector<Figure> values) {
    if (values.empty())
        return {};
    // Reads one field through a pointer to member, which lets the same sort serve both fields.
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
    // Makes a real directory named after the workspace id, without braces, under the given root;
    // mkpath also creates any missing parents.
    const auto folder = [&](const QUuid& id) {
        const QString path = folders + u'/' + id.toString(QUuid::WithoutBraces);
        QDir().mkpath(path);
        return fileUrl(path, true);
    };
    // Appends each repository's main workspace before its task workspaces, so workspaceIds runs
    // main, task 0 … task 4 per repository: 200 × 6 = 1,200 entries.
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
            // The record is copied into the document only after this loop (below), so the stored
            // copy carries all five task ids.
            repository.taskIds.append(task.id);
            document.workspaces.append(
                {task.workspaceId, repository.id, WorkspaceKind::task(task.id), folder(task.workspaceId)});
            workspaceIds.append(task.workspaceId);
            document.tasks.append(task);
        }
        document.repositories.append(repository);
    }
    // Creation times start a day back and advance one second per session, so sessions keep their
    // creation order.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int s = 0; s < sessionCount; ++s) {
        SessionRecord session;
        session.id = QUuid::createUuid();
        // 7 and 1,200 share no factor, so any 1,200 consecutive sessions land on every workspace
        // once. Sessions s and s + 1,200 share a workspace, so the 800 workspaces reached by s =
        // 0…799 get two sessions and the other 400 get one.
        session.workspaceId = workspaceIds[(s * 7) % workspaceIds.size()];
        // Even-numbered sessions take one kind and odd ones the other, 1,000 each.
        session.kind = s % 2 == 0 ? SessionKind::claudeCode : SessionKind::codexCLI;
        session.title = QStringLiteral("Session %1").arg(s);
        session.createdAt = start.addSecs(s);
        // Each session's agentSessionId is its own id as text, so the two never differ.
        session.agentSessionId = session.id.toString(QUuid::WithoutBraces);
        document.sessions.append(session);
    }
    return document;
}

// Lets the monitors' first readings land: until a while passes without a workspace change and
// with no background work.
void settle(AppState& state) {
    // The counter lives on this stack frame, and the lambdas below capture it by reference; that
    // is why they are disconnected before the function returns.
    int changes = 0;
    for (const auto& workspace : state.workspaces())
        QObject::connect(workspace.get(), &WorkspaceRuntime::changed, &state, [&changes] { ++changes; });
    QElapsedTimer overall;
    overall.start();
    for (;;) {
        const int before = changes;
        QElapsedTimer quiet;
        quiet.start();
        // Keeps the event loop turning for a 300 ms window, at most 50 ms per call, so queued
        // results and timers are delivered.
        while (quiet.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Background work counts as finished only when all three pools report no active thread.
        const bool idle = utilityPool().activeThreadCount() == 0 &&
                          externalCommandPool().activeThreadCount() == 0 &&
                          userInitiatedPool().activeThreadCount() == 0;
        // Stops after a 300 ms window with no workspace change and idle pools. Otherwise it gives
        // up after 300,000 ms (five minutes) overall, so a monitor that keeps reporting cannot
        // hang the run.
        if ((changes == before && idle) || overall.elapsed() > 300'000)
            break;
    }
    for (const auto& workspace : state.workspaces())
        QObject::disconnect(workspace.get(), &WorkspaceRuntime::changed, &state, nullptr);
}

// The rows' models as one pass makes them, without any widget.
qsizetype computeRowModels(WindowRefresh& refresh) {
    // The count is written inside the callback and returned after it; the models themselves are
    // discarded once the callback ends.
    qsizetype count = 0;
    refresh.withPassCaches([&] {
        std::vector<WorkspaceRowModel> models;
        // 200 × (5 + 1) = 1,200 slots, one per workspace, so the vector never reallocates during
        // the timed work.
        models.reserve(repositoryCount * (tasksPerRepository + 1));
        for (const RepositoryRecord& repository : refresh.state().repositories()) {
            // A workspace id the refresh cannot resolve is skipped, so the count can come out
            // below 1,200.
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

// One screen of the sidebar's headers and rows, made from their models (computed beforehand) in a
// plain column and painted: what showing one screen of them costs with nothing else around.
Figure oneScreen(AppState& state, WindowRefresh& refresh, const QSize& size) {
    // Every model is computed here, before the stopwatch starts, so the timing below covers only
    // widget creation, layout and paint.
    std::vector<std::pair<RepositoryHeaderModel, std::vector<WorkspaceRowModel>>> shown;
    int height = 0;
    refresh.withPassCaches([&] {
        for (const RepositoryRecord& repository : state.repositories()) {
            // The height is checked before a repository is added, so the last group taken may run
            // past the bottom of the screen.
            if (height >= size.height())
                break;
            RepositoryHeaderModel header{repository.name, false, true, QStringLiteral("Create task")};
            std::vector<WorkspaceRowModel> rows;
            if (const WorkspaceRuntime* main = refresh.workspace(repository.mainWorkspaceId))
                rows.push_back(WorkspaceRowModel::make(refresh, *main, std::nullopt));
            for (const TaskRecord& task : refresh.tasks(repository)) {
                if (const WorkspaceRuntime* workspace = refresh.workspace(task.workspaceId))
                    rows.push_back(WorkspaceRowModel::make(refresh, *workspace, task));
            }
            // The estimate follows the layout loop below: each row gets a 5 px gap plus its fixed
            // height, and each group gets 10 px after it. With six rows this is header + 6 × (row
            // + 5) + 10.
            height +=
                RepositoryHeader::fixedHeight() + int(rows.size()) * (WorkspaceRow::fixedHeight() + 5) + 10;
            shown.emplace_back(header, std::move(rows));
        }
    });
    Stopwatch stopwatch;
    stopwatch.start();
    // The headers and rows are created with column as parent, so Qt deletes them with column. That
    // happens after the return expression has read the stopwatch, so teardown is not timed.
    QWidget column;
    column.resize(size);
    int y = 0;
    for (const auto& [headerModel, rows] : shown) {
        auto* header = new RepositoryHeader(&column);
        header->setModel(headerModel);
        // An 8 px margin on each side: at 270 px wide, widgets are 254 px.
        header->setGeometry(8, y, size.width() - 16, RepositoryHeader::fixedHeight());
        y += RepositoryHeader::fixedHeight();
        for (const WorkspaceRowModel& model : rows) {
            y += 5;
            auto* row = new WorkspaceRow(state, &column);
            row->setModel(model);
            row->setGeometry(8, y, size.width() - 16, WorkspaceRow::fixedHeight());
            y += WorkspaceRow::fixedHeight();
        }
        y += 10;
    }
    column.show();
    // The image is only a paint target and is never inspected; its contents before render are
    // irrelevant.
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    column.render(&picture);
    return {stopwatch.wall(), stopwatch.cpu()};
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set only if none is given, so the bench runs without a display,
    // while an explicit setting is still respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Everything the run writes lives under this directory, which is removed when it is destroyed
    // at the end of main.
    QTemporaryDir root;
    const QString home = root.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    QDir().mkpath(root.path() + QStringLiteral("/runtime"));
    // Read, write and execute for the owner only.
    QFile::setPermissions(root.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The pull-request monitor runs a login shell: keep it away from the user's own files.
    qputenv("HOME", QFile::encodeName(home));
    // The path overrides are set before the application object and the stores exist, so every
    // later lookup lands under the temporary root.
    AppPaths::setApplicationSupportOverride(root.path() + QStringLiteral("/data/Kestrum"));
    AppPaths::setTemporaryOverride(root.path() + QStringLiteral("/runtime"));
    AppPaths::setHomeOverride(home);

    QApplication app(argc, argv);
    // As the application does at start-up, so that the figures include what it installs.
    kestrum::installApplicationWide();
    KestrumTheme::apply();

    // The generated document is written before AppState is made, so restoreState reads it like a
    // saved state.
    const QString stateFile = AppPaths::applicationSupport() + QStringLiteral("/state.json");
    QDir().mkpath(AppPaths::applicationSupport());
    {
        QFile file(stateFile);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The file is closed at the end of this block, so its bytes are flushed before the store
        // opens it.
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
    // With the generated document, the counts printed should be 200, 1,000, 1,200 and 2,000.
    state->restoreState();
    std::printf("restored %lld repositories, %lld tasks, %lld workspaces, %lld sessions\n",
                qlonglong(state->repositories().size()), qlonglong(state->tasks().size()),
                qlonglong(state->workspaces().size()), qlonglong(state->sessions().size()));
    // Lets first readings land now, so they do not arrive during the timed passes.
    settle(*state);

    // The floor: the row models alone.
    std::vector<Figure> floorTimes;
    qsizetype rowCount = 0;
    {
        // Kept in its own block so this coordinator is gone before the sidebar's own is made;
        // rowCount keeps the last run's count.
        WindowRefreshCoordinator floorRefresh(*state);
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
    // Each repetition checks every one of the 1,200 folders once and reports any missing, which
    // would mean the folders from makeDocument are not all there.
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

    Figure screenFirst;
    std::vector<Figure> screenAgain;
    Figure firstBuild;
    std::vector<Figure> builds;
    std::vector<Figure> screenPaints;
    std::vector<Figure> pageScrolls;
    qsizetype widgetsMade = 0;
    qint64 folderReadsInPasses = 0;
    std::vector<Figure> singleChange;
    std::vector<Figure> unchanged;
    int burstPasses = 0;
    int sessionBurstPasses = 0;
    {
        // The one coordinator the first sidebar, the single-change passes and the bursts all
        // share.
        WindowRefreshCoordinator refresh(*state);
        Stopwatch passStopwatch;
        int passes = 0;
        std::vector<Figure> passTimes;
        // Connected before any sidebar exists, so at each pass this restarts the stopwatch before
        // the sidebar's own slot runs. Qt calls slots on one signal in the order they were
        // connected.
        QObject::connect(&refresh, &WindowRefresh::pass, [&] { passStopwatch.start(); });

        // The window has drawn before the sidebar comes: its fonts, symbol font and style are loaded.
        {
            // Throwaway widgets painted once so fonts and style are loaded before anything is
            // timed. This uses the first workspace, so at least one must exist.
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

        // The second floor: one screen of rows made and painted, the first time (its texts drawn
        // for the first time) and again.
        const QSize size(270, 900);
        // Taken before the repeated screens, so only this one includes drawing each text for the
        // first time.
        screenFirst = oneScreen(*state, refresh, size);
        for (int i = 0; i < repetitions; ++i)
            screenAgain.push_back(oneScreen(*state, refresh, size));

        Stopwatch buildStopwatch;
        buildStopwatch.start();
        // The first build's time includes constructing the sidebar, showing it and rendering one
        // picture.
        SidebarView sidebar(*state, refresh);
        sidebar.resize(270, 900);
        sidebar.show();
        QImage picture(sidebar.size(), QImage::Format_ARGB32_Premultiplied);
        sidebar.render(&picture);
        firstBuild = {buildStopwatch.wall(), buildStopwatch.cpu()};
        widgetsMade = sidebar.list()->widgetCount();

        // The built sidebar painted again.
        for (int i = 0; i < repetitions; ++i) {
            Stopwatch stopwatch;
            stopwatch.start();
            sidebar.render(&picture);
            screenPaints.push_back({stopwatch.wall(), stopwatch.cpu()});
        }
        // A page down the list: the rows coming into sight made and painted.
        QScrollBar* bar = sidebar.list()->verticalScrollBar();
        for (int i = 0; i < repetitions; ++i) {
            Stopwatch stopwatch;
            stopwatch.start();
            // Each step moves one page past the last position, so successive repetitions bring new
            // rows into sight.
            bar->setValue(bar->value() + bar->pageStep());
            sidebar.render(&picture);
            pageScrolls.push_back({stopwatch.wall(), stopwatch.cpu()});
        }
        // Back to the top before the passes are timed.
        bar->setValue(0);

        // More sidebars, each over a refresh of its own (every folder read again), the fonts and
        // style warm as they are once the window has drawn.
        for (int i = 0; i < buildRepetitions; ++i) {
            // The sidebar is declared after its coordinator, so it is destroyed first each
            // iteration and never outlives the coordinator it refers to.
            WindowRefreshCoordinator again(*state);
            Stopwatch stopwatch;
            stopwatch.start();
            SidebarView other(*state, again);
            other.resize(size);
            other.show();
            other.render(&picture);
            builds.push_back({stopwatch.wall(), stopwatch.cpu()});
        }

        // Connected after the sidebar's own, so it ends the pass.
        QObject::connect(&refresh, &WindowRefresh::pass, [&] {
            // Elapsed since the first slot restarted passStopwatch, so each entry covers the
            // sidebar's work in that pass.
            ++passes;
            passTimes.push_back({passStopwatch.wall(), passStopwatch.cpu()});
        });
        const auto runPasses = [&] {
            // Longer than the 60-a-second spacing, so a pending pass has run.
            QElapsedTimer wait;
            wait.start();
            // 40 ms is more than twice the 1000 / 60 ≈ 16.7 ms spacing, processed in slices of at
            // most 10 ms.
            while (wait.elapsed() < 40)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        };
        // Drains passes the builds scheduled, so they are not taken for the first single-change
        // sample.
        runPasses();

        // One session's state changes: one row's dot.
        const qint64 folderReadsBefore = refresh.folderReadCount();
        // Session 1,000 of 2,000.
        SessionRuntime* session = state->sessions()[state->sessions().size() / 2].get();
        for (int i = 0; i < repetitions; ++i) {
            passTimes.clear();
            // Alternating running and stopped makes every iteration a real change; only the last
            // pass in the window is kept as the sample.
            session->setState(i % 2 == 0 ? SessionState::running : SessionState::stopped);
            runPasses();
            // A window with no pass adds no sample, so a list left empty gives median's -1
            // figures.
            if (!passTimes.empty())
                singleChange.push_back(passTimes.back());
        }
        for (int i = 0; i < repetitions; ++i) {
            passTimes.clear();
            // A pass requested with nothing changed, to time the pass when nothing needs redoing.
            refresh.schedule();
            runPasses();
            if (!passTimes.empty())
                unchanged.push_back(passTimes.back());
        }
        folderReadsInPasses = refresh.folderReadCount() - folderReadsBefore;

        // A burst in one turn: the state's own signal, then session changes (which reach it queued).
        passes = 0;
        for (int i = 0; i < 1000; ++i)
            Q_EMIT state->changed();
        runPasses();
        burstPasses = passes;
        passes = 0;
        // Touches sessions 0 to 999, which needs at least 1,000 sessions; the document has 2,000.
        for (int i = 0; i < 1000; ++i)
            state->sessions()[i]->setState(i % 2 == 0 ? SessionState::waitingForUser : SessionState::stopped);
        runPasses();
        sessionBurstPasses = passes;
    }

    const Figure single = median(singleChange);
    const Figure same = median(unchanged);
    const Figure repaint = median(screenPaints);
    const Figure screen = median(screenAgain);
    const Figure page = median(pageScrolls);
    const Figure build = median(builds);
    // The build target is derived from this run's own floors. For example, a floor of 3 ms and a
    // screen of 4 ms give 2 × 3 + 4 = 10 ms.
    const Figure buildTarget{2 * floor.wall + screen.wall, 2 * floor.cpu + screen.cpu};
    std::printf("figures in ms: wall (GUI thread processor time), medians of %d\n", repetitions);
    std::printf("row models, the floor (%lld rows):      %7.2f (%.2f)\n", qlonglong(rowCount), floor.wall,
                floor.cpu);
    std::printf("  of which the folder checks alone:     %7.2f (%.2f)\n", stats.wall, stats.cpu);
    std::printf("one screen of rows made and painted alone: %4.2f (%.2f)\n", screen.wall, screen.cpu);
    std::printf(
        "build and paint (270 x 900), median of %d: %5.2f (%.2f)   target <= 2 x floor + one screen = "
        "%.2f (%.2f): %s (%s)\n",
        buildRepetitions, build.wall, build.cpu, buildTarget.wall, buildTarget.cpu,
        verdict(build.wall <= buildTarget.wall), verdict(build.cpu <= buildTarget.cpu));
    std::printf("  the first in this process (its texts drawn for the first time): %.2f (%.2f), beside one "
                "screen alone drawn first: %.2f (%.2f)\n",
                firstBuild.wall, firstBuild.cpu, screenFirst.wall, screenFirst.cpu);
    std::printf("  widgets made for the rows in sight:   %7lld\n", qlonglong(widgetsMade));
    std::printf("the built sidebar painted again:       %7.2f (%.2f)\n", repaint.wall, repaint.cpu);
    std::printf("a page down, made and painted:         %7.2f (%.2f)\n", page.wall, page.cpu);
    std::printf("pass after one session's state change: %7.2f (%.2f)   target <= 1: %s (%s)\n", single.wall,
                single.cpu, verdict(single.wall <= 1), verdict(single.cpu <= 1));
    std::printf("pass with nothing changed:             %7.2f (%.2f)   target <= 0.5: %s (%s)\n", same.wall,
                same.cpu, verdict(same.wall <= 0.5), verdict(same.cpu <= 0.5));
    // Both loops above ran 21 passes each, hence 2 × 21 = 42.
    std::printf("folders read in those %d passes:       %7lld   target 0: %s\n", 2 * repetitions,
                qlonglong(folderReadsInPasses), verdict(folderReadsInPasses == 0));
    std::printf("passes after 1,000 changed() in one turn:          %d   target 1: %s\n", burstPasses,
                verdict(burstPasses == 1));
    std::printf("passes after 1,000 session changes in one turn:    %d   target 1: %s\n", sessionBurstPasses,
                verdict(sessionBurstPasses == 1));

    // Destroys the state while the application object and temporary directory still exist. It then
    // waits up to 30,000 ms for background work before main returns and those are destroyed.
    state.reset();
    waitForBackgroundWork(30000);
    return 0;
}
