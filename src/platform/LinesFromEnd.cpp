#include "platform/LinesFromEnd.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Exactly count bytes at offset; a file cut shorter meanwhile is a failure.
bool readAt(int fd, char* into, qint64 count, qint64 offset) {
    while (count > 0) {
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
    // Looked at before it is opened: opening a device can do something, and a named pipe is no file.
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    if (::stat(name.constData(), &seen) != 0 || !S_ISREG(seen.st_mode))
        return false;
    // O_NONBLOCK: whatever was put there since, opening it does not wait.
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return false;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev
        || opened.st_ino != seen.st_ino)
        return false;

    const qint64 blockSize = std::max<qint64>(limits.blockSize, 1);
    QByteArray block(qsizetype(std::min<qint64>(blockSize, opened.st_size)), Qt::Uninitialized);
    QByteArray straddling;
    qint64 blockStart = opened.st_size;
    qint64 blockEnd = opened.st_size;
    bool failed = false;
    // Hands over [from, to); a line reaching past the block in memory is read again whole.
    const auto hand = [&](qint64 from, qint64 to) {
        const qint64 length = to - from;
        if (length == 0 || length > limits.longestLine)
            return false;
        if (to <= blockEnd)
            return visit(QByteArrayView(block.constData() + (from - blockStart), length));
        straddling.resize(qsizetype(length));
        if (!readAt(fd.get(), straddling.data(), length, from)) {
            failed = true;
            return true;
        }
        return visit(QByteArrayView(straddling));
    };

    qint64 lineEnd = opened.st_size;
    while (blockStart > 0) {
        blockEnd = blockStart;
        blockStart = std::max<qint64>(0, blockEnd - blockSize);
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
