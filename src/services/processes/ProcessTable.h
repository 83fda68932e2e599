#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

#include <sys/types.h>

namespace kestrum {

// One line of the process table: a process, its parent and the session it belongs to.
struct ProcessEntry {
    pid_t processId = 0;
    pid_t parentId = 0;
    pid_t sessionId = 0;

    bool operator==(const ProcessEntry&) const = default;
};

// The live processes of the system at one moment, as parent-child links.
class ProcessTable {
public:
    ProcessTable() = default;
    explicit ProcessTable(const QList<ProcessEntry>& entries);

    // Every process under /proc except zombies, which have ended and only wait for their parent.
    static ProcessTable current();
    // A "/proc/<pid>/stat" line; nothing for a zombie or a line that does not parse.
    static std::optional<ProcessEntry> parseStatLine(QByteArrayView line);

    // The sessions, other than the process's own, in which its descendants run; empty when the process
    // is not in the table.
    QSet<pid_t> descendantSessions(pid_t processId) const;

private:
    QHash<pid_t, ProcessEntry> m_entries;
    QMultiHash<pid_t, pid_t> m_children;
};

} // namespace kestrum
