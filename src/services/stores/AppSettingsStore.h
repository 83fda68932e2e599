#pragma once

#include "models/AppSettings.h"
#include "services/stores/StoreError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kestrum {

class AppSettingsStoreError : public StoreError {
public:
    static AppSettingsStoreError unsupportedSchemaVersion(qint64 version);
    static AppSettingsStoreError fileSystem(const QString& description);
    static AppSettingsStoreError format(const QString& description);

private:
    using StoreError::StoreError;
};

// The pane fractions as settings.yaml shows them: twelve decimals, trailing zeros dropped.
struct AppSettingsYamlFormatter {
    static QString format(double value);
};

// Reads and writes settings.yaml, and reads the older settings.json beside it when no YAML file
// exists. A file that fails to load is moved aside by the next save, not overwritten.
class AppSettingsStore {
public:
    explicit AppSettingsStore(QUrl fileUrl);
    virtual ~AppSettingsStore() = default;
    // settings.yaml in the application's own data folder.
    static AppSettingsStore applicationSupport();
    // Far beyond any real settings; a larger file (or anything but a regular file) fails to load.
    static constexpr qint64 sizeLimit = 1024 * 1024;

    QUrl fileUrl() const { return m_fileUrl; }

    // Nothing when neither file exists. Throws AppSettingsStoreError.
    virtual std::optional<AppSettingsDocument> load();
    // Writes settings.yaml, then removes settings.json. Throws AppSettingsStoreError; a failed
    // write leaves the previous settings.yaml in place.
    virtual void save(const AppSettingsDocument& document);
    // Moves both files aside, as after a file of another schema version or one that failed to load;
    // answers where they are now.
    virtual QStringList reset();

    static QByteArray encodeYaml(const AppSettingsDocument& document);
    static AppSettingsDocument decodeYaml(const QByteArray& text);
    static AppSettingsDocument decodeJson(const QByteArray& text);

private:
    QUrl m_fileUrl;
    QString m_yamlPath;
    QString m_jsonPath;
    // The file whose last load failed; the next save moves it aside first.
    std::optional<QString> m_unreadablePath;
};

} // namespace kestrum
