/*
 * Creates chains of folders with an exact mode, and makes or checks a folder private to the
 * effective user. Both use raw system calls on the path encoded by QFile::encodeName and report
 * errno as text through strerror. preparePrivateFolder opens the folder without following links,
 * then checks its owner and mode on that open descriptor.
 */
#include "platform/PrivateFolder.h"

#include "platform/FileDescriptor.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrum {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::optional<QString> createFolders(const QString& path, mode_t mode) {
    // A relative path is made absolute against the current folder, so every prefix below starts at
    // the root.
    const QString cleaned = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // Searching from index 1 skips the root's slash; for example, "/a/b" makes "/a" and then
    // "/a/b".
    qsizetype from = 1;
    while (true) {
        const qsizetype slash = cleaned.indexOf(u'/', from);
        const QString prefix = slash < 0 ? cleaned : cleaned.first(slash);
        const QByteArray encoded = QFile::encodeName(prefix);
        if (::mkdir(encoded.constData(), mode) == 0) {
            // The umask may have taken bits away, owner bits included.
            if (::chmod(encoded.constData(), mode) != 0)
                return u"Could not set the mode of folder " + prefix + u": " + errnoText(errno);
        } else if (errno != EEXIST) {
            return u"Could not create folder " + prefix + u": " + errnoText(errno);
        } else if (struct stat info{}; ::stat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return u"Could not create folder " + prefix + u": a file is in the way";
        }
        if (slash < 0)
            return std::nullopt;
        from = slash + 1;
    }
}

std::optional<PrivateFolderError> preparePrivateFolder(const QString& path) {
    using Kind = PrivateFolderError::Kind;
    const QByteArray encoded = QFile::encodeName(path);
    // Only the last component is made here; a missing parent fails with its errno.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return PrivateFolderError{Kind::Failed,
                                  u"Could not create folder " + path + u": " + errnoText(errno)};

    const FileDescriptor fd(::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) {
        const int openError = errno;
        struct stat entry {};
        // lstat after the failed open tells a link refused by O_NOFOLLOW apart from other
        // failures.
        if (::lstat(encoded.constData(), &entry) == 0 && S_ISLNK(entry.st_mode))
            return PrivateFolderError{Kind::SymbolicLink, QStringLiteral("it is a symbolic link.")};
        if (openError == ENOTDIR)
            return PrivateFolderError{Kind::NotAFolder, QStringLiteral("it is not a folder.")};
        return PrivateFolderError{Kind::Failed,
                                  u"Could not open folder " + path + u": " + errnoText(openError)};
    }
    // Checked on the open folder, so that nothing can be swapped in between.
    struct stat info {};
    std::optional<PrivateFolderError> error;
    if (::fstat(fd.get(), &info) != 0)
        error = {Kind::Failed, u"Could not inspect folder " + path + u": " + errnoText(errno)};
    else if (info.st_uid != ::geteuid())
        error = {Kind::OtherOwner, QStringLiteral("it belongs to another user.")};
    else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
        error = {Kind::Failed, u"Could not restrict folder " + path + u": " + errnoText(errno)};
    return error;
}

} // namespace kestrum
