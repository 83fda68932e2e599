/*
 * Runs git reading jobs on a shared low-priority thread pool while limiting how many run as
 * "regular" at once. start queues a job, putting user-asked ones in front, and startWaiting
 * launches queued jobs while regular slots are free. Each launched job is recorded in m_running
 * with a timer. When its work ends, deliverToMainThread hands it to finished, which frees its slot
 * and runs done. The single-shot m_slowCheck marks jobs running past slowAfter as slow and frees
 * their slots, so waiting jobs start beside them.
 */
#include "services/git/GitWorkers.h"

#include "platform/MainThread.h"
#include "platform/MainThreadDelivery.h"

#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace kestrum {

namespace {

// The threads of git readings. Their number is not what bounds them: GitWorkers decides how many run,
// and lets a hung one run beside the others.
QThreadPool& gitReadingPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // Set high so that jobs started beside slow ones seldom wait inside the pool itself.
        p->setMaxThreadCount(256);
        p->setThreadPriority(QThread::LowPriority);
        addBackgroundPool(*p);
        return p;
    }();
    return *pool;
}

} // namespace

int GitWorkers::defaultRegularWorkers()
{
    return std::max(4, QThread::idealThreadCount());
}

GitWorkers::GitWorkers(int regularWorkers, std::chrono::milliseconds slowAfter, QObject* parent)
    : QObject(parent), m_regularWorkers(std::max(1, regularWorkers)), m_slowAfter(slowAfter)
{
    m_slowCheck.setSingleShot(true);
    connect(&m_slowCheck, &QTimer::timeout, this, &GitWorkers::checkSlow);
}

GitWorkers::~GitWorkers() = default;

void GitWorkers::start(std::function<void()> work, std::function<void()> done, bool userAsked)
{
    Job job{std::move(work), std::move(done)};
    if (userAsked)
        m_waiting.push_front(std::move(job));
    else
        m_waiting.push_back(std::move(job));
    startWaiting();
}

void GitWorkers::startWaiting()
{
    while (m_regularRunning < m_regularWorkers && !m_waiting.empty()) {
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        launch(std::move(job));
    }
}

void GitWorkers::launch(Job job)
{
    const quint64 id = m_nextId++;
    Running& running = m_running[id];
    running.since.start();
    ++m_regularRunning;
    // Armed only when idle; checkSlow re-arms it for whichever regular job is due next.
    if (!m_slowCheck.isActive())
        m_slowCheck.start(m_slowAfter);
    gitReadingPool().start(
        [self = QPointer(this), id, work = std::move(job.work), done = std::move(job.done)] {
            work();
            deliverToMainThread([self, id, done] {
                if (self)
                    self->finished(id, done);
            });
        });
}

void GitWorkers::finished(quint64 id, const std::function<void()>& done)
{
    auto running = m_running.find(id);
    if (running != m_running.end()) {
        // A slow job's slot was already given back in checkSlow, so it is not counted twice.
        if (running->second.regular)
            --m_regularRunning;
        m_running.erase(running);
    }
    if (done)
        done();
    startWaiting();
}

void GitWorkers::checkSlow()
{
    const qint64 slowAfter = m_slowAfter.count();
    qint64 nextIn = -1;
    for (auto& [id, running] : m_running) {
        if (!running.regular)
            continue;
        const qint64 elapsed = running.since.elapsed();
        if (elapsed >= slowAfter) {
            running.regular = false;
            --m_regularRunning;
        } else if (nextIn < 0 || slowAfter - elapsed < nextIn) {
            nextIn = slowAfter - elapsed;
        }
    }
    // With no regular job left, the timer stays off until the next launch.
    if (nextIn >= 0)
        m_slowCheck.start(int(nextIn));
    startWaiting();
}

} // namespace kestrum
