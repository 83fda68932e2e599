/*
 * Attaches a FrameFit to the window as its child and event filter. At each show, move, resize or
 * activation it tries fit(), which waits until the frame differs from the geometry, then shrinks
 * and moves the window so the frame lies in the available area. Once fit() succeeds, or the
 * patience after showing runs out, the object deletes itself.
 */
#include "app/FrameFit.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kestrum {

void FrameFit::keepInScreen(QWidget& window) {
    new FrameFit(window);
}

FrameFit::FrameFit(QWidget& window) : QObject(&window), m_window(window) {
    window.installEventFilter(this);
}

QRect FrameFit::availableArea(const QScreen& screen) {
    QRect available = screen.availableGeometry();
    const qreal ratio = screen.devicePixelRatio();
    // A scale of 1.5 floors to 1, so one pixel comes off the width and the height.
    if (ratio != std::floor(ratio))
        available.adjust(0, 0, -1, -1);
    return available;
}

QRect FrameFit::fittedInside(const QRect& frame, const QRect& inside, const QRect& available) {
    // For a frame at 0,0 of 800x600 around an inside at 4,30 of 792x566, the margins are 4, 30, 4
    // and 4.
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(),
                           frame.right() - inside.right(), frame.bottom() - inside.bottom());
    QRect fitted = frame;
    fitted.setSize(frame.size().boundedTo(available.size()));
    // With 0 to 1919 available and 800 wide, a left edge at 1500 clamps to 1120; the size was
    // capped first, so the bounds never cross.
    fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), available.top(), available.bottom() + 1 - fitted.height()));
    return fitted.marginsRemoved(margins);
}

bool FrameFit::fit() {
    const QRect frame = m_window.frameGeometry();
    const QRect inside = m_window.geometry();
    // Not framed yet (or never: no window manager).
    if (frame == inside)
        return false;
    const QScreen* screen = m_window.screen();
    // Maximised or full-screen windows are placed by the window manager; true ends the fitting.
    if (!screen || (m_window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return true;
    const QRect available = availableArea(*screen);
    if (available.contains(frame))
        return true;
    const QRect fitted = fittedInside(frame, inside, available);
    m_window.resize(fitted.size());
    // move() places the frame.
    m_window.move(fitted.topLeft() - (inside.topLeft() - frame.topLeft()));
    return true;
}

bool FrameFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // Without a frame arriving within the patience, the filter goes anyway.
        QTimer::singleShot(patienceMilliseconds, this, [this] { deleteLater(); });
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        if (m_window.isVisible() && fit()) {
            m_window.removeEventFilter(this);
            deleteLater();
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace kestrum
