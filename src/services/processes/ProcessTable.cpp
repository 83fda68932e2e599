/*
 * Builds a snapshot of the running processes by reading /proc and answers questions about the
 * process tree. current() lists the numeric /proc entries, parses each stat line into a
 * ProcessEntry, reads command lines for session leaders only, and hands the list to the
 * constructor. The constructor indexes entries by id and children by parent. descendantSessions
 * walks that child index depth first and subtree breadth first; both keep a visited set, so a
 * table with a cycle still ends. commandLineMentions searches only the command lines read for
 * session leaders.
 */
#include "services/processes/ProcessTable.h"

#include <charconv>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace kestrum {

namespace {

// The start of a process's stat line, which holds every field read here (the name before them is at
// most 15 characters); empty when the process is gone.
QByteArray readStatStart(int proc, const char* processId) {
    // Room for the longest directory entry name plus the suffix; the path is relative to the /proc
    // descriptor, as in "1234/stat".
    char path[sizeof(dirent::d_name) + sizeof "/stat"];
    std::snprintf(path, sizeof path, "%s/stat", processId);
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // A single read of 512 bytes covers the fields parseStatLine needs; the rest of the line is
    // not read.
    char buffer[512];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // A read error or an empty read gives an empty array, which parseStatLine rejects because it
    // holds no "(".
    return count > 0 ? QByteArray(buffer, count) : QByteArray();
}

// The NUL-separated words of a process's command line; empty when the process is gone or is a kernel thread.
QByteArrayList readArguments(int proc, const char* processId) {
    char path[sizeof(dirent::d_name) + sizeof "/cmdline"];
    std::snprintf(path, sizeof path, "%s/cmdline", processId);
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    char buffer[4096];
    ssize_t count;
    // Long enough for any path that decides; a longer command line is cut.
    while (text.size() < 64 * 1024 && (count = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, count);
    ::close(fd);
    // The kernel ends each word with a NUL, so "zsh\0-l\0" becomes "zsh\0-l" and then splits to
    // ["zsh", "-l"]; without the chop, split would add a trailing empty word.
    if (text.endsWith('\0'))
        text.chop(1);
    return text.isEmpty() ? QByteArrayList() : text.split('\0');
}

// Accepts only a whole decimal number: "123" gives 123, while "", "12a" or "self" give nothing,
// which both filters /proc entries and rejects malformed stat fields.
std::optional<pid_t> parseNumber(QByteArrayView text) {
    pid_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

ProcessTable::ProcessTable(const QList<ProcessEntry>& entries) {
    m_entries.reserve(entries.size());
    for (const ProcessEntry& entry : entries) {
        // An entry with a repeated processId replaces the earlier one in m_entries, while
        // m_children keeps every parent-to-child link.
        m_entries.insert(entry.processId, entry);
        m_children.insert(entry.parentId, entry.processId);
    }
}

ProcessTable ProcessTable::current() {
    QList<ProcessEntry> entries;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return {};
    while (const dirent* item = ::readdir(proc)) {
        // Skips the entries of /proc that are not processes, such as "self" or "meminfo".
        if (!parseNumber(QByteArrayView(item->d_name)))
            continue;
        // A process that ended after readdir gives an empty stat text, which does not parse, so it
        // is skipped rather than failing the snapshot.
        std::optional<ProcessEntry> entry = parseStatLine(readStatStart(::dirfd(proc), item->d_name));
        if (!entry)
            continue;
        if (entry->isSessionLeader())
            entry->arguments = readArguments(::dirfd(proc), item->d_name);
        entries.append(*entry);
    }
    ::closedir(proc);
    return ProcessTable(entries);
}

std::optional<ProcessEntry> ProcessTable::parseStatLine(QByteArrayView line) {
    // "pid (name) state ppid pgrp session ...": the name may hold blanks and parentheses, so the
    // fields after it are found from its last closing parenthesis.
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 1 || close < open)
        return std::nullopt;
    // The id is the text before the space that precedes "(": for "123 (bash) S 1 123 123" open is
    // 4 and the id text is "123".
    const std::optional<pid_t> processId = parseNumber(line.first(open - 1));
    QList<QByteArrayView> fields;
    qsizetype start = close + 1;
    // Splits the text after the name on spaces and skips empty pieces; the example yields "S",
    // "1", "123", "123", that is state, parent, group and session.
    while (fields.size() < 4 && start < line.size()) {
        qsizetype end = line.indexOf(' ', start);
        if (end < 0)
            end = line.size();
        if (end > start)
            fields.append(line.sliced(start, end - start));
        start = end + 1;
    }
    // A state of "Z" marks a zombie, which is left out of the table.
    if (!processId || fields.size() < 4 || fields[0] == QByteArrayView("Z"))
        return std::nullopt;
    const std::optional<pid_t> parentId = parseNumber(fields[1]);
    const std::optional<pid_t> sessionId = parseNumber(fields[3]);
    if (!parentId || !sessionId)
        return std::nullopt;
    return ProcessEntry{*processId, *parentId, *sessionId, {}};
}

QSet<pid_t> ProcessTable::descendantSessions(pid_t processId, const Exclusion& excluded) const {
    QSet<pid_t> sessions;
    const auto root = m_entries.constFind(processId);
    if (root == m_entries.constEnd())
        return sessions;
    // Depth-first walk with pending used as a stack; the root itself is never tested against the
    // exclusion.
    QList<pid_t> pending{processId};
    QSet<pid_t> visited{processId};
    while (!pending.isEmpty()) {
        const pid_t parent = pending.takeLast();
        for (auto child = m_children.constFind(parent);
             child != m_children.constEnd() && child.key() == parent; ++child) {
            // A damaged table must not loop.
            if (visited.contains(*child))
                continue;
            visited.insert(*child);
            const ProcessEntry& entry = *m_entries.constFind(*child);
            // An excluded child is already marked visited but is not pushed, so neither it nor
            // anything below it is looked at again.
            if (excluded && excluded(entry))
                continue;
            pending.append(*child);
            // Only sessions that differ from the root's are collected, so a tree that stays in one
            // session gives an empty set.
            if (entry.sessionId != root->sessionId)
                sessions.insert(entry.sessionId);
        }
    }
    return sessions;
}

QList<ProcessEntry> ProcessTable::subtree(pid_t processId) const {
    QList<ProcessEntry> entries;
    const auto root = m_entries.constFind(processId);
    if (root == m_entries.constEnd())
        return entries;
    entries.append(*root);
    QSet<pid_t> visited{processId};
    // entries doubles as the breadth-first queue: next walks it while children are appended
    // behind, which keeps every parent ahead of its children.
    for (qsizetype next = 0; next < entries.size(); ++next) {
        const pid_t parent = entries[next].processId;
        for (auto child = m_children.constFind(parent);
             child != m_children.constEnd() && child.key() == parent; ++child) {
            if (!visited.contains(*child)) {
                visited.insert(*child);
                entries.append(*m_entries.constFind(*child));
            }
        }
    }
    return entries;
}

bool ProcessTable::commandLineMentions(QByteArrayView text) const {
    for (const ProcessEntry& entry : m_entries) {
        // A substring match on each word, so "abc" is found in "/tmp/abcd"; processes that are not
        // session leaders have no words and never match.
        for (const QByteArray& argument : entry.arguments) {
            if (argument.contains(text))
                return true;
        }
    }
    return false;
}

} // namespace kestrum
