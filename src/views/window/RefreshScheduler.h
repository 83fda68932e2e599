#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace kestrum {

// When the window's refresh passes run. Requests coalesce: at most one pass per event-loop turn and
// at most 60 a second; a request during a pass gives exactly one more after it.
class RefreshScheduler final {
public:
    // `ready` says whether a due pass may run (a refused one stays requested); `pass` is the pass.
    RefreshScheduler(std::function<bool()> ready, std::function<void()> pass);

    void schedule();
    bool isPassRunning() const { return m_passRunning; }
    // No timer stays armed; a later request arms it again.
    void stop() { m_timer.stop(); }

private:
    void run();
    void armTimer();

    std::function<bool()> m_ready;
    std::function<void()> m_pass;
    QTimer m_timer;
    QElapsedTimer m_sinceLastPass;
    bool m_dirty = false;
    bool m_passRunning = false;
};

} // namespace kestrum
