#pragma once

#include <QUuid>
#include <QWidget>

class QCheckBox;

namespace kestrum {

class AppState;
class SessionRuntime;

// The switch that lets a Claude Code session's terminal pass mouse events on, with its note. It shows
// the session record's flag and keeps no value of its own; a toggle asks the state to change the
// flag of the session it names by id.
class ClaudeMouseReportingRow : public QWidget {
    Q_OBJECT
public:
    explicit ClaudeMouseReportingRow(AppState& state, QWidget* parent = nullptr);

    void setSession(const SessionRuntime& session);
    QCheckBox& checkBox() const { return *m_checkBox; }

private:
    AppState& m_state;
    QUuid m_sessionId;
    QCheckBox* m_checkBox;
};

} // namespace kestrum
