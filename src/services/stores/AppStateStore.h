#pragma once

#include "models/AppStateDocument.h"
#include "services/stores/StoreError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrum {

class AppStateStoreError : public StoreError {
public:
    static AppStateStoreError unsupportedSchemaVersion(qint64 version);
    static AppStateStoreError fileSystem(const QString& description);
    static AppStateStoreError format(const QString& description);

private:
    using StoreError::StoreError;
};

// Reads and writes state.json. Keeps no document: every save writes the whole file, every
// load reads it whole. A file that fails to load is moved aside by the next save, not overwritten.
class AppStateStore {
public:
    explicit AppStateStore(QUrl fileUrl);
    virtual ~AppStateStore() = default;
    // state.json in the application's own data folder.
    static AppStateStore applicationSupport();
    // Far beyond any real state; a larger file (or anything but a regular file) fails to load.
    static constexpr qint64 sizeLimit = 256LL * 1024 * 1024;

    QUrl fileUrl() const { return m_fileUrl; }

    // Throws AppStateStoreError; a failed save leaves the previous file in place.
    virtual void save(const AppStateDocument& document);
    // Nothing when the file does not exist. Throws AppStateStoreError.
    virtual std::optional<AppStateDocument> load();
    // Moves the file aside (a file of another schema version, or one that failed to load) instead
    // of deleting it; answers where it is now, or an empty text when there was no file.
    virtual QString reset();

    // The exact text of state.json for a document, and the document of a text.
    static QByteArray encode(const AppStateDocument& document);
    static AppStateDocument decode(const QByteArray& json);

private:
    QString path() const;
    QUrl m_fileUrl;
    bool m_lastLoadFailed = false;
};

} // namespace kestrum
