#pragma once

#include "services/processes/ProcessTable.h"

#include <QString>

namespace kestrum {

// What the agents start in a session of its own that is not a command run for the user, so that the process
// poll never reads it as one: Kestrum's own hook runner (with the timeout and curl it starts), which Codex
// runs for every hook; the shell Codex records and tries out as a snapshot at start; the git with which
// Claude Code keeps its plugin marketplaces in its own folder; and a leader that is ending. Known from the
// agents' recorded process trees.
class AgentMachinery {
public:
    explicit AgentMachinery(QString hookRunnerPath);

    // Whether the process (a session leader, whose command line the table holds) starts such machinery.
    bool contains(const ProcessEntry& process) const;

private:
    QByteArray m_runner;
    QByteArray m_quotedRunner;
};

} // namespace kestrum
