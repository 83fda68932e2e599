#include "platform/AtomicFile.h"

#include "platform/FileDescriptor.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum {

namespace {

QString systemError(const QString& what, const QString& path)
{
    return what + u' ' + path + u": " + QString::fromLocal8Bit(std::strerror(errno));
}

mode_t toMode(QFileDevice::Permissions p)
{
    mode_t mode = 0;
    if (p & QFileDevice::ReadOwner) mode |= S_IRUSR;
    if (p & QFileDevice::WriteOwner) mode |= S_IWUSR;
    if (p & QFileDevice::ExeOwner) mode |= S_IXUSR;
    if (p & QFileDevice::ReadGroup) mode |= S_IRGRP;
    if (p & QFileDevice::WriteGroup) mode |= S_IWGRP;
    if (p & QFileDevice::ExeGroup) mode |= S_IXGRP;
    if (p & QFileDevice::ReadOther) mode |= S_IROTH;
    if (p & QFileDevice::WriteOther) mode |= S_IWOTH;
    if (p & QFileDevice::ExeOther) mode |= S_IXOTH;
    return mode;
}

// ".<name>.<unique>" beside the file, the form removeAbandonedTemporaries knows.
QByteArray temporaryName(const QString& folder, const QString& fileName, const QByteArray& unique) {
    return QFile::encodeName(folder + u"/." + fileName + u'.') + unique;
}

// Writes the whole content with its final mode and flushes it to disk.
std::optional<QString> fill(FileDescriptor& file, const QByteArray& data, mode_t mode, const QString& path) {
    if (fchmod(file.get(), mode) != 0)
        return systemError(QStringLiteral("Could not set the mode of"), path);
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(file.get(), data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError(QStringLiteral("Could not write"), path);
        }
        written += n;
    }
    if (fsync(file.get()) != 0)
        return systemError(QStringLiteral("Could not flush"), path);
    return std::nullopt;
}

// Links a file made without a name into its folder under a fresh temporary name; answers the name, or
// nothing when it cannot be linked (no /proc, say).
QByteArray giveName(int fd, const QString& folder, const QString& fileName) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray open = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray unique(6, Qt::Uninitialized);
        for (char& letter : unique)
            letter = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        const QByteArray name = temporaryName(folder, fileName, unique);
        if (::linkat(AT_FDCWD, open.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno != EEXIST)
            return QByteArray();
    }
    return QByteArray();
}

// Closes the written temporary (where some file systems report a failed write) and renames it over the
// target; on failure the temporary goes.
std::optional<QString> replace(FileDescriptor& file, const QByteArray& temporary, const QByteArray& target,
                               const QString& path) {
    std::optional<QString> error;
    if (!file.close())
        error = systemError(QStringLiteral("Could not write"), path);
    else if (::rename(temporary.constData(), target.constData()) != 0)
        error = systemError(QStringLiteral("Could not replace"), path);
    if (error)
        ::unlink(temporary.constData());
    return error;
}

} // namespace

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& data,
                                           QFileDevice::Permissions permissions) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Could not create folder ") + folder;
    const QByteArray target = QFile::encodeName(path);
    const mode_t mode = toMode(permissions);

    // Without a name until it is whole, where the file system allows: a write that a crash cuts short
    // then leaves nothing behind, also in a folder whose other files are none of ours to clear up.
    FileDescriptor nameless(
        ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (nameless.isOpen()) {
        if (const auto error = fill(nameless, data, mode, path))
            return error;
        const QByteArray name = giveName(nameless.get(), folder, info.fileName());
        if (!name.isEmpty())
            return replace(nameless, name, target, path);
    }

    QByteArray templ = temporaryName(folder, info.fileName(), "XXXXXX");
    FileDescriptor file(mkstemp(templ.data()));
    if (!file.isOpen())
        return systemError(QStringLiteral("Could not create a temporary file beside"), path);
    if (const auto error = fill(file, data, mode, path)) {
        ::unlink(templ.constData());
        return error;
    }
    return replace(file, templ, target, path);
}

QStringList removeAbandonedTemporaries(const QString& path) {
    const QFileInfo info(path);
    const QString prefix = u'.' + info.fileName() + u'.';
    // mkstemp's six characters.
    constexpr qsizetype uniquePart = 6;
    QStringList removed;
    const QFileInfoList entries =
        QDir(info.absolutePath())
            .entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().size() == prefix.size() + uniquePart && QFile::remove(entry.filePath()))
            removed.append(entry.fileName());
    }
    return removed;
}

std::optional<QString> syncFolder(const QString& folder) {
    const FileDescriptor fd(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen())
        return systemError(QStringLiteral("Could not open"), folder);
    if (fsync(fd.get()) != 0)
        return systemError(QStringLiteral("Could not flush"), folder);
    return std::nullopt;
}

} // namespace kestrum
