#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace kestrum {

// A file-system failure while preparing an agent or terminal session (settings file, hook runner,
// shell startup files). The description is shown to the user after a fixed prefix.
class SessionPreparationError : public std::exception {
public:
    explicit SessionPreparationError(QString description);

    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

} // namespace kestrum
