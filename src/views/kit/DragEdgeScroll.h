#pragma once

#include <QTimer>

#include <functional>

namespace kestrum {

// Keeps a selection drag going while the pointer rests past a view's edge, as text views do: the view
// runs its drag step on every pointer move and tells this whether the pointer ended past an edge;
// while it does, the step runs again on a timer with the pointer where it last was.
class DragEdgeScroll {
public:
    static constexpr int intervalMilliseconds = 50;

    explicit DragEdgeScroll(std::function<void()> step);

    // After a drag step: keeps repeating it while `pastEdge`, else stops.
    void follow(bool pastEdge);
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace kestrum
