#include "services/agents/ClaudeSessionLocator.h"

#include "platform/FileUrl.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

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
        if (info.fileName() != target || info.isDir())
            continue;
        const QString path = info.filePath();
        return ClaudeSessionLocation{fileUrl(path), workingDirectory(path)};
    }
    return std::nullopt;
}

std::optional<QUrl> ClaudeSessionLocator::workingDirectory(const QString& transcriptPath)
{
    QFile file(transcriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError() || file.error() != QFileDevice::NoError)
        return std::nullopt;

    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QJsonDocument document = QJsonDocument::fromJson(line->toUtf8());
        if (!document.isObject())
            continue;
        const QJsonValue cwd = document.object().value(u"cwd");
        if (cwd.isString() && !cwd.toString().isEmpty())
            return fileUrl(cwd.toString(), true);
    }
    return std::nullopt;
}

} // namespace kestrum
