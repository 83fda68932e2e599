#pragma once

#include "GitCommandGate.h"

namespace kestrum {

// Holds every "git worktree <verb>" until the test releases it (see GitCommandGate).
class WorktreeGitGate : public GitCommandGate {
public:
    explicit WorktreeGitGate(const QString& verb) : GitCommandGate(QStringLiteral("worktree ") + verb) {}
};

} // namespace kestrum
