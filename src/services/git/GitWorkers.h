#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>

namespace kestrum {

// The threads that git readings run on. A few readings run at once; one that is still running after
// `slowAfter` (a hung file system, a configuration that includes a pipe, a huge repository) no longer
// counts against them, so the readings waiting behind it start without waiting for its time limit.
// Slow readings are bounded by their callers, who run at most one per folder. Used from one thread.
class GitWorkers final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultSlowAfter{250};
    static int defaultRegularWorkers();

    explicit GitWorkers(int regularWorkers = defaultRegularWorkers(),
                        std::chrono::milliseconds slowAfter = defaultSlowAfter, QObject* parent = nullptr);
    ~GitWorkers() override;

    // Runs `work` on a worker thread, then `done` on this object's thread (not once this object is
    // gone). Work the user waits for goes before the work waiting for a worker.
    void start(std::function<void()> work, std::function<void()> done, bool userAsked = false);

    // For tests: readings running now, those of them counted as slow, and those waiting for a worker.
    int runningCount() const { return int(m_running.size()); }
    int slowCount() const { return int(m_running.size()) - m_regularRunning; }
    int waitingCount() const { return int(m_waiting.size()); }

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
    };
    struct Running {
        QElapsedTimer since;
        bool regular = true;
    };

    void startWaiting();
    void launch(Job job);
    void finished(quint64 id, const std::function<void()>& done);
    // Releases the workers of readings that became slow, and arms the check for the next one.
    void checkSlow();

    int m_regularWorkers;
    std::chrono::milliseconds m_slowAfter;
    std::deque<Job> m_waiting;
    std::map<quint64, Running> m_running;
    int m_regularRunning = 0;
    quint64 m_nextId = 0;
    QTimer m_slowCheck;
};

} // namespace kestrum
