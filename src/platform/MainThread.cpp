/*
 * Keeps three pools that are built lazily and never deleted. A mutex-guarded list holds further
 * pools registered from elsewhere, so that waitForBackgroundWork can wait on every pool in turn.
 */
#include "platform/MainThread.h"

#include <QMutex>

#include <vector>

namespace kestrum {

QThreadPool& utilityPool()
{
    // Built on the first call, with thread-safe static initialisation, and never deleted, so it
    // outlives every static object.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

QThreadPool& userInitiatedPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

QThreadPool& externalCommandPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

namespace {

// The pools of the layers above, left alive like the ones here.
struct MorePools {
    QMutex mutex;
    std::vector<QThreadPool*> pools;
};

MorePools& morePools()
{
    static auto* more = new MorePools;
    return *more;
}

} // namespace

void addBackgroundPool(QThreadPool& pool)
{
    const QMutexLocker lock(&morePools().mutex);
    morePools().pools.push_back(&pool);
}

void waitForBackgroundWork(int timeoutMs)
{
    // The list is copied under the lock and waited on outside it, so registering a pool never
    // blocks behind a wait.
    std::vector<QThreadPool*> pools{&utilityPool(), &userInitiatedPool(), &externalCommandPool()};
    {
        const QMutexLocker lock(&morePools().mutex);
        pools.insert(pools.end(), morePools().pools.begin(), morePools().pools.end());
    }
    for (QThreadPool* pool : pools)
        pool->waitForDone(timeoutMs);
}

} // namespace kestrum
