#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>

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

} // namespace

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& data,
                                           QFileDevice::Permissions permissions)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Could not create folder ") + folder;

    QByteArray templ = QFile::encodeName(folder + u"/." + info.fileName() + u".XXXXXX");
    const int fd = mkstemp(templ.data());
    if (fd < 0)
        return systemError(QStringLiteral("Could not create a temporary file beside"), path);
    auto fail = [&](const QString& what) {
        const QString error = systemError(what, path);
        ::close(fd);
        ::unlink(templ.constData());
        return error;
    };

    if (fchmod(fd, toMode(permissions)) != 0)
        return fail(QStringLiteral("Could not set the mode of"));
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("Could not write"));
        }
        written += n;
    }
    if (fsync(fd) != 0)
        return fail(QStringLiteral("Could not flush"));
    if (::close(fd) != 0) {
        const QString error = systemError(QStringLiteral("Could not write"), path);
        ::unlink(templ.constData());
        return error;
    }
    if (::rename(templ.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString error = systemError(QStringLiteral("Could not replace"), path);
        ::unlink(templ.constData());
        return error;
    }
    return std::nullopt;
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
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemError(QStringLiteral("Could not open"), folder);
    const bool synced = fsync(fd) == 0;
    const QString error = synced ? QString() : systemError(QStringLiteral("Could not flush"), folder);
    ::close(fd);
    return synced ? std::nullopt : std::optional<QString>(error);
}

} // namespace kestrum
