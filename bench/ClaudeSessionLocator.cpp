// Times the transcript lookup of a Claude Code resume (on the GUI thread) on a 1 MB and a 200 MB
// transcript, with the peak memory of a process that does nothing else, beside the reference reading
// (the whole file read, decoded and split, then parsed from its last line) on the same files.
// Targets: the 200 MB lookup within 3x the 1 MB one, in under 100 MB.
#include "platform/FileUrl.h"
#include "services/agents/ClaudeSessionLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>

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

long long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One lookup in this process: prints the median time (ms), the peak memory before and after (kB) and
// the folder found.
int child(const QString& way, const QString& root, int rounds) {
    const long long before = peakKilobytes();
    std::vector<double> times;
    std::optional<ClaudeSessionLocation> found;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        found = way == u"new" ? ClaudeSessionLocator::location(agentId, fileUrl(root, true))
                              : referenceLocation(agentId, root);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const QString folder = found && found->workingDirectory ? urlText(*found->workingDirectory) : QStringLiteral("none");
    std::printf("%f %lld %lld %s\n", times[times.size() / 2], before, peakKilobytes(), qPrintable(folder));
    return 0;
}

struct Figures {
    double milliseconds = 0;
    double peakMegabytes = 0;
    double growthMegabytes = 0;
    QString folder;
};

Figures measure(const QString& way, const QString& root, int rounds) {
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--child"), way, root, QString::number(rounds)});
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        qFatal("the %s lookup failed", qPrintable(way));
    const QStringList parts = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(u' ');
    if (parts.size() != 4)
        qFatal("unexpected figures from the %s lookup", qPrintable(way));
    return {parts[0].toDouble(), parts[2].toDouble() / 1024, (parts[2].toDouble() - parts[1].toDouble()) / 1024,
            parts[3]};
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
    const double ratio = lookups[1].milliseconds / lookups[0].milliseconds;
    const double referenceRatio = references[1].milliseconds / references[0].milliseconds;
    const bool fast = ratio <= 3;
    const bool small = lookups[1].peakMegabytes < 100;
    std::printf("200 MB / 1 MB time: %.2fx (target within 3x: %s; reference reading %.1fx)\n", ratio,
                fast ? "ok" : "MISSED", referenceRatio);
    std::printf("200 MB peak memory: %.1f MB (target under 100 MB: %s; reference reading %.1f MB)\n",
                lookups[1].peakMegabytes, small ? "ok" : "MISSED", references[1].peakMegabytes);
    std::printf("Same folder as the reference reading: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
