#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <utility>

namespace kestrum {

// Queues work onto the context object's thread (the GUI thread for application objects).
// Runs after the current handler returns, in order; dropped if the context is destroyed first.
template <typename Function>
void postTo(QObject* context, Function&& function)
{
    QMetaObject::invokeMethod(context, std::forward<Function>(function), Qt::QueuedConnection);
}

// Background work of utility priority: git reads, gh, discovery.
QThreadPool& utilityPool();
// Background work the user waits for: worktree creation and removal.
QThreadPool& userInitiatedPool();
// Commands that can hang on the network or a keyring (gh), kept apart so they never delay git.
QThreadPool& externalCommandPool();

// A pool kept by a layer above this one, for waitForBackgroundWork to wait for too; it must live for good.
void addBackgroundPool(QThreadPool& pool);

// Waits (bounded) for the work of all the pools, so a process can end without threads still
// running over its static objects.
void waitForBackgroundWork(int timeoutMs);

} // namespace kestrum
