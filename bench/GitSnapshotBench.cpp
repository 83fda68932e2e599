// Builds a repository with 5,000 changed files (a diff of about 30 MB) and prints the time of one
// git snapshot reading against the same six git commands run bare from a shell, how fast the diff
// parser reads the diff, and how much memory the parsed diff takes.
#include "BenchDiffRepository.h"

#include "platform/AppPaths.h"
#include "services/git/DiffSummaryParser.h"
#include "state/GitMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace kestrum;

namespace {

constexpr int fileCount = 5000;
constexpr int linesPerFile = 54;
constexpr int rounds = 5;
constexpr int snapshotRounds = 9;

// The repository: every line of every tracked file changed since the last commit.
QString makeRepository(const QTemporaryDir& scratch)
{
    return benchdiff::makeRepository(scratch.path() + QStringLiteral("/repo"), fileCount, linesPerFile);
}

template <typename Function>
double bestMilliseconds(Function&& function)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        function();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Milliseconds of one pass of the six commands, run from a shell with their output sent to `sink`.
double bareGitMilliseconds(const QString& root, const QString& sink)
{
    const QString git = QStringLiteral("git -C '") + root + QStringLiteral("' -c core.quotePath=false ");
    const QString script =
        QStringLiteral("export GIT_OPTIONAL_LOCKS=0\nfor command in ") +
        QStringLiteral("'rev-parse --show-toplevel' 'rev-parse --git-common-dir' ") +
        QStringLiteral("'branch --show-current' ") +
        QStringLiteral("'status --porcelain --untracked-files=normal --find-renames' ") +
        QStringLiteral("'worktree list --porcelain' ") +
        QStringLiteral("'diff --no-ext-diff --no-color --src-prefix=a/ --dst-prefix=b/ --unified=3 ") +
        QStringLiteral("--submodule=short --no-textconv --find-renames HEAD --'") +
        QStringLiteral("; do\n") + git + QStringLiteral("$command >'") + sink +
        QStringLiteral("' || exit 1\ndone\n");
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    shell.waitForFinished(-1);
    if (shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        std::exit(1);
    return double(timer.nsecsElapsed()) / 1e6;
}

// Processor time in milliseconds of this process (RUSAGE_SELF) or of its finished children.
double cpuMilliseconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Timings {
    std::vector<double> ms;
    double best() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// Readings and bare passes alternate, so that load from elsewhere on the machine hits all alike.
// The bare commands write to /dev/null (nothing receives the output at all) and to a file (the
// cheapest place that keeps it), the bounds of what any reader of git's output can cost.
QString benchSnapshot(const QString& root, const QString& outputFile)
{
    const QString devNull = QStringLiteral("/dev/null");
    GitMonitor::readSnapshot(root); // warm the caches for every side
    bareGitMilliseconds(root, devNull);

    GitSnapshot snapshot;
    Timings reading;
    Timings toDevNull;
    Timings toFile;
    // Processor time does not depend on what else the machine is doing: the reading's own share
    // and git's, against the bare commands' (git and the shell).
    double readingOwnCpu = 0;
    double readingGitCpu = 0;
    double bareCpu = 0;
    double bareFileCpu = 0;
    for (int round = 0; round < snapshotRounds; ++round) {
        QElapsedTimer timer;
        const double self = cpuMilliseconds(RUSAGE_SELF);
        const double children = cpuMilliseconds(RUSAGE_CHILDREN);
        timer.start();
        snapshot = GitMonitor::readSnapshot(root);
        reading.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        readingOwnCpu += cpuMilliseconds(RUSAGE_SELF) - self;
        readingGitCpu += cpuMilliseconds(RUSAGE_CHILDREN) - children;
        const double bareChildren = cpuMilliseconds(RUSAGE_CHILDREN);
        toDevNull.ms.push_back(bareGitMilliseconds(root, devNull));
        bareCpu += cpuMilliseconds(RUSAGE_CHILDREN) - bareChildren;
        const double fileChildren = cpuMilliseconds(RUSAGE_CHILDREN);
        toFile.ms.push_back(bareGitMilliseconds(root, outputFile));
        bareFileCpu += cpuMilliseconds(RUSAGE_CHILDREN) - fileChildren;
        if (snapshot.error || snapshot.dirtyFileCount != fileCount)
            std::exit(1);
    }
    std::printf("snapshot reading: %.1f ms (median of %d), best %.1f ms\n", reading.median(), snapshotRounds,
                reading.best());
    for (const auto& [name, bare] :
         {std::pair{"to /dev/null", &toDevNull}, std::pair{"to a file", &toFile}}) {
        const double ratio = reading.median() / bare->median();
        std::printf(
            "six git commands bare %s: %.1f ms (median), best %.1f ms; snapshot / bare: %.2f by median, "
            "%.2f by best (target: 1.2 or less) %s\n",
            name, bare->median(), bare->best(), ratio, reading.best() / bare->best(),
            ratio <= 1.2 ? "ok" : "MISSED");
    }
    const double readingCpu = readingOwnCpu + readingGitCpu;
    std::printf(
        "processor time per reading: %.1f ms (%.1f ms our own, %.1f ms git); bare to /dev/null: %.1f ms, "
        "ratio %.2f; bare to a file: %.1f ms, ratio %.2f (target: 1.2 or less) %s\n",
        readingCpu / snapshotRounds, readingOwnCpu / snapshotRounds, readingGitCpu / snapshotRounds,
        bareCpu / snapshotRounds, readingCpu / bareCpu, bareFileCpu / snapshotRounds,
        readingCpu / bareFileCpu, readingCpu / bareCpu <= 1.2 ? "ok" : "MISSED");
    return snapshot.diff;
}

void benchParser(const QString& diff)
{
    const double megabytes = double(diff.toUtf8().size()) / 1e6;
    qsizetype files = 0;
    const double ms = bestMilliseconds([&] { files = DiffSummaryParser::parse(diff).files.size(); });
    const double rate = megabytes / (ms / 1000.0);
    std::printf("diff: %.1f MB, %lld files\n", megabytes, static_cast<long long>(files));
    std::printf("parser: %.1f ms per parse, %.0f MB/s (target: 150 MB/s or more) %s\n", ms, rate,
                rate >= 150 ? "ok" : "MISSED");

    const size_t before = mallinfo2().uordblks;
    const DiffSummary parsed = DiffSummaryParser::parse(diff);
    const size_t after = mallinfo2().uordblks;
    const double parsedMegabytes = double(after - before) / 1e6;
    const double textMegabytes = double(diff.size() * sizeof(QChar)) / 1e6;
    std::printf("parsed diff: %.1f MB = %.2fx the diff's UTF-8 size, %.2fx its in-memory text (%.1f MB) "
                "(target: under 3x) %s\n",
                parsedMegabytes, parsedMegabytes / megabytes, parsedMegabytes / textMegabytes, textMegabytes,
                parsedMegabytes < 3 * megabytes ? "ok" : "MISSED");
    if (parsed.files.size() != files)
        std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    // No user or system configuration may change what is measured.
    qputenv("HOME", scratch.path().toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    AppPaths::setTemporaryOverride(scratch.path());

    std::printf("building a repository with %d changed files...\n", fileCount);
    const QString root = makeRepository(scratch);
    benchParser(benchSnapshot(root, scratch.path() + QStringLiteral("/git-output")));
    return 0;
}
