// The Changes tab over three large diffs read from real repositories: 200 files of 250 changed lines
// (50,000 lines), the git snapshot benchmark's 5,000 files of 54 lines (about 30 MB), and 12 files of
// 25,000 (600,000 diff lines, taller than any widget may be). For each it prints, beside the parse
// alone (the floor): the memory the parse adds, the first show (refresh pass and paint of a 420 x 900
// picture), a page-down repaint, a jump to the end (the End key, and the paint that shows the last
// line), a pass after an unrelated change, a new reading with the same text, two new readings with
// one more line each (time on the GUI thread and until shown), and the memory the view adds beside
// the diff.
#include "BenchDiffRepository.h"
#include "BenchFigures.h"
#include "views/window/ApplicationWide.h"

#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/git/DiffSummaryParser.h"
#include "services/git/GitWorktreeService.h"
#include "services/opening/WorkspaceOpener.h"
#include "services/processes/TerminalSessionConfigurator.h"
#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "state/AppState.h"
#include "state/GitMonitor.h"
#include "views/inspector/changes/ChangesView.h"
#include "views/inspector/changes/DiffSectionList.h"
#include "views/inspector/changes/DiffSectionView.h"
#include "views/inspector/changes/ParsedDiff.h"
#include "views/window/WindowRefreshCoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrum;
using namespace kestrum::benchfigures;

namespace {

constexpr QSize viewSize(420, 900);

// What the heap holds, its own mappings of large blocks included.
size_t heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

rusage usage() {
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    return used;
}

// Processor time (all threads) between two readings of the usage.
double cpuMilliseconds(const rusage& from, const rusage& to) {
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(to.ru_utime) + ms(to.ru_stime) - ms(from.ru_utime) - ms(from.ru_stime);
}
constexpr int rounds = 15;

// Runs one refresh pass and answers how long the Changes tab's part of it took.
class PassTimer {
public:
    PassTimer(WindowRefresh& refresh, ChangesView& view) : m_refresh(refresh) {
        QObject::connect(&refresh, &WindowRefresh::pass, [this] { m_timer.start(); });
        QObject::connect(&refresh, &WindowRefresh::pass, &view, &ChangesView::sync);
        QObject::connect(&refresh, &WindowRefresh::pass, [this] {
            m_last = milliseconds(m_timer);
            ++m_passes;
        });
    }

