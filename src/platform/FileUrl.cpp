/*
 * Converts between absolute paths, file URLs and their stored text, marking folders with a
 * trailing slash that urlPath removes again. normalizedPath resolves links through
 * canonicalFilePath. For a path that does not exist yet, it resolves the deepest existing ancestor
 * and appends the remaining names again.
 */
#include "platform/FileUrl.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace kestrum {

QUrl fileUrl(const QString& path, bool isDirectory)
{
    QString cleaned = QDir::cleanPath(path);
    if (isDirectory && !cleaned.endsWith(u'/'))
        cleaned += u'/';
    return QUrl::fromLocalFile(cleaned);
}

QString urlText(const QUrl& url)
{
    return QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded));
}

QUrl urlFromText(const QString& text)
{
    QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return {};
    return url;
}

QString urlPath(const QUrl& url)
{
    QString path = url.toLocalFile();
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString normalizedPath(const QString& path)
{
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned.isEmpty())
        return cleaned;
    const QString canonical = QFileInfo(cleaned).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;

    // Walk up until a prefix exists, resolve it, then append the missing rest.
    QStringList rest;
    QString prefix = cleaned;
    while (true) {
        const qsizetype slash = prefix.lastIndexOf(u'/');
        // A relative path with no existing prefix comes back only cleaned.
        if (slash < 0)
            return cleaned;
        rest.prepend(prefix.mid(slash + 1));
        // For example, with "/a/b/c" where only "/a" exists: "c" and then "b" go into rest, "/a"
        // resolves to, say, "/x", and the answer is "/x/b/c".
        prefix = slash == 0 ? QStringLiteral("/") : prefix.left(slash);
        const QString resolved = QFileInfo(prefix).canonicalFilePath();
        if (!resolved.isEmpty())
            return QDir::cleanPath(resolved + u'/' + rest.join(u'/'));
        if (prefix == u"/")
            return cleaned;
    }
}

QUrl normalizedFileUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return url;
    // The folder mark is read before conversion, because normalizedPath drops any trailing slash
    // and fileUrl adds it back.
    const bool isDirectory = url.path().endsWith(u'/');
    return fileUrl(normalizedPath(url.toLocalFile()), isDirectory);
}

} // namespace kestrum
