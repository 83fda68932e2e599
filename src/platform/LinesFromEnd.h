#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace kestrum {

struct LinesFromEndLimits {
    qsizetype blockSize = 64 * 1024;
    // A longer line is passed over unread, so memory never grows with the file.
    qsizetype longestLine = 16 * 1024 * 1024;
};

// Hands the non-empty lines of a regular file (links followed) to visit, the last first, without their
// line feeds, until visit answers true. The file is read backwards in blocks, so time and memory follow
// how far back the answer lies, not the file's size; a line is valid only during its call. Anything but
// a regular file is refused before it is opened, and opening never blocks. Answers false when the file
// was refused or could not be read (the lines handed over by then stand).
bool readLinesFromEnd(const QString& path, const std::function<bool(QByteArrayView line)>& visit,
                      LinesFromEndLimits limits = {});

} // namespace kestrum
