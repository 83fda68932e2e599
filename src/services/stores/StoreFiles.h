#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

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

} // namespace kestrum
