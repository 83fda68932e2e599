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
// The threads of git readings. Their number is not what bounds them: GitWorkers decides how many
// run, and lets a hung one run beside the others.
QThreadPool& gitReadingPool();
// Commands that can hang on the network or a keyring (gh), kept apart so they never delay git.
QThreadPool& externalCommandPool();

// Waits (bounded) for the work of all the pools, so a process can end without threads still
// running over its static objects.
void waitForBackgroundWork(int timeoutMs);

} // namespace kestrum
