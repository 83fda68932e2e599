/*
 * Coalesces refresh requests into passes run from a single-shot precise timer. Passes are spaced
 * at least minimumInterval apart, measured from the start of the previous pass.
 */
#include "views/window/RefreshScheduler.h"

#include <chrono>
#include <utility>

namespace kestrum {

namespace {

// 60 passes a second.
constexpr std::chrono::microseconds minimumInterval(16'667);

} // namespace

RefreshScheduler::RefreshScheduler(std::function<bool()> ready, std::function<void()> pass)
    : m_ready(std::move(ready)), m_pass(std::move(pass)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { run(); });
}

void RefreshScheduler::schedule() {
    m_dirty = true;
    if (!m_passRunning && !m_timer.isActive())
        armTimer();
}

void RefreshScheduler::armTimer() {
    using namespace std::chrono;
    milliseconds wait(0);
    if (m_sinceLastPass.isValid()) {
        const microseconds since = duration_cast<microseconds>(nanoseconds(m_sinceLastPass.nsecsElapsed()));
        if (since < minimumInterval)
            wait = ceil<milliseconds>(minimumInterval - since);
    }
    m_timer.start(wait);
}

void RefreshScheduler::run() {
    // A refused pass stays dirty but arms no timer; the next schedule() arms it again.
    if (!m_dirty || !m_ready())
        return;
    m_dirty = false;
    m_passRunning = true;
    m_sinceLastPass.start();
    m_pass();
    m_passRunning = false;
    // A request made during the pass only set m_dirty, so exactly one more pass follows here.
    if (m_dirty)
        armTimer();
}

} // namespace kestrum
