#pragma once

#include <QCoreApplication>
#include <QMetaObject>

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

} // namespace kestrum
