#pragma once

#include "terminal/TerminalView.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>

#include <sys/types.h>

namespace kestrum::terminaltest {

// Bytes as a test message can show them: escapes and other controls spelled out.
inline std::string printable(const QByteArray& bytes) {
    std::string text;
    for (const char c : bytes) {
        if (c == '\x1b')
            text += "ESC";
        else if (uchar(c) < 0x20 || uchar(c) >= 0x7f)
            text += "\\x" + QByteArray(1, c).toHex().toStdString();
        else
            text += c;
    }
    return text;
}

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

// The centre of a cell of the view's viewport.
inline QPoint cellCenter(const TerminalView& view, int column, int row) {
    return {column * view.cellWidth() + view.cellWidth() / 2,
            row * view.cellHeight() + view.cellHeight() / 2};
}

// A child that writes every byte it receives, untouched by the line discipline, into a file.
class RawInputRecorder {
public:
    explicit RawInputRecorder(TerminalView& view) : m_view(view) {
        const QString script =
            QStringLiteral("stty raw -echo && printf ready && exec cat > '%1'").arg(m_path);
        m_started = view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}) &&
                    waitUntil([&] { return view.lockedTerminal()->rowText(0) == QLatin1String("ready"); });
    }
    ~RawInputRecorder() { m_view.terminate(); }
    RawInputRecorder(const RawInputRecorder&) = delete;
    RawInputRecorder& operator=(const RawInputRecorder&) = delete;

    bool started() const { return m_started; }

    QByteArray received() const {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The bytes the child got for an action: once expectedSize have arrived, or after a short wait
    // when none are expected.
    QByteArray bytesFor(const std::function<void()>& action, qsizetype expectedSize) {
        const qsizetype before = received().size();
        action();
        if (expectedSize > 0)
            waitUntil([&] { return received().size() >= before + expectedSize; }, 2000);
        QTest::qWait(expectedSize > 0 ? 5 : 60);
        return received().mid(before);
    }

private:
    TerminalView& m_view;
    QTemporaryDir m_folder;
    QString m_path = m_folder.filePath(QStringLiteral("input"));
    bool m_started = false;
};

// Presses and releases the left button count times in quick succession (a double or triple click).
inline void clickTimes(QWidget* target, QPoint position, int count,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    static ulong time = 1'000'000;
    time += 10'000; // far from any earlier click
    const QPointF local(position);
    const QPointF global(target->mapToGlobal(position));
    for (int click = 0; click < count; ++click) {
        const QEvent::Type type = click == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress;
        QMouseEvent press(type, local, global, Qt::LeftButton, Qt::LeftButton, modifiers);
        press.setTimestamp(time += 20);
        QCoreApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            modifiers);
        release.setTimestamp(time += 20);
        QCoreApplication::sendEvent(target, &release);
    }
}

// Moves the pointer over a widget with buttons and modifiers held as given.
inline void moveMouse(QWidget* target, QPoint position, Qt::MouseButtons buttons = Qt::NoButton,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent move(QEvent::MouseMove, QPointF(position), QPointF(target->mapToGlobal(position)),
                     Qt::NoButton, buttons, modifiers);
    QCoreApplication::sendEvent(target, &move);
}

} // namespace kestrum::terminaltest
