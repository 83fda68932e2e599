/*
 * Owns a single QMetaObject::Connection so that its lifetime decides the connection's.
 * Destruction, reset or move-assignment disconnects whatever it holds. Moving hands the connection
 * over and leaves the source empty, so exactly one object ever disconnects it. Copying is deleted
 * for the same reason.
 */
#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace kestrum {

// Owns one Qt connection and disconnects it when destroyed or replaced;
// a plain QMetaObject::Connection stays connected when dropped.
class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(QMetaObject::Connection connection) : m_connection(std::move(connection)) {}
    ~ScopedConnection() { reset(); }

    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ScopedConnection(ScopedConnection&& other) noexcept : m_connection(std::exchange(other.m_connection, {})) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept
    {
        if (this != &other) {
            // Disconnect the old connection before taking the new one, or it would stay connected
            // with no owner.
            reset();
            m_connection = std::exchange(other.m_connection, {});
        }
        return *this;
    }

    void reset()
    {
        if (m_connection)
            QObject::disconnect(m_connection);
        m_connection = {};
    }
    explicit operator bool() const { return bool(m_connection); }

private:
    QMetaObject::Connection m_connection;
};

} // namespace kestrum
