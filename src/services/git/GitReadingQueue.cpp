/*
 * Runs at most one git reading per folder at a time, keyed by the cleaned path, and backs off a
 * folder whose readings keep timing out. A request that arrives while its folder is busy, or while
 * the folder is backing off and the user did not ask, is parked with its callback; when the
 * running reading finishes, or the retry timer finds the back-off over, every parked callback is
 * answered by one new reading. `claim` and `release` let other code hold a folder in the same way,
 * without the reader.
 */
#include "services/git/GitReadingQueue.h"

#include "services/git/GitWorkers.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <memory>

namespace kestrum {

GitReadingQueue::GitReadingQueue(GitWorkers& workers, Reader reader, BackOff backOff, QObject* parent)
    : QObject(parent), m_workers(workers), m_reader(std::move(reader)), m_backOff(backOff)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &GitReadingQueue::retryBackedOff);
}

GitReadingQueue::~GitReadingQueue() = default;

// "/a/b/", "/a/./b" and "/a/b" are one folder.
QString GitReadingQueue::keyOf(const QString& folder)
{
    return QDir::cleanPath(folder);
}

bool GitReadingQueue::isBackingOff(const QString& folder) const
{
    const auto entry = m_folders.constFind(keyOf(folder));
    return entry != m_folders.cend() && entry->timeoutsInARow > 0 && !entry->backOffEnds.hasExpired();
}

void GitReadingQueue::read(const QString& path, bool userAsked, Done done)
{
    const QString folder = keyOf(path);
    Folder& entry = m_folders[folder];
    // A user request skips the back-off, but never runs beside a reading already in progress.
    if (entry.running || (!userAsked && isBackingOff(folder))) {
        entry.pending = true;
        entry.pendingUserAsked = entry.pendingUserAsked || userAsked;
        entry.pendingDone.append(std::move(done));
        // While a reading runs, its completion starts the pending one, so the timer is needed only
        // for a back-off.
        if (!entry.running)
            armRetry();
        return;
    }
    // Requests that waited for the back-off are answered by this reading too.
    QList<Done> answered = std::exchange(entry.pendingDone, {});
    entry.pending = false;
    entry.pendingUserAsked = false;
    answered.append(std::move(done));
    begin(folder, entry, userAsked, std::move(answered));
}

void GitReadingQueue::begin(const QString& folder, Folder& entry, bool userAsked, QList<Done> done)
{
    entry.running = true;
    entry.runningDone = std::move(done);
    struct Result {
        GitSnapshot snapshot;
        bool timedOut = false;
    };
    // The worker fills the result and the completion reads it, so both share ownership of it.
    auto result = std::make_shared<Result>();
    m_workers.start(
        [reader = m_reader, folder, result] { result->snapshot = reader(folder, result->timedOut); },
        [self = QPointer(this), folder, result] {
            // The queue may be gone by the time the worker's completion runs.
            if (!self)
                return;
            const QList<Done> answered = std::exchange(self->m_folders[folder].runningDone, {});
            // The folder is marked idle before the callbacks run, so a callback that calls `read`
            // starts a new reading at once.
            self->finish(folder, result->timedOut);
            for (const Done& done : answered) {
                if (done)
                    done(result->snapshot);
            }
            // A callback may have destroyed the queue; if one started a new reading,
            // `startPending` sees the folder running and returns.
            if (self)
                self->startPending(folder);
        },
        userAsked);
}

bool GitReadingQueue::claim(const QString& path)
{
    const QString folder = keyOf(path);
    if (isBackingOff(folder))
        return false;
    Folder& entry = m_folders[folder];
    if (entry.running)
        return false;
    entry.running = true;
    return true;
}

void GitReadingQueue::release(const QString& path, bool timedOut)
{
    const QString folder = keyOf(path);
    finish(folder, timedOut);
    startPending(folder);
}

void GitReadingQueue::finish(const QString& folder, bool timedOut)
{
    Folder& entry = m_folders[folder];
    entry.running = false;
    if (timedOut) {
        ++entry.timeoutsInARow;
        // first, 2 x first, 4 x first ... up to the longest.
        const int doublings = std::min(entry.timeoutsInARow - 1, 16);
        const auto wait =
            std::min<std::chrono::milliseconds>(m_backOff.first * (qint64(1) << doublings), m_backOff.longest);
        entry.backOffEnds.setRemainingTime(wait);
    } else {
        entry.timeoutsInARow = 0;
    }
}

void GitReadingQueue::startPending(const QString& folder)
{
    auto found = m_folders.find(folder);
    if (found == m_folders.end() || found->running)
        return;
    Folder& entry = *found;
    if (!entry.pending) {
        // Nothing to remember about a folder that answered.
        if (entry.timeoutsInARow == 0)
            m_folders.erase(found);
        return;
    }
    if (!entry.pendingUserAsked && isBackingOff(folder)) {
        armRetry();
        return;
    }
    const bool userAsked = entry.pendingUserAsked;
    entry.pending = false;
    entry.pendingUserAsked = false;
    begin(folder, entry, userAsked, std::exchange(entry.pendingDone, {}));
}

void GitReadingQueue::armRetry()
{
    qint64 soonest = -1;
    for (const Folder& entry : std::as_const(m_folders)) {
        if (!entry.pending || entry.running)
            continue;
        // A deadline that has passed gives 0, so the timer fires at once.
        const qint64 left = entry.backOffEnds.remainingTime();
        if (soonest < 0 || left < soonest)
            soonest = left;
    }
    if (soonest >= 0)
        m_retry.start(int(std::min<qint64>(soonest, std::numeric_limits<int>::max())));
}

void GitReadingQueue::retryBackedOff()
{
    QStringList due;
    // Keys are gathered first because `startPending` may erase entries from the map.
    for (auto entry = m_folders.cbegin(); entry != m_folders.cend(); ++entry) {
        if (entry->pending && !entry->running && entry->backOffEnds.hasExpired())
            due.append(entry.key());
    }
    for (const QString& folder : due)
        startPending(folder);
    armRetry();
}

} // namespace kestrum
