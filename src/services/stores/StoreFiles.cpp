#include "services/stores/StoreFiles.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace kestrum {

Q_LOGGING_CATEGORY(lcStores, "app.kestrum.stores")

bool isOccupied(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString moveFileAside(const QString& path, QString* error, const QDateTime& now) {
    const QString base = path + QStringLiteral(".unreadable-") + now.toUTC().toString(u"yyyyMMdd-HHmmss");
    QString target = base;
    for (int number = 2; isOccupied(target); ++number)
        target = base + u'-' + QString::number(number);
    // rename(2) itself: moves a link rather than what it names, and never falls back to copying, which
    // would read a named pipe or a device.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        *error = QStringLiteral("Could not move ") + path + QStringLiteral(" aside: ") +
                 QString::fromLocal8Bit(strerror(errno));
        return QString();
    }
    return target;
}

std::optional<QString> writeStoreFile(const QString& path, const QByteArray& data) {
    QString target = path;
    const QByteArray name = QFile::encodeName(path);
    if (struct stat entry{}; ::lstat(name.constData(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        // Resolved at every save: the link or what it names may have changed since the file was read.
        const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(name.constData(), nullptr),
                                                                &::free);
        if (resolved && isRegularFile(QFile::decodeName(resolved.get()))) {
            target = QFile::decodeName(resolved.get());
        } else {
            QString error;
            const QString aside = moveFileAside(path, &error);
            if (aside.isEmpty())
                return error;
            qCWarning(lcStores) << "Moved a link that leads to no file aside to" << aside;
        }
    }
    if (const auto error = writeFileAtomically(target, data))
        return error;
    return syncFolder(QFileInfo(target).absolutePath());
}

} // namespace kestrum
