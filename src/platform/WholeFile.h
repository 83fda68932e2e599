#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrum {

// Reads a whole regular file (after following links) of at most sizeLimit bytes; on failure, or for
// anything else (a named pipe, a device, a folder, a larger file), answers nothing and sets error to a
// readable text. It is opened as RegularFile::open opens it: anything but a regular file is refused unopened.
std::optional<QByteArray> readWholeFile(const QString& path, qint64 sizeLimit, QString* error);

} // namespace kestrum
