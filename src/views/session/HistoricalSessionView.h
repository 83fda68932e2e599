#pragma once

#include "models/DomainModels.h"

#include <QUuid>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace kestrum {

class AppState;
class ProminentButton;
class SessionRuntime;
class WindowRefresh;

// What the historical view shows for a session in one pass.
struct HistoricalSessionModel {
    QUuid sessionId;
    SessionKind kind = SessionKind::claudeCode;
    bool hasAgentSessionId = false;
    bool pathExists = true;

    static HistoricalSessionModel make(WindowRefresh& refresh, const SessionRuntime& session);

    QString title() const;
    // What resuming will do: the agent's own conversation when its id was captured, else a fresh one.
    QString description() const;
    bool offersResume() const { return kind != SessionKind::terminal; }
    QString resumeHelp() const;
    bool operator==(const HistoricalSessionModel&) const = default;
};

// A session restored after a relaunch, whose process no longer runs: what resuming will do, and
// the button that does it.
class HistoricalSessionView : public QWidget {
    Q_OBJECT
public:
    static const QString missingFolderText;

    explicit HistoricalSessionView(AppState& state, QWidget* parent = nullptr);

    const HistoricalSessionModel& model() const { return m_model; }
    void setModel(const HistoricalSessionModel& model);

    QAbstractButton& resumeButton() const;
    const QLabel& titleLabel() const { return *m_title; }
    const QLabel& descriptionLabel() const { return *m_description; }
    const QLabel& missingFolderLabel() const { return *m_missingFolder; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    AppState& m_state;
    HistoricalSessionModel m_model;
    QLabel* m_title;
    QLabel* m_description;
    ProminentButton* m_resume;
    QLabel* m_missingFolder;
};

} // namespace kestrum
