#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;

namespace kestrum {

// A single-shot timer on CLOCK_BOOTTIME, which keeps counting while the machine is suspended
// (QTimer's monotonic clock stops then, so a long period would stretch by the time asleep).
class BootClockTimer final : public QObject {
    Q_OBJECT
public:
    explicit BootClockTimer(QObject* parent = nullptr);
    ~BootClockTimer() override;

    // (Re)arms the timer; a non-positive interval fires on the next event-loop turn.
    void start(std::chrono::nanoseconds interval);
    void stop();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void timeout();

private:
    void expire();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Only where the kernel offers no boot-clock timer.
    QTimer m_fallback;
    bool m_active = false;
};

} // namespace kestrum
