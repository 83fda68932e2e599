#pragma once

// A repository in which every line of every tracked file changed since the last commit, so that
// `git diff HEAD` is as large as asked: the git snapshot and Changes tab benchmarks read it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace kestrum::benchdiff {

inline QByteArray runSetupGit(const QString& folder, const QStringList& arguments) {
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

inline void writeFiles(const QString& root, int fileCount, int linesPerFile, char variant) {
    for (int file = 0; file < fileCount; ++file) {
        const QString folder = root + QStringLiteral("/module%1").arg(file / 100, 2, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        QFile out(folder + QStringLiteral("/source%1.txt").arg(file, 4, 10, QLatin1Char('0')));
        if (!out.open(QIODevice::WriteOnly))
            std::exit(1);
        QByteArray content;
        for (int line = 0; line < linesPerFile; ++line)
            content += QByteArray("value_") + variant + ' ' + QByteArray::number(line) + " = compute(file " +
                       QByteArray::number(file) + ", weight 0.75, flags);\n";
        out.write(content);
    }
}

// The repository at `root`: fileCount files of linesPerFile lines, committed, then all rewritten.
inline QString makeRepository(const QString& root, int fileCount, int linesPerFile) {
    QDir().mkpath(root);
    runSetupGit(root,
                {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    writeFiles(root, fileCount, linesPerFile, 'a');
    runSetupGit(root, {QStringLiteral("add"), QStringLiteral(".")});
    runSetupGit(root, {QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
                       QStringLiteral("user.email=bench@example.invalid"), QStringLiteral("commit"),
                       QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base")});
    writeFiles(root, fileCount, linesPerFile, 'b');
    return root;
}

} // namespace kestrum::benchdiff
