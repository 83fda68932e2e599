/*
 * Repeats a drag step every 50 ms on a QTimer while follow reports the pointer past an edge, and
 * stops it otherwise.
 */
#include "views/kit/DragEdgeScroll.h"

namespace kestrum {

DragEdgeScroll::DragEdgeScroll(std::function<void()> step) {
    m_timer.setInterval(intervalMilliseconds);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(step));
}

void DragEdgeScroll::follow(bool pastEdge) {
    if (!pastEdge)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

} // namespace kestrum
