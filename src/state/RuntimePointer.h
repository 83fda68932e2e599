#pragma once

#include <QObject>

#include <memory>
#include <utility>

namespace kestrum {

// Runtimes are shared between the application state and the work that refers to them; the last
// owner may drop one inside a signal of its own or on a worker thread, so deletion is deferred to
// the object's thread.
template <typename T, typename... Arguments>
std::shared_ptr<T> makeRuntime(Arguments&&... arguments)
{
    return std::shared_ptr<T>(new T(std::forward<Arguments>(arguments)...), [](T* runtime) {
        runtime->deleteLater();
    });
}

} // namespace kestrum
