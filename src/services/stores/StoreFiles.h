#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

#include <optional>

namespace kestrum {

// "app.kestrum.stores": what the state and settings stores do to files on their own.
Q_DECLARE_LOGGING_CATEGORY(lcStores)

// Reads a whole regular file (after following links) of at most sizeLimit bytes; on failure, or for
// anything else (a named pipe, a device, a folder, a larger file), answers nothing and sets error to a
// readable text. Opening never blocks, whatever the path names.
std::optional<QByteArray> readWholeFile(const QString& path, qint64 sizeLimit, QString* error);

// Whether anything is at the path, a link that leads nowhere (or round in a loop) included.
bool isOccupied(const QString& path);

// Renames a file to "<path>.unreadable-YYYYMMDD-HHMMSS" (UTC; "-2", "-3"... when that name is
// taken) so that a file this version cannot use is kept, never overwritten or deleted.
// Answers the new path, or an empty text with error set.
QString moveFileAside(const QString& path, QString* error,
                      const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace kestrum
