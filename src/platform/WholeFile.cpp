/*
 * Reads a whole regular file into memory under a byte limit. RegularFile::open decides whether the
 * path may be read at all. The size from its status is checked first. Then the descriptor is read
 * in 64 KiB chunks until end of file, with the limit checked again on every chunk. Each failure
 * fills error with a sentence naming the path and returns nothing.
 */
#include "platform/WholeFile.h"

#include "platform/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kestrum {

namespace {

QString sizeText(qint64 bytes) {
    // Example: 1048576 reads as "1 MiB", while 1048577 reads as "1048577 bytes".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

} // namespace

std::optional<QByteArray> readWholeFile(const QString& path, qint64 sizeLimit, QString* error) {
    const RegularFile file = RegularFile::open(path);
    const auto fail = [&](const QString& text) {
        *error = QStringLiteral("Could not read ") + path + u": " + text;
        return std::nullopt;
    };
    switch (file.outcome) {
    case RegularFile::Outcome::opened:
        break;
    case RegularFile::Outcome::notRegular:
        return fail(QStringLiteral("it is not a regular file."));
    case RegularFile::Outcome::failed:
        *error =
            QStringLiteral("Could not open ") + path + u": " + QString::fromLocal8Bit(strerror(file.error));
        return std::nullopt;
    }
    const QString tooLarge = QStringLiteral("it is larger than ") + sizeText(sizeLimit) + u'.';
    if (file.status.st_size > sizeLimit)
        return fail(tooLarge);
    QByteArray data;
    data.reserve(qsizetype(file.status.st_size));
    // Read to the end rather than to the size seen: the file may grow, but never past the limit.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.descriptor.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried, not reported.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(QString::fromLocal8Bit(strerror(errno)));
        if (count == 0)
            break;
        // Checked before appending, so data never holds more than sizeLimit bytes.
        if (data.size() + count > sizeLimit)
            return fail(tooLarge);
        data.append(buffer, qsizetype(count));
    }
    return data;
}

} // namespace kestrum
