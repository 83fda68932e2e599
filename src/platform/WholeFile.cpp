#include "platform/WholeFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum {

namespace {

QString sizeText(qint64 bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

} // namespace

std::optional<QByteArray> readWholeFile(const QString& path, qint64 sizeLimit, QString* error) {
    // O_NONBLOCK: opening a named pipe with no writer would wait for one for good.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = QStringLiteral("Could not open ") + path + u": " + QString::fromLocal8Bit(strerror(errno));
        return std::nullopt;
    }
    const auto fail = [&](const QString& text) {
        ::close(fd);
        *error = QStringLiteral("Could not read ") + path + u": " + text;
        return std::nullopt;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return fail(QStringLiteral("it is not a regular file."));
    const QString tooLarge = QStringLiteral("it is larger than ") + sizeText(sizeLimit) + u'.';
    if (info.st_size > sizeLimit)
        return fail(tooLarge);
    QByteArray data;
    data.reserve(qsizetype(info.st_size));
    // Read to the end rather than to the size seen: the file may grow, but never past the limit.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(QString::fromLocal8Bit(strerror(errno)));
        if (count == 0)
            break;
        if (data.size() + count > sizeLimit)
            return fail(tooLarge);
        data.append(buffer, qsizetype(count));
    }
    ::close(fd);
    return data;
}

} // namespace kestrum
