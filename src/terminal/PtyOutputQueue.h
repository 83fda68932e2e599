#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace kestrum {

// Between the thread that reads a pseudo-terminal and the one that parses what it read: the reader
// only copies each chunk in and goes back to the terminal, so that a streaming child never waits while
// output is parsed. News the reader posts (the channel's end, the child's exit) runs on the delivering
// thread in order with the bytes read before it.
class PtyOutputQueue {
public:
    using Handler = std::function<void(QByteArrayView chunk)>;

    // Bytes waiting at most; the reader waits beyond it, as a terminal whose reader is slow makes the
    // child wait.
    static constexpr qsizetype Limit = 262144;
    // The most the handler gets at once.
    static constexpr qsizetype Slice = 131072;

    PtyOutputQueue() = default;
    ~PtyOutputQueue() { stop(); }
    PtyOutputQueue(const PtyOutputQueue&) = delete;
    PtyOutputQueue& operator=(const PtyOutputQueue&) = delete;

    // Starts delivering to the handler on a thread of its own.
    void start(Handler handler);
    // From the reader. Returns false once the queue is stopped.
    bool push(QByteArrayView bytes);
    void post(std::function<void()> action);
    // Ends the delivering thread after the slice in hand; what waits is dropped.
    void stop();

private:
    void deliver();

    Handler m_handler;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    QByteArray m_waiting;  // under m_mutex
    QByteArray m_taken;    // the delivering thread's
    uint64_t m_pushed = 0; // bytes ever pushed; under m_mutex
    // Each action runs once every byte pushed before it was delivered: its position in the stream.
    std::deque<std::pair<uint64_t, std::function<void()>>> m_actions;
};

} // namespace kestrum
