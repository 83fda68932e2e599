#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kestrum {

// A failure of the state or settings store with its user-facing description. Callers tell only
// an unsupported schema version apart; the other kinds carry the text of the problem.
class StoreError : public std::exception {
public:
    enum class Kind { unsupportedSchemaVersion, fileSystem, format };

    Kind kind() const { return m_kind; }
    // The version found, for unsupportedSchemaVersion.
    qint64 version() const { return m_version; }
    QString description() const { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    StoreError(Kind kind, qint64 version, const QString& description)
        : m_kind(kind), m_version(version), m_description(description), m_what(description.toStdString()) {}

private:
    Kind m_kind;
    qint64 m_version = 0;
    QString m_description;
    std::string m_what;
};

} // namespace kestrum
