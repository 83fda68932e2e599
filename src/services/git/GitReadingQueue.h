#pragma once

#include "models/DomainModels.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace kestrum {

class GitWorkers;

// The git readings of folders, one at a time per folder: a request while one runs is folded into one
// more reading after it, which answers every request folded into it. A folder whose last reading
// timed out is read again only after a back-off (doubling with each timeout in a row), except when the
// user asks. Other readings of a folder (the resolving of hook-event folders) take part by claiming it.
// Used from one thread.
class GitReadingQueue final : public QObject {
    Q_OBJECT
public:
    struct BackOff {
        std::chrono::milliseconds first{std::chrono::seconds(30)};
        std::chrono::milliseconds longest{std::chrono::minutes(5)};
    };
    // Reads the folder's snapshot on a worker thread, and says whether git passed its time limit.
    using Reader = std::function<GitSnapshot(const QString& folder, bool& timedOut)>;
    using Done = std::function<void(const GitSnapshot&)>;

    GitReadingQueue(GitWorkers& workers, Reader reader, BackOff backOff, QObject* parent = nullptr);
    ~GitReadingQueue() override;

    // One reading of the folder; `done` runs on this object's thread with its snapshot (not once this
    // object is gone).
    void read(const QString& folder, bool userAsked, Done done);

    // For a reading of the caller's own: false while the folder is read or backs off; otherwise the
    // folder is the caller's until it releases it, saying whether git timed out.
    bool claim(const QString& folder);
    void release(const QString& folder, bool timedOut);

    bool isBackingOff(const QString& folder) const;

private:
    struct Folder {
        bool running = false;
        QList<Done> runningDone;
        // Requests made while it ran or backed off, answered by one more reading.
        bool pending = false;
        bool pendingUserAsked = false;
        QList<Done> pendingDone;
        int timeoutsInARow = 0;
        QDeadlineTimer backOffEnds;
    };

    static QString keyOf(const QString& folder);
    void begin(const QString& folder, Folder& entry, bool userAsked, QList<Done> done);
    // Ends a reading or a claim; answers whether the folder is still known.
    void finish(const QString& folder, bool timedOut);
    void startPending(const QString& folder);
    void armRetry();
    void retryBackedOff();

    GitWorkers& m_workers;
    Reader m_reader;
    BackOff m_backOff;
    QHash<QString, Folder> m_folders;
    QTimer m_retry;
};

} // namespace kestrum
