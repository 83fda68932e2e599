#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrum {

// Writes a whole file so that readers see either the old or the new content: a temporary
// file in the same folder, its mode set, flushed to disk, then renamed over the target. The
// temporary has no name while it is written where the file system allows, so that a crash leaves
// none behind. Creates the folder first. Answers an error text on failure, leaving any old file
// intact. A symbolic link at path is replaced, not followed.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& data,
                                           QFileDevice::Permissions permissions
                                           = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

// Removes the temporaries that writeFileAtomically leaves beside `path` when the process ends in the
// middle of a write (".<name>.XXXXXX"). Only for the owner of the file, when no write of its own runs.
// Answers the names removed.
QStringList removeAbandonedTemporaries(const QString& path);

// Flushes a folder's entries to disk, so that a file just renamed into it or removed from it stays
// so after a power loss. Answers an error text on failure.
std::optional<QString> syncFolder(const QString& folder);

} // namespace kestrum
