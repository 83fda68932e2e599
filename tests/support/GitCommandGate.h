#pragma once

#include "TempGitRepository.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kestrum {

// Runs the application's git through a wrapper that holds every command whose arguments contain
// `words` (for example "for-each-ref", or "worktree add") until the test releases it, so that a test
// can act while the state waits for git. Every other git command passes straight through. Released
// (and the runner restored) on destruction.
class GitCommandGate {
public:
    explicit GitCommandGate(const QString& words);
    ~GitCommandGate();
    GitCommandGate(const GitCommandGate&) = delete;
    GitCommandGate& operator=(const GitCommandGate&) = delete;

    // Spins the event loop until a git command waits at the gate.
    bool waitUntilHeld(int timeoutMs = 5000) const;
    void release() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedGitExecutable> m_executable;
};

} // namespace kestrum
