/*
 * Walks a regular file from its end in fixed-size blocks, finding line feeds with memrchr and
 * handing each line between them to the visitor. lineEnd carries the end of the pending line
 * across blocks. A line lying wholly inside the current block is viewed in place. A line that
 * starts here but runs past blockEnd is read again from the file into a separate buffer. The text
 * before the first line feed is handed over last.
 */
#include "platform/LinesFromEnd.h"

#include "platform/RegularFile.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kestrum {

namespace {

// Exactly count bytes at offset; a file cut shorter meanwhile is a failure.
bool readAt(int fd, char* into, qint64 count, qint64 offset) {
    while (count > 0) {
        // pread leaves the file offset alone; a read of zero bytes means the file ended early.
        const ssize_t got = ::pread(fd, into, size_t(count), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        count -= got;
        offset += got;
    }
    return true;
}

} // namespace

bool readLinesFromEnd(const QString& path, const std::function<bool(QByteArrayView line)>& visit,
                      LinesFromEndLimits limits) {
    const RegularFile file = RegularFile::open(path);
    if (file.outcome != RegularFile::Outcome::opened)
        return false;
    const FileDescriptor& fd = file.descriptor;
    const struct stat& opened = file.status;

    const qint64 blockSize = std::max<qint64>(limits.blockSize, 1);
    QByteArray block(qsizetype(std::min<qint64>(blockSize, opened.st_size)), Qt::Uninitialized);
    QByteArray straddling;
    qint64 blockStart = opened.st_size;
    qint64 blockEnd = opened.st_size;
    bool failed = false;
    // Hands over [from, to); a line reaching past the block in memory is read again whole.
    const auto hand = [&](qint64 from, qint64 to) {
        const qint64 length = to - from;
        // Empty lines and lines over the limit are skipped by answering false, so the walk goes
        // on.
        if (length == 0 || length > limits.longestLine)
            return false;
        if (to <= blockEnd)
            return visit(QByteArrayView(block.constData() + (from - blockStart), length));
        straddling.resize(qsizetype(length));
        if (!readAt(fd.get(), straddling.data(), length, from)) {
            failed = true;
            // A failed reread stops the walk, and the caller then answers false through failed.
            return true;
        }
        return visit(QByteArrayView(straddling));
    };

    qint64 lineEnd = opened.st_size;
    while (blockStart > 0) {
        blockEnd = blockStart;
        blockStart = std::max<qint64>(0, blockEnd - blockSize);
        // The block buffer was sized once to the first read, which is the longest, so later reads
        // always fit.
        if (!readAt(fd.get(), block.data(), blockEnd - blockStart, blockStart))
            return false;
        qint64 searchEnd = blockEnd;
        while (const void* found = ::memrchr(block.constData(), '\n', size_t(searchEnd - blockStart))) {
            const qint64 feed = blockStart + (static_cast<const char*>(found) - block.constData());
            if (hand(feed + 1, lineEnd))
                return !failed;
            lineEnd = feed;
            searchEnd = feed;
        }
    }
    hand(0, lineEnd);
    return !failed;
}

} // namespace kestrum
