#pragma once

#include "views/kit/KestrumCard.h"

namespace kestrum {

class AppState;
class ClaudeMouseReportingRow;
class CopyableDetailRow;
class DetailRow;
class Disclosure;
class ElidedLabel;
class SessionRuntime;

// The selected session in a collapsible card: labelled by its kind and state; open, its status,
// agent, the agent's own session id, the Claude Code mouse switch, branch, working directory and,
// with troubleshooting on, its temporary settings file.
class SessionDetailsDisclosure : public KestrumCard {
    Q_OBJECT
public:
    explicit SessionDetailsDisclosure(AppState& state, QWidget* parent = nullptr);

    void setSession(const SessionRuntime& session, bool troubleshooting);
    Disclosure& disclosure() const { return *m_disclosure; }
    // "Claude Code · Running".
    QString labelText() const;

    DetailRow& statusRow() const { return *m_status; }
    DetailRow& agentRow() const { return *m_agent; }
    CopyableDetailRow& agentSessionRow() const { return *m_agentSession; }
    ClaudeMouseReportingRow& mouseReportingRow() const { return *m_mouseReporting; }
    CopyableDetailRow& branchRow() const { return *m_branch; }
    CopyableDetailRow& workingDirectoryRow() const { return *m_workingDirectory; }
    CopyableDetailRow& settingsRow() const { return *m_settings; }

private:
    class Dot;

    Dot* m_dot;
    ElidedLabel* m_label;
    Disclosure* m_disclosure;
    DetailRow* m_status;
    DetailRow* m_agent;
    CopyableDetailRow* m_agentSession;
    ClaudeMouseReportingRow* m_mouseReporting;
    CopyableDetailRow* m_branch;
    CopyableDetailRow* m_workingDirectory;
    CopyableDetailRow* m_settings;
};

} // namespace kestrum
