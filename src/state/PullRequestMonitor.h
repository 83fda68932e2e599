#pragma once

#include "models/DomainModels.h"

#include <QObject>
#include <QString>

#include <chrono>

namespace kestrum {

class ObservedRepositoryRuntime;
class WorkspaceRuntime;

// Reads the pull request of a checkout's current branch with `gh`, run through the user's login
// shell so that the login PATH applies, and stores it in the runtime. No loop: the application
// state asks for each reading. gh runs on a pool of its own so that a slow gh never delays git.
class PullRequestMonitor final : public QObject {
    Q_OBJECT
public:
    // gh can hang on the network or a locked keyring; after this the reading gives up.
    static constexpr std::chrono::milliseconds defaultTimeLimit = std::chrono::seconds(120);

    explicit PullRequestMonitor(std::chrono::milliseconds timeLimit = defaultTimeLimit,
                                QObject* parent = nullptr);

    // Reads in the workspace's repository root, or its folder while no git reading has a root.
    void refresh(WorkspaceRuntime* workspace);
    // Does nothing for a hidden repository.
    void refresh(ObservedRepositoryRuntime* repository);

    // Never fails: every failure is the empty snapshot with the error text. Blocks while gh runs.
    static PullRequestSnapshot readSnapshotSync(const QString& repo,
                                                std::chrono::milliseconds timeLimit = defaultTimeLimit);

private:
    // Reads off the main thread and hands the result to `store` on it.
    template <typename Store>
    void readSnapshot(const QString& repo, Store store) const;

    std::chrono::milliseconds m_timeLimit;
};

} // namespace kestrum
