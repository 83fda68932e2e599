#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sys/types.h>

namespace kestrum {

// Whether a process of the group still runs. Zombies do not count: once orphaned, they wait for the
// system's init, which in a container may never reap them.
inline bool groupExists(pid_t group) {
    if (group <= 1)
        return false;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        QFile stat(QStringLiteral("/proc/") + process + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid pgrp ...": the command may hold spaces and parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toInt() == group)
            return true;
    }
    return false;
}

// Whether the process runs (a zombie does not).
inline bool processRuns(pid_t process) {
    QFile stat(QStringLiteral("/proc/") + QString::number(process) + QStringLiteral("/stat"));
    if (process <= 1 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace kestrum
