// Times the transcript lookup of a Claude Code resume on a 1 MB and a 200 MB transcript, with the
// peak memory of a process that does nothing else, beside the reference reading (the whole file read,
// decoded and split, then parsed from its last line) on the same files. A third row is the worst
// case: 200 MB whose only "cwd" is on its first line, every later line holding \u escapes (so each
// is parsed), looked up as a resume does it, on the utility pool, while a 1 ms timer on the GUI
// thread measures the longest the GUI thread waited.
// Targets: the 200 MB lookup within 3x the 1 MB one, in under 100 MB; the GUI thread never waits
// 50 ms for the worst case.
#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/agents/ClaudeSessionLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <sys/resource.h>

using namespace kestrum;

namespace {

const QString agentId = QStringLiteral("0b6f3c1e-5a2d-4e8f-9c7b-2d4e6f8a0b1c");

// The reading the lookup had before: the whole file as text, split at line feeds, last line first.
std::optional<ClaudeSessionLocation> referenceLocation(const QString& id, const QString& root) {
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().fileName() != id + u".jsonl" || it.fileInfo().isDir())
            continue;
        ClaudeSessionLocation location{fileUrl(it.filePath()), std::nullopt};
        QFile file(it.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return location;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(file.readAll());
        if (decoder.hasError())
            return location;
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            const QJsonDocument document = QJsonDocument::fromJson(line->toUtf8());
            const QJsonValue cwd = document.object().value(u"cwd");
            if (document.isObject() && cwd.isString() && !cwd.toString().isEmpty()) {
                location.workingDirectory = fileUrl(cwd.toString(), true);
                break;
            }
        }
        return location;
    }
    return std::nullopt;
}

// A conversation's lines as Claude Code writes them: each with its folder, the last few (a summary,
// a snapshot) without one.
void writeTranscript(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk;
    qint64 written = 0;
    for (int turn = 0; written < size - 4096; ++turn) {
        const QByteArray text(400 + (turn * 137) % 1500, char('a' + turn % 26));
        chunk += "{\"parentUuid\":\"p-" + QByteArray::number(turn) + "\",\"isSidechain\":false,"
                 "\"userType\":\"external\",\"cwd\":\"/home/someone/Code/project " + QByteArray::number(turn % 3)
                 + "\",\"sessionId\":\"" + agentId.toUtf8() + "\",\"version\":\"1.0.0\",\"type\":\""
                 + (turn % 2 ? "assistant" : "user") + "\",\"message\":{\"role\":\"user\",\"content\":\"" + text
                 + "\"},\"uuid\":\"u-" + QByteArray::number(turn) + "\",\"timestamp\":\"2026-05-01T10:00:00.000Z\"}\n";
        if (chunk.size() > 1 << 20) {
            written += file.write(chunk);
            chunk.clear();
        }
    }
    chunk += "{\"type\":\"summary\",\"summary\":\"A conversation\",\"leafUuid\":\"u-1\"}\n"
             "{\"type\":\"file-history-snapshot\",\"messageId\":\"m-1\",\"snapshot\":{}}\n";
    file.write(chunk);
}

// The worst case for reading from the end: the folder only on the first line, and a \u escape on
// every later one, which may hide a "cwd" key and so has to be parsed.
void writeFarBackTranscript(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk = "{\"type\":\"user\",\"cwd\":\"/home/someone/Code/project 0\",\"sessionId\":\"" +
                       agentId.toUtf8() + "\"}\n";
    qint64 written = 0;
    for (int turn = 0; written < size - 4096; ++turn) {
        const QByteArray text(400 + (turn * 137) % 1500, char('a' + turn % 26));
        chunk += "{\"parentUuid\":\"p-" + QByteArray::number(turn) + "\",\"type\":\"" +
                 (turn % 2 ? "assistant" : "user") + "\",\"message\":{\"role\":\"user\",\"content\":\"" +
                 text + " caf\\u00e9 \\u2014 done\"},\"uuid\":\"u-" + QByteArray::number(turn) + "\"}\n";
        if (chunk.size() > 1 << 20) {
            written += file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
}

long long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The lookup as a resume runs it, on the utility pool, while the GUI thread turns its event loop with
// a 1 ms timer; answers the longest the GUI thread waited for its timer beyond its interval (ms).
double lookUpAsResumeDoes(const QString& root, std::optional<ClaudeSessionLocation>& found) {
    QEventLoop loop;
    double longest = 0;
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6 - 1);
        sinceTick.start();
    });
    utilityPool().start([&found, &loop, root] {
        std::optional<ClaudeSessionLocation> location = ClaudeSessionLocator::location(agentId, fileUrl(root, true));
        postTo(&loop, [&found, &loop, location = std::move(location)] {
            found = location;
            loop.quit();
        });
    });
    sinceTick.start();
    probe.start();
    loop.exec();
    return longest;
}

