#include "services/stores/AppStateStore.h"

#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "platform/WholeFile.h"
#include "services/stores/StoreFiles.h"

#include <QFile>
#include <QFileInfo>

namespace kestrum {

AppStateStoreError AppStateStoreError::unsupportedSchemaVersion(qint64 version) {
    return AppStateStoreError(Kind::unsupportedSchemaVersion, version,
                              QStringLiteral("Kestrum state uses unsupported schema version ") +
                                  QString::number(version) + u'.');
}

AppStateStoreError AppStateStoreError::fileSystem(const QString& description) {
    return AppStateStoreError(Kind::fileSystem, 0, description);
}

AppStateStoreError AppStateStoreError::format(const QString& description) {
    return AppStateStoreError(Kind::format, 0, description);
}

AppStateStore::AppStateStore(QUrl fileUrl) : m_fileUrl(std::move(fileUrl)) {}

AppStateStore AppStateStore::applicationSupport() {
    return AppStateStore(kestrum::fileUrl(AppPaths::applicationSupport() + QStringLiteral("/state.json")));
}

QString AppStateStore::path() const {
    return m_fileUrl.toLocalFile();
}

void AppStateStore::save(const AppStateDocument& document) {
    const QByteArray data = encode(document);
    const QString file = path();
    if (m_lastLoadFailed) {
        // The file on disk holds data this process could not read; keep it rather than overwrite it.
        if (isOccupied(file)) {
            QString error;
            const QString aside = moveFileAside(file, &error);
            if (aside.isEmpty())
                throw AppStateStoreError::fileSystem(error);
            qCWarning(lcStores) << "Moved the unreadable state file aside to" << aside;
        }
        m_lastLoadFailed = false;
    }
    if (const auto error = writeStoreFile(file, data))
        throw AppStateStoreError::fileSystem(*error);
}

std::optional<AppStateDocument> AppStateStore::load() {
    const QString file = path();
    m_lastLoadFailed = false;
    if (!isOccupied(file))
        return std::nullopt;
    try {
        QString error;
        const std::optional<QByteArray> data = readWholeFile(file, sizeLimit, &error);
        if (!data)
            throw AppStateStoreError::fileSystem(error);
        AppStateDocument document = decode(*data);
        if (document.schemaVersion != AppStateDocument::currentSchemaVersion)
            throw AppStateStoreError::unsupportedSchemaVersion(document.schemaVersion);
        return document;
    } catch (const AppStateStoreError&) {
        m_lastLoadFailed = true;
        throw;
    }
}

QString AppStateStore::reset() {
    const QString file = path();
    if (!isOccupied(file))
        return QString();
    QString error;
    const QString aside = moveFileAside(file, &error);
    if (aside.isEmpty())
        throw AppStateStoreError::fileSystem(error);
    qCWarning(lcStores) << "Moved the state file aside to" << aside;
    m_lastLoadFailed = false;
    return aside;
}

} // namespace kestrum
