#include "services/stores/StoreFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

} // namespace kestrum
