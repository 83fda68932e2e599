/*
 * Hands PTY output from a reader thread to a delivering thread, with a bound: push blocks while
 * the waiting buffer is at Limit. post tags each action with the total pushed so far, and the
 * action runs once exactly that many bytes have been delivered, which keeps actions in order with
 * the output. stop ends the thread and discards everything still waiting. start calls stop first,
 * so the queue can be started again.
 */
#include "PtyOutputQueue.h"

#include <algorithm>

namespace kestrum {

void PtyOutputQueue::start(Handler handler) {
    stop();
    m_handler = std::move(handler);
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_pushed = 0;
    }
    m_thread = std::thread(&PtyOutputQueue::deliver, this);
}

bool PtyOutputQueue::push(QByteArrayView bytes) {
    std::unique_lock lock(m_mutex);
    // A full buffer blocks the reader here; stop wakes it, and push then returns false.
    m_changed.wait(lock, [this] { return m_stopping || m_waiting.size() < Limit; });
    if (m_stopping)
        return false;
    // Otherwise the delivering thread is busy, or about to take what waits.
    const bool idle = m_waiting.isEmpty() && m_actions.empty();
    m_waiting.append(bytes);
    m_pushed += uint64_t(bytes.size());
    lock.unlock();
    if (idle)
        m_changed.notify_all();
    return true;
}

void PtyOutputQueue::post(std::function<void()> action) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // With this tag, the action runs only after every byte pushed before it has been
        // delivered.
        m_actions.emplace_back(m_pushed, std::move(action));
    }
    m_changed.notify_all();
}

void PtyOutputQueue::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true; // until the next start: a reader still running pushes nothing more
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // The buffers are cleared only after the join, once the delivering thread can no longer touch
    // them.
    const std::lock_guard lock(m_mutex);
    m_waiting.clear();
    m_taken.clear();
    m_actions.clear();
}

void PtyOutputQueue::deliver() {
    uint64_t delivered = 0;
    std::deque<std::pair<uint64_t, std::function<void()>>> actions;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_waiting.isEmpty() && m_actions.empty() && !m_stopping) {
            // Idle: a session that streamed once keeps no buffers.
            m_waiting.clear();
            m_taken.clear();
            m_changed.wait(lock, [this] { return m_stopping || !m_waiting.isEmpty() || !m_actions.empty(); });
        }
        if (m_stopping)
            return;
        // The emptied m_taken becomes the new waiting buffer, and what was waiting becomes this
        // round's bytes.
        m_taken.resize(0);
        std::swap(m_taken, m_waiting);
        // end marks the total pushed up to this round; only actions positioned at or before it run
        // in this round.
        const uint64_t end = m_pushed;
        while (!m_actions.empty() && m_actions.front().first <= end) {
            actions.push_back(std::move(m_actions.front()));
            m_actions.pop_front();
        }
        lock.unlock();
        m_changed.notify_all(); // room for the reader

        // delivered counts across rounds, and start is its value when the round begins, so
        // delivered - start is the offset into m_taken. For example, with 10 delivered earlier and
        // 8 taken, end is 18. An action at 14 runs after offsets 0-3, and offsets 4-7 follow it.
        const uint64_t start = delivered;
        bool stopped = false;
        const auto deliverUpTo = [&](uint64_t position) {
            while (delivered < position && !stopped) {
                const auto length = qsizetype(std::min<uint64_t>(uint64_t(Slice), position - delivered));
                m_handler(QByteArrayView(m_taken).sliced(qsizetype(delivered - start), length));
                delivered += uint64_t(length);
                // Stopping is checked after each slice, so stop does not wait for the rest of the
                // round.
                const std::lock_guard check(m_mutex);
                stopped = m_stopping;
            }
        };
        for (auto& [position, action] : actions) {
            deliverUpTo(position);
            if (stopped)
                break;
            action();
        }
        actions.clear();
        // Delivers whatever is left after the last action; after a stop, this does nothing.
        deliverUpTo(end);
        lock.lock();
    }
}

} // namespace kestrum
