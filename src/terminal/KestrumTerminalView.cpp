/*
 * Wraps the base view's output path. Each chunk gets a sequence number, is timed around feed and
 * logged. An info sample is written at most once per sampleIntervalMs, and a critical line
 * replaces it for any feed taking slowFeedMs or longer. Byte counts then build up and reach the
 * output callback once reportByteThreshold bytes or reportIntervalMs have passed. The diagnostic
 * strings are read under a mutex because receiveOutput may run on a thread other than the
 * widget's.
 */
#include "terminal/KestrumTerminalView.h"

#include "platform/Logging.h"
#include "platform/Uuid.h"

#include <QElapsedTimer>
#include <QResizeEvent>
#include <QThread>

namespace kestrum {

namespace {

// A single process-wide timer starts on the first call, so readings begin near zero and only
// differences between them mean anything.
qint64 monotonicMilliseconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

KestrumTerminalView::KestrumTerminalView(QWidget* parent) : TerminalView(parent), m_clock(monotonicMilliseconds)
{
}

KestrumTerminalView::~KestrumTerminalView()
{
    // receiveOutput uses this class's members.
    stopReadingOutput();
}

QByteArray KestrumTerminalView::sessionText() const
{
    const std::lock_guard lock(m_diagnosticMutex);
    // Without an id, logs show "unknown".
    return m_diagnosticSessionId ? uuidText(*m_diagnosticSessionId).toUtf8() : QByteArrayLiteral("unknown");
}

QByteArray KestrumTerminalView::kindText() const
{
    const std::lock_guard lock(m_diagnosticMutex);
    return m_diagnosticSessionKind.toUtf8();
}

void KestrumTerminalView::receiveOutput(QByteArrayView chunk)
{
    ++m_feedSequence;
    // m_clock (which can be replaced) drives the sampling throttle, while QElapsedTimer measures
    // the feed itself.
    const qint64 start = m_clock();
    QElapsedTimer elapsed;
    elapsed.start();
    const bool onMain = QThread::currentThread() == thread();
    // The first chunk is always sampled. After a sample at 1000, a chunk at 5999 is not sampled,
    // but one at 6000 is.
    const bool sampleDue = !m_lastFeedLifecycleReportAt || start - *m_lastFeedLifecycleReportAt >= sampleIntervalMs;
    if (sampleDue)
        m_lastFeedLifecycleReportAt = start;
    const qint64 bytes = chunk.size();
    qCDebug(lcTerminal, "Terminal feed started: session %s, kind %s, sequence %lld, bytes %lld, mainThread %d",
            sessionText().constData(), kindText().constData(), static_cast<long long>(m_feedSequence),
            static_cast<long long>(bytes), int(onMain));

    feed(chunk);

    const double elapsedMs = double(elapsed.nsecsElapsed()) / 1e6;
    qCDebug(lcTerminal, "Terminal feed finished: session %s, kind %s, sequence %lld, bytes %lld, elapsedMs %f",
            sessionText().constData(), kindText().constData(), static_cast<long long>(m_feedSequence),
            static_cast<long long>(bytes), elapsedMs);
    // A slow feed is logged as critical instead of the sample, never as both.
    if (elapsedMs >= slowFeedMs) {
        qCCritical(lcTerminal, "Slow terminal feed: session %s, kind %s, sequence %lld, bytes %lld, elapsedMs %f",
                   sessionText().constData(), kindText().constData(),
                   static_cast<long long>(m_feedSequence), static_cast<long long>(bytes), elapsedMs);
    } else if (sampleDue) {
        qCInfo(lcTerminal,
               "Terminal feed sample: session %s, kind %s, sequence %lld, bytes %lld, mainThread %d, elapsedMs %f",
               sessionText().constData(), kindText().constData(),
               static_cast<long long>(m_feedSequence), static_cast<long long>(bytes), int(onMain), elapsedMs);
    }
    reportOutputIfNeeded(bytes);
}

void KestrumTerminalView::reportOutputIfNeeded(qint64 byteCount)
{
    // The first call always reports, since no earlier report exists. After that, chunks of 400 KiB
    // at 1000 and 2000 leave 800 KiB pending, below the 1 MiB threshold. A third at 3000 brings
    // the total to 1200 KiB, which is reported before 5000 ms have passed.
    m_pendingOutputByteCount += byteCount;
    const qint64 now = m_clock();
    const bool intervalPassed = !m_lastOutputReportAt || now - *m_lastOutputReportAt >= reportIntervalMs;
    if (m_pendingOutputByteCount < reportByteThreshold && !intervalPassed)
        return;
    // The count is reset and the time stored before the callback runs, so a report is never
    // counted twice.
    const qint64 reported = std::exchange(m_pendingOutputByteCount, 0);
    m_lastOutputReportAt = now;
    if (QThread::currentThread() != thread()) {
        // The receiver lives on the GUI thread.
        QMetaObject::invokeMethod(
            this,
            [this, reported] {
                if (m_outputReceived)
                    m_outputReceived(reported);
            },
            Qt::QueuedConnection);
        return;
    }
    if (m_outputReceived)
        m_outputReceived(reported);
}

void KestrumTerminalView::resizeEvent(QResizeEvent* event)
{
    TerminalView::resizeEvent(event);
    // m_lastReportedBoundsSize starts at 0x0. A resize that keeps the size skips the full repaint.
    if (size() == m_lastReportedBoundsSize)
        return;
    m_lastReportedBoundsSize = size();
    update();
    viewport()->update();
}

} // namespace kestrum
