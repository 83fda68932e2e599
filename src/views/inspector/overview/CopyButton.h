#pragma once

#include "views/kit/PlainButton.h"

#include <chrono>
#include <functional>

namespace kestrum {

// A small plain button that puts its text on the clipboard and shows a check mark for a second.
// Every click copies and starts its own reset; none is cancelled, so in a quick series the first
// click's reset ends the check mark.
class CopyButton : public PlainButton {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds resetDelay{1000};
    static constexpr int side = 18;

    // Runs `reset` after `delay`; the default is a single-shot timer owned by the button. Tests pass
    // their own to fire the resets themselves.
    using ResetScheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> reset)>;

    explicit CopyButton(QWidget* parent = nullptr);

    const QString& value() const { return m_value; }
    void setValue(const QString& value) { m_value = value; }
    bool didCopy() const { return m_didCopy; }
    void setResetScheduler(ResetScheduler scheduler);

private:
    void copy();
    void setDidCopy(bool didCopy);

    QString m_value;
    bool m_didCopy = false;
    ResetScheduler m_scheduler;
};

} // namespace kestrum
