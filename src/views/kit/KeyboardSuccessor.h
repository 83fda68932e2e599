#pragma once

#include <QWidget>

#include <functional>

namespace kestrum {

// A view that chooses where the keyboard goes when the control holding it inside the view is taken
// away or hidden by an action (a row removed, a line shown elsewhere, a button no longer offered).
// The window asks at that moment, while the control and its place are still known, every view around
// the control from the innermost out; the answers run once the refresh pass that removed it is over,
// and the first that gives a control in sight takes the keyboard. Views without an answer leave the
// choice to their pane.
class KeyboardSuccessor {
public:
    // Finds the control after the pass; none leaves the choice to the views around.
    using Successor = std::function<QWidget*()>;

    // `lost` is this view or lies inside it; it may be deleted by the time the answer runs.
    virtual Successor successorFor(QWidget& lost) = 0;

protected:
    KeyboardSuccessor() = default;
    ~KeyboardSuccessor() = default;
    KeyboardSuccessor(const KeyboardSuccessor&) = default;
    KeyboardSuccessor& operator=(const KeyboardSuccessor&) = default;
};

} // namespace kestrum
