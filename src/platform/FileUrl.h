#pragma once

#include <QString>
#include <QUrl>

namespace kestrum {

// A file URL for an absolute path; a folder's URL ends with "/".
QUrl fileUrl(const QString& path, bool isDirectory = false);

// The URL's absolute text ("file:///a%20b/"), the form in which records compare and are stored.
QString urlText(const QUrl& url);

// Parses stored URL text; an empty or relative text gives an invalid URL.
QUrl urlFromText(const QString& text);

// The local path of a file URL, without a trailing "/" except for the root.
QString urlPath(const QUrl& url);

// Resolves symbolic links, then cleans "." and ".." — also for paths that do not exist,
// by resolving the longest existing prefix and appending the rest.
QString normalizedPath(const QString& path);

// normalizedPath applied to a file URL, keeping whether it named a folder.
QUrl normalizedFileUrl(const QUrl& url);

} // namespace kestrum
