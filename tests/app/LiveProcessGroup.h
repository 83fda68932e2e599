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

} // namespace kestrum
