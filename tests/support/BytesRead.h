#pragma once

#include <QByteArray>
#include <QFile>

namespace kestrum::test {

// What this process has read so far with read(2) and its kin, from files and pipes alike ("rchar" of
// /proc/self/io): the difference across a call shows how much of a file it read.
inline qint64 bytesReadByThisProcess() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace kestrum::test
