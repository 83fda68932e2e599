#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace kestrum {

// Hands work from a pool thread to the application's thread. The application object is the
// queue's context because it outlives every runtime; the work itself checks its weak references
// there, where nothing can delete them concurrently.
template <typename Function>
void deliverToMainThread(Function&& function)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::forward<Function>(function), Qt::QueuedConnection);
}

// Runs work on a pool and hands its result to the GUI thread while the state object lives.
template <typename Work, typename Done>
void runInBackground(QThreadPool& pool, QObject* context, Work work, Done done) {
    QPointer<QObject> guard(context);
    pool.start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        deliverToMainThread([guard, result = std::move(result), done = std::move(done)]() mutable {
            if (guard)
                done(std::move(result));
        });
    });
}

} // namespace kestrum
