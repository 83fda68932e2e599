#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace kestrum {

// Writes a whole file so that readers see either the old or the new content: a temporary
// file in the same folder, its mode set, flushed to disk, then renamed over the target.
// Creates the folder first. Answers an error text on failure, leaving any old file intact.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& data,
                                           QFileDevice::Permissions permissions
                                           = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

} // namespace kestrum
