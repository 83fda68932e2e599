#pragma once

#include <QString>

#include <stdexcept>

namespace kestrum {

// A YAML text that cannot be read or written; the description names the place where possible.
class YamlError : public std::runtime_error {
public:
    explicit YamlError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    QString description() const { return m_description; }

private:
    QString m_description;
};

} // namespace kestrum
