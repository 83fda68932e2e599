#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

namespace kestrum {

class WorkspaceRuntime;

// Whether each workspace's folder exists, as last read. A reading asks the file system; one that differs
// from the reading before is announced, so that whoever shows the folder can follow it without asking
// the file system at every draw.
class WorkspaceFolders final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Asks the file system now.
    bool read(const WorkspaceRuntime& workspace);
    // The last reading; the file system is asked only about a folder never read.
    bool lastReading(const WorkspaceRuntime& workspace);
    bool isKnown(const QUuid& workspaceId) const { return m_readings.contains(workspaceId); }
    QList<QUuid> known() const { return m_readings.keys(); }
    // The workspace is gone: its next reading is a first one again.
    void forget(const QUuid& workspaceId) { m_readings.remove(workspaceId); }
    // How often the file system was asked; for tests and benchmarks.
    qint64 readCount() const { return m_reads; }

Q_SIGNALS:
    void readingChanged(const QUuid& workspaceId);

private:
    QHash<QUuid, bool> m_readings;
    qint64 m_reads = 0;
};

} // namespace kestrum
