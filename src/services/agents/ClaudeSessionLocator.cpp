#include "services/agents/ClaudeSessionLocator.h"

#include "platform/FileUrl.h"
#include "platform/LinesFromEnd.h"
#include "platform/RegularFile.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrum {

std::optional<ClaudeSessionLocation> ClaudeSessionLocator::location(const QString& sessionId,
                                                                    const QUrl& projectsRootUrl)
{
    if (sessionId.isEmpty())
        return std::nullopt;
    const QString target = sessionId + u".jsonl";
    // Without QDir::Hidden and QDir::AllDirs the iterator neither lists nor enters hidden entries,
    // and without FollowSymlinks it does not enter linked folders.
    QDirIterator it(urlPath(projectsRootUrl), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Only a regular file (also through a link) is a transcript: a folder, a named pipe or a
        // device of that name is passed over unopened.
        if (info.fileName() != target || !isRegularFile(info.filePath()))
            continue;
        const QString path = info.filePath();
        return ClaudeSessionLocation{fileUrl(path), workingDirectory(path)};
    }
    return std::nullopt;
}

std::optional<QUrl> ClaudeSessionLocator::workingDirectory(const QString& transcriptPath)
{
    // Read from the end, a line at a time: a transcript grows with its conversation (hundreds of
    // megabytes), and the answer is nearly always in its last lines.
    std::optional<QUrl> answer;
    readLinesFromEnd(transcriptPath, [&answer](QByteArrayView line) {
        answer = workingDirectoryIn(line);
        return answer.has_value();
    });
    return answer;
}

std::optional<QUrl> ClaudeSessionLocator::workingDirectoryIn(QByteArrayView line)
{
    // A "cwd" key is written out or with a \u escape; any other line is not worth parsing.
    if (!line.contains("cwd") && !line.contains("\\u"))
        return std::nullopt;
    if (!line.isValidUtf8())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue cwd = document.object().value(u"cwd");
    if (cwd.isString() && !cwd.toString().isEmpty())
        return fileUrl(cwd.toString(), true);
    return std::nullopt;
}

} // namespace kestrum
