/*
 * A single-shot timer that arms a boot-clock timerfd and waits on it with a socket notifier, which
 * stays disabled until armed; expire reads the descriptor and emits timeout. When the descriptor
 * cannot be made, a precise single-shot QTimer stands in for it. start, stop and expire all keep
 * m_active in step with whichever of the two is in use.
 */
#include "platform/BootClockTimer.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

namespace kestrum {

BootClockTimer::BootClockTimer(QObject* parent) : QObject(parent)
{
    m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        m_notifier->setEnabled(false);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &BootClockTimer::expire);
    } else {
        m_fallback.setSingleShot(true);
        m_fallback.setTimerType(Qt::PreciseTimer);
        connect(&m_fallback, &QTimer::timeout, this, &BootClockTimer::expire);
    }
}

BootClockTimer::~BootClockTimer()
{
    // The notifier is destroyed before the descriptor it watches is closed.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void BootClockTimer::start(std::chrono::nanoseconds interval)
{
    m_active = true;
    if (m_fd < 0) {
        // Rounded up so the fallback never fires early; for example, 1,500,000 ns becomes 2 ms.
        m_fallback.start(std::chrono::ceil<std::chrono::milliseconds>(interval));
        return;
    }
    // An all-zero expiry would disarm the timer instead of firing it.
    const long long ns = std::max<long long>(interval.count(), 1);
    itimerspec expiry{};
    // For example, 2,500,000,000 ns splits into 2 s and 500,000,000 ns.
    expiry.it_value.tv_sec = time_t(ns / 1'000'000'000);
    expiry.it_value.tv_nsec = long(ns % 1'000'000'000);
    ::timerfd_settime(m_fd, 0, &expiry, nullptr);
    m_notifier->setEnabled(true);
}

void BootClockTimer::stop()
{
    m_active = false;
    if (m_fd < 0) {
        m_fallback.stop();
        return;
    }
    const itimerspec disarm{};
    ::timerfd_settime(m_fd, 0, &disarm, nullptr);
    m_notifier->setEnabled(false);
}

void BootClockTimer::expire()
{
    if (m_fd >= 0) {
        quint64 expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
            return; // re-armed or stopped since the notifier woke up
        // The notifier stays off until the next start, since the timer fires once.
        m_notifier->setEnabled(false);
    }
    m_active = false;
    Q_EMIT timeout();
}

} // namespace kestrum
