/*
 * Caches, for each workspace id, whether its folder exists, counting every check of the file
 * system. Only a reading that differs from a known one emits readingChanged; a first reading is
 * stored without a signal.
 */
#include "state/WorkspaceFolders.h"

#include "state/WorkspaceRuntime.h"

namespace kestrum {

bool WorkspaceFolders::read(const WorkspaceRuntime& workspace) {
    ++m_reads;
    const bool exists = workspace.pathExists();
    auto known = m_readings.find(workspace.id());
    if (known == m_readings.end()) {
        m_readings.insert(workspace.id(), exists);
    } else if (*known != exists) {
        *known = exists;
        Q_EMIT readingChanged(workspace.id());
    }
    return exists;
}

bool WorkspaceFolders::lastReading(const WorkspaceRuntime& workspace) {
    auto known = m_readings.constFind(workspace.id());
    if (known != m_readings.cend())
        return *known;
    // Never read before, so the folder is checked now, and read() stores the answer.
    return read(workspace);
}

} // namespace kestrum
