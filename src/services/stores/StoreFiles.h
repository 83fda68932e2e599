#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

#include <optional>

namespace kestrum {

// "app.kestrum.stores": what the state and settings stores do to files on their own.
Q_DECLARE_LOGGING_CATEGORY(lcStores)

// Whether anything is at the path, a link that leads nowhere (or round in a loop) included.
bool isOccupied(const QString& path);

// Renames a file to "<path>.unreadable-YYYYMMDD-HHMMSS" (UTC; "-2", "-3"... when that name is
// taken) so that a file this version cannot use is kept, never overwritten or deleted.
// Answers the new path, or an empty text with error set.
QString moveFileAside(const QString& path, QString* error,
                      const QDateTime& now = QDateTime::currentDateTimeUtc());

// Replaces a store's file atomically with data (mode 0600), the folder flushed too. When the path is a
// symbolic link, or a chain of them, to a regular file, that file is replaced in its own folder and the
// link stays; a link that leads nowhere, round in a loop or to anything else is moved aside first, as an
// unreadable file is, and a regular file takes its place. Answers an error text on failure, the old file
// and any link left as they were.
std::optional<QString> writeStoreFile(const QString& path, const QByteArray& data);

} // namespace kestrum
