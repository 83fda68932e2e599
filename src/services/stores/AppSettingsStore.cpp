/*
 * Loads and saves the application settings document on disk. The store derives a YAML path and a
 * JSON path from one URL. load prefers the YAML file, falls back to the JSON one, and records the
 * path of any file that fails, so that the next save moves it aside before writing. save always
 * writes YAML and then deletes the JSON file, while reset moves both files aside; fractions are
 * written with locale-independent digits by AppSettingsYamlFormatter.
 */
#include "services/stores/AppSettingsStore.h"

#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "platform/WholeFile.h"
#include "services/stores/StoreFiles.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>

namespace kestrum {

namespace {

// The path with its last extension replaced ("settings.yaml" -> "settings.json").
QString withExtension(const QString& path, QStringView extension) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot counts only after the last slash and not as the name's first character:
    // "/a/settings.yaml" gives "/a/settings", while "/a.b/settings" and "/a/.config" keep the
    // whole path.
    const QString base = dot > slash + 1 ? path.left(dot) : path;
    return base + u'.' + extension;
}

} // namespace

AppSettingsStoreError AppSettingsStoreError::unsupportedSchemaVersion(qint64 version) {
    return AppSettingsStoreError(Kind::unsupportedSchemaVersion, version,
                                 QStringLiteral("Kestrum settings use unsupported schema version ") +
                                     QString::number(version) + u'.');
}

AppSettingsStoreError AppSettingsStoreError::fileSystem(const QString& description) {
    return AppSettingsStoreError(Kind::fileSystem, 0, description);
}

AppSettingsStoreError AppSettingsStoreError::format(const QString& description) {
    return AppSettingsStoreError(Kind::format, 0, description);
}

QString AppSettingsYamlFormatter::format(double value) {
    // printf's "%.12f" without the locale: std::to_chars rounds the same way.
    if (std::isnan(value))
        return QStringLiteral(".nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-.inf") : QStringLiteral(".inf");
    // Large enough for the longest fixed-notation double, over 300 integer digits, plus twelve
    // decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 12);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 0.25 prints as "0.250000000000" and trims to "0.25"; 1.0 trims to "1." and gets its zero
    // back as "1.0".
    while (!text.isEmpty() && text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text += u'0';
    return text;
}

AppSettingsStore::AppSettingsStore(QUrl fileUrl)
    : m_fileUrl(std::move(fileUrl)), m_yamlPath(withExtension(m_fileUrl.toLocalFile(), u"yaml")),
      m_jsonPath(withExtension(m_fileUrl.toLocalFile(), u"json")) {}

AppSettingsStore AppSettingsStore::applicationSupport() {
    return AppSettingsStore(
        kestrum::fileUrl(AppPaths::applicationSupport() + QStringLiteral("/settings.yaml")));
}

std::optional<AppSettingsDocument> AppSettingsStore::load() {
    // Cleared first, so only the latest load's failure is remembered.
    m_unreadablePath.reset();
    const bool isYaml = isOccupied(m_yamlPath);
    const QString path = isYaml ? m_yamlPath : m_jsonPath;
    // YAML wins when both files exist; with neither, nothing is loaded and nothing is marked
    // unreadable.
    if (!isYaml && !isOccupied(m_jsonPath))
        return std::nullopt;
    try {
        QString error;
        const std::optional<QByteArray> data = readWholeFile(path, sizeLimit, &error);
        if (!data)
            throw AppSettingsStoreError::fileSystem(error);
        AppSettingsDocument document = isYaml ? decodeYaml(*data) : decodeJson(*data);
        if (document.schemaVersion != AppSettingsDocument::currentSchemaVersion)
            throw AppSettingsStoreError::unsupportedSchemaVersion(document.schemaVersion);
        return document;
    } catch (const AppSettingsStoreError&) {
        m_unreadablePath = path;
        throw;
    }
}

void AppSettingsStore::save(const AppSettingsDocument& document) {
    // Encoded before any file is touched, so an encoding error leaves the disk as it was.
    const QByteArray text = encodeYaml(document);
    if (m_unreadablePath) {
        // The file on disk holds settings this process could not read; keep it rather than lose it.
        if (isOccupied(*m_unreadablePath)) {
            QString error;
            const QString aside = moveFileAside(*m_unreadablePath, &error);
            if (aside.isEmpty())
                throw AppSettingsStoreError::fileSystem(error);
            qCWarning(lcStores) << "Moved the unreadable settings file aside to" << aside;
        }
        // Cleared also when the file has already gone, so the next save does not try to move it
        // again.
        m_unreadablePath.reset();
    }
    if (const auto error = writeStoreFile(m_yamlPath, text))
        throw AppSettingsStoreError::fileSystem(*error);
    // The JSON file is removed only after the YAML one is written; since load prefers YAML, a
    // leftover JSON file would not be read while the YAML file exists.
    if (isOccupied(m_jsonPath)) {
        QFile json(m_jsonPath);
        if (!json.remove())
            throw AppSettingsStoreError::fileSystem(QStringLiteral("Could not remove ") + m_jsonPath + u": " +
                                                    json.errorString());
    }
}

QStringList AppSettingsStore::reset() {
    QStringList kept;
    for (const QString& path : {m_yamlPath, m_jsonPath}) {
        if (!isOccupied(path))
            continue;
        QString error;
        const QString aside = moveFileAside(path, &error);
        // A failure throws at once, and a file already moved in this loop stays moved.
        if (aside.isEmpty())
            throw AppSettingsStoreError::fileSystem(error);
        qCWarning(lcStores) << "Moved the settings file aside to" << aside;
        kept.append(aside);
    }
    // Nothing is left to move aside after a reset.
    m_unreadablePath.reset();
    return kept;
}

} // namespace kestrum
