#pragma once

#include <QByteArrayList>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace kestrum {

// One line of the process table: a process, its parent and the session it belongs to.
struct ProcessEntry {
    pid_t processId = 0;
    pid_t parentId = 0;
    pid_t sessionId = 0;
    // The command line, read for session leaders only (the processes that start a session of their own).
    QByteArrayList arguments;

    bool isSessionLeader() const { return sessionId == processId; }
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

    // Processes that are passed over with everything below them.
    using Exclusion = std::function<bool(const ProcessEntry&)>;

    // The sessions, other than the process's own, in which its descendants run; empty when the process
    // is not in the table. A descendant that `excluded` names is passed over with everything below it.
    QSet<pid_t> descendantSessions(pid_t processId, const Exclusion& excluded = {}) const;
    // The process and everything below it, parents before children.
    QList<ProcessEntry> subtree(pid_t processId) const;
    // Whether a word of a session leader's command line holds the text.
    bool commandLineMentions(QByteArrayView text) const;

private:
    QHash<pid_t, ProcessEntry> m_entries;
    QMultiHash<pid_t, pid_t> m_children;
};

} // namespace kestrum
