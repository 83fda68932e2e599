#pragma once

#include "terminal/TerminalView.h"

#include <QSize>
#include <QUuid>

#include <functional>
#include <mutex>
#include <optional>

namespace kestrum {

// The session's terminal: feeds every chunk itself so that each one can be timed and logged (on the
// reader thread, where chunks are parsed), reports the amount of output in throttled batches (on the GUI
// thread), and repaints whole when its size changes.
class KestrumTerminalView : public TerminalView {
    Q_OBJECT
public:
    // Milliseconds on a monotonic clock; replaceable so tests can drive the throttle.
    using Clock = std::function<qint64()>;

    static constexpr qint64 reportByteThreshold = 1'048'576;
    static constexpr qint64 reportIntervalMs = 5000;
    static constexpr qint64 sampleIntervalMs = 5000;
    static constexpr double slowFeedMs = 250;

    explicit KestrumTerminalView(QWidget* parent = nullptr);
    ~KestrumTerminalView() override;

    void setOutputReceived(std::function<void(qint64 byteCount)> callback) { m_outputReceived = std::move(callback); }
    // The reader thread logs them: set under a lock.
    void setDiagnosticSessionId(std::optional<QUuid> id)
    {
        const std::lock_guard lock(m_diagnosticMutex);
        m_diagnosticSessionId = id;
    }
    void setDiagnosticSessionKind(const QString& kind)
    {
        const std::lock_guard lock(m_diagnosticMutex);
        m_diagnosticSessionKind = kind;
    }
    const std::optional<QUuid>& diagnosticSessionId() const { return m_diagnosticSessionId; }
    const QString& diagnosticSessionKind() const { return m_diagnosticSessionKind; }
    qint64 pendingOutputByteCount() const { return m_pendingOutputByteCount; }
    qint64 feedSequence() const { return m_feedSequence; }
    void setClock(Clock clock) { m_clock = std::move(clock); }

protected:
    void receiveOutput(QByteArrayView chunk) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reportOutputIfNeeded(qint64 byteCount);
    QByteArray sessionText() const;
    QByteArray kindText() const;

    std::function<void(qint64)> m_outputReceived;
    mutable std::mutex m_diagnosticMutex;
    std::optional<QUuid> m_diagnosticSessionId;
    QString m_diagnosticSessionKind = QStringLiteral("unknown");
    qint64 m_pendingOutputByteCount = 0;
    std::optional<qint64> m_lastOutputReportAt;       // none: the distant past
    std::optional<qint64> m_lastFeedLifecycleReportAt; // none: the distant past
    QSize m_lastReportedBoundsSize{0, 0};
    qint64 m_feedSequence = 0;
    Clock m_clock;
};

} // namespace kestrum
