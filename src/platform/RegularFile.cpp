/*
 * RegularFile::open looks at the path with stat or lstat and opens it non-blocking only when it is
 * a regular file, or when it is missing and may be created. It then checks the opened descriptor
 * again with fstat. isRegularFile applies the same first look without opening anything.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>

namespace kestrum {

namespace {

bool look(const QByteArray& path, bool followLinks, struct stat* status) {
    return (followLinks ? ::stat(path.constData(), status) : ::lstat(path.constData(), status)) == 0;
}

} // namespace

RegularFile RegularFile::open(const QString& path, RegularFileOptions options) {
    RegularFile file;
    const QByteArray name = QFile::encodeName(path);
    const bool present = look(name, options.followLinks, &file.status);
    if (present && !S_ISREG(file.status.st_mode)) {
        file.outcome = Outcome::notRegular;
        return file;
    }
    // A missing file goes on to the open only with a createMode; any other failed lookup keeps its
    // errno.
    if (!present && (errno != ENOENT || !options.createMode)) {
        file.error = errno;
        return file;
    }

    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!options.followLinks)
        flags |= O_NOFOLLOW;
    if (options.createMode)
        flags |= O_CREAT;
    int fd;
    do
        fd = ::open(name.constData(), flags, options.createMode.value_or(0));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int openError = errno;
        // Something else may have taken the place since it was looked at: a folder or a link fails the open.
        if (look(name, options.followLinks, &file.status) && !S_ISREG(file.status.st_mode)) {
            file.outcome = Outcome::notRegular;
            return file;
        }
        file.error = openError;
        return file;
    }
    file.descriptor.reset(fd);
    if (::fstat(fd, &file.status) != 0) {
        file.error = errno;
        file.descriptor.reset();
        return file;
    }
    if (!S_ISREG(file.status.st_mode)) {
        // The descriptor is closed before answering, so only an opened result holds one.
        file.descriptor.reset();
        file.outcome = Outcome::notRegular;
        return file;
    }
    file.outcome = Outcome::opened;
    return file;
}

bool isRegularFile(const QString& path, bool followLinks) {
    struct stat status {};
    return look(QFile::encodeName(path), followLinks, &status) && S_ISREG(status.st_mode);
}

} // namespace kestrum
