#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <functional>

#include <sys/types.h>

namespace kestrum::terminaltest {

// Runs the event loop until the condition holds or the time is up; answers the condition.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Whether a process of that id still exists in any form, zombies included.
inline bool processExists(pid_t pid) {
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace kestrum::terminaltest
