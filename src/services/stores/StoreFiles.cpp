#include "services/stores/StoreFiles.h"

#include <QFile>
#include <QFileInfo>

namespace kestrum {

Q_LOGGING_CATEGORY(lcStores, "app.kestrum.stores")

std::optional<QByteArray> readWholeFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Could not open ") + path + u": " + file.errorString();
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Could not read ") + path + u": " + file.errorString();
        return std::nullopt;
    }
    return data;
}

QString moveFileAside(const QString& path, QString* error, const QDateTime& now) {
    const QString base = path + QStringLiteral(".unreadable-") + now.toUTC().toString(u"yyyyMMdd-HHmmss");
    QString target = base;
    for (int number = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++number)
        target = base + u'-' + QString::number(number);
    QFile file(path);
    if (!file.rename(target)) {
        *error = QStringLiteral("Could not move ") + path + QStringLiteral(" aside: ") + file.errorString();
        return QString();
    }
    return target;
}

} // namespace kestrum