    double pass() {
        const int before = m_passes;
        m_refresh.schedule();
        while (m_passes == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return m_last;
    }

    int passes() const { return m_passes; }

private:
    WindowRefresh& m_refresh;
    QElapsedTimer m_timer;
    double m_last = 0;
    int m_passes = 0;
};

struct Figures {
    double parse = 0;
    double pageRepaint = 0;
};

Figures bench(const char* name, WindowRefresh& refresh, const QString& root) {
    std::printf("\n%s\n", name);
    const GitSnapshot git = GitMonitor::readSnapshot(root);
    const QString& diff = git.diff;
    const double megabytes = double(diff.toUtf8().size()) / 1e6;

    Figures figures;
    // The floor, and beside it parses whose results are kept, each into fresh memory as the view's own
    // first parse is: fresh pages cost much on this machine, and that figure varies with its load.
    std::vector<double> warm;
    qsizetype lines = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const DiffSummary summary = DiffSummaryParser::parse(diff);
        warm.push_back(milliseconds(timer));
        lines = 0;
        for (const DiffFile& file : summary.files)
            lines += file.lines.size();
    }
    std::vector<double> fresh;
    {
        std::vector<DiffSummary> kept;
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer timer;
            timer.start();
            kept.push_back(DiffSummaryParser::parse(diff));
            fresh.push_back(milliseconds(timer));
        }
    }
    figures.parse = median(warm);
    std::printf(
        "diff: %.1f MB, %lld lines; parse alone: %.1f ms (the floor); into fresh memory, results kept: "
        "%.1f ms\n",
        megabytes, static_cast<long long>(lines), figures.parse, median(fresh));
    // What the pool does for a changed diff: the parse and the view's walk over its lines.
    std::vector<double> whole;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const std::shared_ptr<const ParsedDiff> parsed = ParsedDiff::make(diff);
        whole.push_back(milliseconds(timer));
    }
    std::printf("the view's parse (the parse and a walk over the lines): %.1f ms\n", median(whole));
    size_t parseBytes = 0;
    {
        const size_t before = heapBytes();
        const DiffSummary kept = DiffSummaryParser::parse(diff);
        parseBytes = heapBytes() - before;
    }
    const double parseShare = double(parseBytes) / 1e6 / megabytes;
    std::printf("the parse adds %.2f MB beside the diff's %.1f MB, %.2f of it (target: 0.2 or less) %s\n",
                double(parseBytes) / 1e6, megabytes, parseShare, verdict(parseShare <= 0.2));

    WorkspaceRuntime workspace(WorkspaceRecord{QUuid::createUuid(), QUuid::createUuid(),
                                               WorkspaceKind::mainCheckout(), fileUrl(root, true)});
    workspace.setGit(git);
    const size_t memoryBefore = heapBytes();
    auto view = std::make_unique<ChangesView>(refresh);
    view->setWorkspace(&workspace);
    view->resize(viewSize);
    view->show();
    QCoreApplication::processEvents();
    PassTimer passes(refresh, *view);
    QImage image(viewSize, QImage::Format_ARGB32_Premultiplied);

    // First show: the pass that parses and lays out, then the first paint.
    const quint64 parsesBefore = DiffParseCache::parseCount();
    const double firstPass = passes.pass();
    QElapsedTimer paint;
    paint.start();
    view->render(&image);
    const double firstPaint = milliseconds(paint);
    const double firstShow = firstPass + firstPaint;
    const double firstTarget = 1.3 * figures.parse + 30;
    std::printf(
        "first show: %.1f ms (pass %.1f, paint %.1f), %llu parse; target 1.3 x parse + 30 = %.1f ms %s\n",
        firstShow, firstPass, firstPaint,
        static_cast<unsigned long long>(DiffParseCache::parseCount() - parsesBefore), firstTarget,
        verdict(firstShow <= firstTarget));
    const double viewMegabytes = double(heapBytes() - memoryBefore) / 1e6;
    const double addedMegabytes = viewMegabytes - double(parseBytes) / 1e6;
    std::printf("memory: view and its parse %.1f MB, the parse alone %.1f MB, the view adds %.1f MB beside "
                "a %.1f MB diff (target: at most the diff) %s\n",
                viewMegabytes, double(parseBytes) / 1e6, addedMegabytes, megabytes,
                verdict(addedMegabytes <= megabytes));

    // Page-down repaints from the top, through the middle of the list.
    QScrollBar& bar = *view->list().verticalScrollBar();
    std::vector<double> repaints;
    for (int round = 0; round < rounds; ++round) {
        bar.setValue(bar.value() + bar.pageStep() * (1 + round * 97));
        QElapsedTimer timer;
        timer.start();
        view->render(&image);
        repaints.push_back(milliseconds(timer));
    }
    figures.pageRepaint = median(repaints);
    std::printf("page-down repaint: %.2f ms median, %.2f ms best (target: 4 ms or less) %s\n",
                figures.pageRepaint, *std::min_element(repaints.begin(), repaints.end()),
                verdict(figures.pageRepaint <= 4));

    // From the top to the end with the End key, and the paint that shows the last line.
    {
        DiffSectionList& list = view->list();
        std::vector<double> jumps;
        bool lastShown = true;
        for (int round = 0; round < 5; ++round) {
            list.setPosition(0);
            view->render(&image);
            QElapsedTimer timer;
            timer.start();
            QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
            QApplication::sendEvent(&list, &end);
            view->render(&image);
            jumps.push_back(milliseconds(timer));
            const DiffSectionView& section = *view->sections().last();
            const QRect band = section.lineRect(section.selectableLineCount() - 1);
            // From its top to its bottom; the band runs sideways past the list's edge.
            const int top = section.viewport()->mapTo(list.viewport(), band.topLeft()).y();
            lastShown =
                lastShown && !band.isEmpty() && top >= 0 && top + band.height() <= list.viewport()->height();
        }
        std::printf("jump to the end: %.2f ms median (End key and paint; target: 4 ms or less) %s; the last "
                    "line in sight %s; the list is %.1f million pixels tall\n",
                    median(jumps), verdict(median(jumps) <= 4), verdict(lastShown),
                    double(list.contentHeight()) / 1e6);
    }

    // Unrelated changes: the same snapshot, pass after pass.
    std::vector<double> unrelated;
    const quint64 parsesBeforeUnrelated = DiffParseCache::parseCount();
    for (int round = 0; round < rounds; ++round)
        unrelated.push_back(passes.pass());
    const quint64 unrelatedParses = DiffParseCache::parseCount() - parsesBeforeUnrelated;
    std::printf(
        "pass after an unrelated change: %.3f ms median, %llu parses (target: 0.5 ms or less, none) %s\n",
        median(unrelated), static_cast<unsigned long long>(unrelatedParses),
        verdict(median(unrelated) <= 0.5 && unrelatedParses == 0));

    // A new reading whose diff is equal text in a string of its own.
    GitSnapshot same = git;
    same.diff = QString(git.diff.constData(), git.diff.size());
    workspace.setGit(same);
    const quint64 parsesBeforeSame = DiffParseCache::parseCount();
    const double samePass = passes.pass();
    const quint64 sameParses = DiffParseCache::parseCount() - parsesBeforeSame;
    std::printf("new reading, same text: pass %.2f ms, %llu parses (target: none) %s\n", samePass,
                static_cast<unsigned long long>(sameParses), verdict(sameParses == 0));

    // New readings with one more added line each: parsed on the utility pool, shown when they land.
    // The first is parsed in memory the pool has never used, where every page touched first costs a
    // fault; the processor time and faults meanwhile are printed beside, to tell the work from the
    // waiting on a loaded machine.
    const auto changeOnce = [&](const char* what, const QString& added) {
        GitSnapshot changed = git;
        changed.diff = git.diff + added;
        const std::shared_ptr<const ParsedDiff> before = view->sections().first()->model().diff;
        const rusage usedBefore = usage();
        QElapsedTimer shown;
        shown.start();
        workspace.setGit(changed);
        const double changedPass = passes.pass();
        // The landing schedules the pass that shows it, as in the window: no passes meanwhile, which
        // would hold that one back by up to a pass interval and take processor time from the parse.
        while (view->sections().first()->model().diff == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        view->render(&image);
        const double untilShown = milliseconds(shown);
        std::printf(
            "new reading, %s: GUI thread %.2f ms in the pass (target: 16 ms or less) %s; shown after "
            "%.1f ms (target: 1.3 x parse + 30 = %.1f ms) %s; meanwhile %.1f ms of processor time and "
            "%ld page faults\n",
            what, changedPass, verdict(changedPass <= 16), untilShown, firstTarget,
            verdict(untilShown <= firstTarget), cpuMilliseconds(usedBefore, usage()),
            usage().ru_minflt - usedBefore.ru_minflt);
    };
    changeOnce("one more line", QStringLiteral("+one more line\n"));
    changeOnce("another line, the pool's memory used before", QStringLiteral("+another line\n"));
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the application does at start-up, so that the figures include what it installs.
    kestrum::installApplicationWide();
    benchfigures::applyWindowLook();

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    // No user or system configuration may change what is measured.
    qputenv("HOME", scratch.path().toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    AppPaths::setHomeOverride(scratch.path());
    AppPaths::setApplicationSupportOverride(scratch.path() + QStringLiteral("/data/Kestrum"));
    AppPaths::setTemporaryOverride(scratch.path());

    AppState::Services services;
    services.stateStore =
        std::make_unique<AppStateStore>(fileUrl(scratch.path() + QStringLiteral("/data/state.json")));
    services.settingsStore =
        std::make_unique<AppSettingsStore>(fileUrl(scratch.path() + QStringLiteral("/data/settings.yaml")));
    services.worktreeService = std::make_unique<GitWorktreeService>(
        fileUrl(scratch.path() + QStringLiteral("/data/Worktrees"), true));
    services.terminalSessionConfigurator = std::make_unique<TerminalSessionConfigurator>(
        fileUrl(scratch.path() + QStringLiteral("/.kestrum"), true));
    services.workspaceOpener = std::make_unique<WorkspaceOpener>();
    services.chooseFolder = [] { return std::optional<QUrl>(); };
    AppState state(std::move(services));
    WindowRefreshCoordinator refresh(state);

    std::printf("building repositories...\n");
    const QString lines = benchdiff::makeRepository(scratch.path() + QStringLiteral("/lines"), 200, 250);
    const QString large = benchdiff::makeRepository(scratch.path() + QStringLiteral("/large"), 5000, 54);
    const QString tall = benchdiff::makeRepository(scratch.path() + QStringLiteral("/tall"), 12, 25000);
    const Figures fifty = bench("200 files x 250 lines", refresh, lines);
    const Figures thirty = bench("5,000 files x 54 lines", refresh, large);
    bench("12 files x 25,000 lines (600,000 diff lines)", refresh, tall);
    const double ratio = std::max(fifty.pageRepaint, thirty.pageRepaint) /
                         std::max(0.001, std::min(fifty.pageRepaint, thirty.pageRepaint));
    std::printf("\npage repaint, larger / smaller diff: %.2f (target: 1.5 or less) %s\n", ratio,
                verdict(ratio <= 1.5));
    waitForBackgroundWork(30000);
    return 0;
}
