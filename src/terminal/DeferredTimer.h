#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace kestrum {

// A QTimer made when it first starts: a widget with many timers that may never run (the view of a
// session never shown) keeps only their settings and what they call. On the thread of the receiver.
class DeferredTimer {
public:
    // What a timeout calls, for as long as the receiver lives; set once, before the first start.
    void callOnTimeout(QObject* receiver, std::function<void()> action) {
        m_receiver = receiver;
        m_action = std::move(action);
    }
    void setSingleShot(bool singleShot) {
        m_singleShot = singleShot;
        if (m_timer)
            m_timer->setSingleShot(singleShot);
    }
    void setInterval(int milliseconds) {
        m_interval = milliseconds;
        if (m_timer)
            m_timer->setInterval(milliseconds);
    }
    int interval() const { return m_interval; }
    bool isActive() const { return m_timer && m_timer->isActive(); }

    void start() { timer().start(); }
    void start(int milliseconds) {
        m_interval = milliseconds;
        timer().start(milliseconds);
    }
    void stop() {
        if (m_timer)
            m_timer->stop();
    }

private:
    QTimer& timer() {
        if (!m_timer) {
            m_timer = std::make_unique<QTimer>();
            m_timer->setSingleShot(m_singleShot);
            m_timer->setInterval(m_interval);
            if (m_receiver)
                QObject::connect(m_timer.get(), &QTimer::timeout, m_receiver, m_action);
        }
        return *m_timer;
    }

    std::unique_ptr<QTimer> m_timer;
    QObject* m_receiver = nullptr;
    std::function<void()> m_action;
    int m_interval = 0;
    bool m_singleShot = false;
};

} // namespace kestrum