// One lookup in this process: prints the median time (ms), the peak memory before and after (kB), the
// folder found and the GUI thread's longest wait (ms; -1 where the lookup ran on the GUI thread).
int child(const QString& way, const QString& root, int rounds) {
    const long long before = peakKilobytes();
    std::vector<double> times;
    std::optional<ClaudeSessionLocation> found;
    double stall = -1;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (way == u"resume")
            stall = std::max(stall, lookUpAsResumeDoes(root, found));
        else
            found = way == u"new" ? ClaudeSessionLocator::location(agentId, fileUrl(root, true))
                                  : referenceLocation(agentId, root);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const QString folder = found && found->workingDirectory ? urlText(*found->workingDirectory) : QStringLiteral("none");
    std::printf("%f %lld %lld %s %f\n", times[times.size() / 2], before, peakKilobytes(), qPrintable(folder),
                stall);
    return 0;
}

struct Figures {
    double milliseconds = 0;
    double peakMegabytes = 0;
    double growthMegabytes = 0;
    QString folder;
    double stallMilliseconds = -1;
};

Figures measure(const QString& way, const QString& root, int rounds) {
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--child"), way, root, QString::number(rounds)});
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        qFatal("the %s lookup failed", qPrintable(way));
    const QStringList parts = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(u' ');
    if (parts.size() != 5)
        qFatal("unexpected figures from the %s lookup", qPrintable(way));
    return {parts[0].toDouble(), parts[2].toDouble() / 1024, (parts[2].toDouble() - parts[1].toDouble()) / 1024,
            parts[3], parts[4].toDouble()};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 5 && arguments[1] == u"--child")
        return child(arguments[2], arguments[3], arguments[4].toInt());

    QTemporaryDir folder;
    struct Size {
        const char* name;
        qint64 bytes;
        int newRounds, referenceRounds;
    };
    const Size sizes[] = {{"1 MB", 1'000'000, 50, 5}, {"200 MB", 200'000'000, 50, 2}};
    std::vector<Figures> lookups, references;
    bool same = true;
    for (const Size& size : sizes) {
        // A projects folder as Claude Code keeps it: a few projects, the transcript in one of them.
        const QString root = folder.filePath(QString::fromLatin1(size.name).remove(u' '));
        for (const char* project : {"-home-someone-Code-a", "-home-someone-Code-b"})
            QDir().mkpath(root + u'/' + QLatin1String(project));
        writeTranscript(root + u"/-home-someone-Code-b/" + agentId + u".jsonl", size.bytes);
        lookups.push_back(measure(QStringLiteral("new"), root, size.newRounds));
        references.push_back(measure(QStringLiteral("reference"), root, size.referenceRounds));
        same = same && lookups.back().folder == references.back().folder;
        std::printf("%-7s lookup %9.3f ms, peak %6.1f MB (+%6.1f MB) | reference reading %9.3f ms, peak %6.1f MB "
                    "(+%6.1f MB) | folder %s\n",
                    size.name, lookups.back().milliseconds, lookups.back().peakMegabytes,
                    lookups.back().growthMegabytes, references.back().milliseconds,
                    references.back().peakMegabytes, references.back().growthMegabytes,
                    qPrintable(lookups.back().folder));
    }
    // The worst case, in the same kind of projects folder.
    const QString farRoot = folder.filePath(QStringLiteral("far"));
    for (const char* project : {"-home-someone-Code-a", "-home-someone-Code-b"})
        QDir().mkpath(farRoot + u'/' + QLatin1String(project));
    writeFarBackTranscript(farRoot + u"/-home-someone-Code-b/" + agentId + u".jsonl", 200'000'000);
    const Figures onGuiThread = measure(QStringLiteral("new"), farRoot, 3);
    const Figures asResume = measure(QStringLiteral("resume"), farRoot, 3);
    same = same && onGuiThread.folder == urlText(fileUrl(QStringLiteral("/home/someone/Code/project 0"), true)) &&
           asResume.folder == onGuiThread.folder;
    std::printf("200 MB, cwd on the first line only, \\u escapes after: lookup %9.3f ms, peak %6.1f MB (+%6.1f MB) "
                "| as a resume reads it, on the utility pool: %9.3f ms, peak %6.1f MB, the GUI thread waited at "
                "most %.1f ms | folder %s\n",
                onGuiThread.milliseconds, onGuiThread.peakMegabytes, onGuiThread.growthMegabytes,
                asResume.milliseconds, asResume.peakMegabytes, asResume.stallMilliseconds,
                qPrintable(asResume.folder));

    const double ratio = lookups[1].milliseconds / lookups[0].milliseconds;
    const double referenceRatio = references[1].milliseconds / references[0].milliseconds;
    const bool fast = ratio <= 3;
    const bool small = lookups[1].peakMegabytes < 100;
    std::printf("200 MB / 1 MB time: %.2fx (target within 3x: %s; reference reading %.1fx)\n", ratio,
                fast ? "ok" : "MISSED", referenceRatio);
    std::printf("200 MB peak memory: %.1f MB (target under 100 MB: %s; reference reading %.1f MB)\n",
                lookups[1].peakMegabytes, small ? "ok" : "MISSED", references[1].peakMegabytes);
    const bool responsive = asResume.stallMilliseconds < 50;
    std::printf("Worst case: the GUI thread waited at most %.1f ms while a resume read it (target under 50 ms: %s; "
                "%.0f ms when the lookup ran on the GUI thread)\n",
                asResume.stallMilliseconds, responsive ? "ok" : "MISSED", onGuiThread.milliseconds);
    std::printf("Same folder as the reference reading: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
