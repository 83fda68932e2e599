// Builds a repository with 5,000 changed files (a diff of about 30 MB) and prints how fast the
// diff parser reads it and how much memory the parsed diff takes.
#include "services/DiffSummaryParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kestrum;

namespace {

constexpr int fileCount = 5000;
constexpr int linesPerFile = 54;
constexpr int rounds = 5;

QByteArray runSetupGit(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "git %s failed: %s\n", qPrintable(arguments.join(u' ')),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    return process.readAllStandardOutput();
}

void writeFiles(const QString& root, char variant)
{
    for (int file = 0; file < fileCount; ++file) {
        const QString folder = root + QStringLiteral("/module%1").arg(file / 100, 2, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        QFile out(folder + QStringLiteral("/source%1.txt").arg(file, 4, 10, QLatin1Char('0')));
        if (!out.open(QIODevice::WriteOnly))
            std::exit(1);
        QByteArray content;
        for (int line = 0; line < linesPerFile; ++line)
            content += QByteArray("value_") + variant + ' ' + QByteArray::number(line) +
                       " = compute(file " + QByteArray::number(file) + ", weight 0.75, flags);\n";
        out.write(content);
    }
}

// The repository: every line of every tracked file changed since the last commit.
QString makeRepository(const QTemporaryDir& scratch)
{
    const QString root = scratch.path() + QStringLiteral("/repo");
    QDir().mkpath(root);
    runSetupGit(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    writeFiles(root, 'a');
    runSetupGit(root, {QStringLiteral("add"), QStringLiteral(".")});
    runSetupGit(root, {QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
                       QStringLiteral("user.email=bench@example.invalid"), QStringLiteral("commit"),
                       QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base")});
    writeFiles(root, 'b');
    return root;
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

    std::printf("building a repository with %d changed files...\n", fileCount);
    const QString root = makeRepository(scratch);
    const QString diff = QString::fromUtf8(runSetupGit(
        root, {QStringLiteral("diff"), QStringLiteral("--no-ext-diff"), QStringLiteral("--unified=3"),
               QStringLiteral("HEAD")}));
    benchParser(diff);
    return 0;
}
