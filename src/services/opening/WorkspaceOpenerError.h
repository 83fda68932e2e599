#pragma once

#include <QString>

namespace kestrum {

// Raised by the application state when the chosen application is no longer offered for a folder.
class WorkspaceOpenerError {
public:
    enum class Kind { applicationNotFound };

    static WorkspaceOpenerError applicationNotFound(const QString& displayName)
    {
        return WorkspaceOpenerError(Kind::applicationNotFound, displayName);
    }

    Kind kind() const { return m_kind; }
    const QString& displayName() const { return m_displayName; }
    QString description() const;

    bool operator==(const WorkspaceOpenerError&) const = default;

private:
    WorkspaceOpenerError(Kind kind, const QString& displayName) : m_kind(kind), m_displayName(displayName) {}

    Kind m_kind;
    QString m_displayName;
};

} // namespace kestrum
