#pragma once

#include <QByteArray>
#include <QCoreApplication>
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

// Sizes a view so that its viewport holds exactly columns x rows cells.
template <typename View> void resizeToGrid(View& view, int columns, int rows) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QSize viewport = view.viewport()->size();
        view.resize(view.width() + columns * view.cellWidth() - viewport.width(),
                    view.height() + rows * view.cellHeight() - viewport.height());
        QCoreApplication::processEvents();
    }
}

} // namespace kestrum::terminaltest
