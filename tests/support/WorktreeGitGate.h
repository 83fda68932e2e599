#pragma once

#include "TempGitRepository.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kestrum {

// Runs the application's git through a wrapper that holds every "git worktree <verb>" until the
// test releases it, so that a test can act while a task operation waits for git. Every other git
// command passes straight through. Released (and the runner restored) on destruction.
class WorktreeGitGate {
public:
    explicit WorktreeGitGate(const QString& verb);
    ~WorktreeGitGate();
    WorktreeGitGate(const WorktreeGitGate&) = delete;
    WorktreeGitGate& operator=(const WorktreeGitGate&) = delete;

    // Spins the event loop until a git command waits at the gate.
    bool waitUntilHeld(int timeoutMs = 5000) const;
    void release() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedGitExecutable> m_executable;
};

} // namespace kestrum
