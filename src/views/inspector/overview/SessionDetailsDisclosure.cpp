/*
 * Builds a card whose collapsible disclosure has a coloured dot with a "kind · state" label as its
 * header and a column of detail rows as its body. The constructor makes every row once and stacks
 * them. setSession then refills them from a SessionRuntime and shows or hides the optional rows:
 * the agent-session row needs an id, the mouse row a live Claude Code session, and the settings
 * row both troubleshooting and a configuration URL. The dot and the status value share the status
 * colour.
 */
#include "views/inspector/overview/SessionDetailsDisclosure.h"

#include "platform/FileUrl.h"
#include "state/SessionRuntime.h"
#include "state/WorkspaceRuntime.h"
#include "views/inspector/overview/ClaudeMouseReportingRow.h"
#include "views/inspector/overview/CopyableDetailRow.h"
#include "views/inspector/overview/DetailRow.h"
#include "views/inspector/overview/Disclosure.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/SessionStatus.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

// A fixed 7×7 filled circle painted in the session's status colour; it needs no layout beyond its
// fixed size.
class SessionDetailsDisclosure::Dot : public QWidget {
public:
    static constexpr int side = 7;
    Dot() { setFixedSize(side, side); }
    void setColor(const QColor& color) {
        // Repaints only when the colour really changes, so refilling with the same state costs no
        // paint.
        if (color == m_color)
            return;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        // The ellipse fills the whole widget rect, and the square fixed size makes it a circle.
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// The agent-session row starts with no label, because its label depends on the session kind and is
// set in setSession.
SessionDetailsDisclosure::SessionDetailsDisclosure(AppState& state, QWidget* parent)
    : KestrumCard(parent), m_dot(new Dot), m_label(new ElidedLabel(Qt::ElideRight)),
      m_status(new DetailRow(QStringLiteral("Status"))), m_agent(new DetailRow(QStringLiteral("Agent"))),
      m_agentSession(new CopyableDetailRow(QString(), CopyableDetailRow::DisplayStyle::value)),
      m_mouseReporting(new ClaudeMouseReportingRow(state)),
      m_branch(new CopyableDetailRow(QStringLiteral("Branch"), CopyableDetailRow::DisplayStyle::value)),
      m_workingDirectory(
          new CopyableDetailRow(QStringLiteral("Working directory"), CopyableDetailRow::DisplayStyle::path)),
      m_settings(new CopyableDetailRow(QStringLiteral("Settings"), CopyableDetailRow::DisplayStyle::path)) {
    auto* label = new QWidget;
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(8);
    m_label->setFont(KestrumFonts::system(12, QFont::DemiBold));
    m_label->setTextColor(KestrumTheme::warmPaper());
    labelRow->addWidget(m_dot);
    // The stretch gives the label all spare width beside the fixed dot, so a long label elides
    // instead of crowding the dot.
    labelRow->addWidget(m_label, 1);

    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(9);
    m_agent->setValueColor(KestrumTheme::warmPaper());
    // Rows appear in this order from top to bottom, whether or not some are hidden later.
    for (QWidget* row : std::initializer_list<QWidget*>{m_status, m_agent, m_agentSession, m_mouseReporting,
                                                        m_branch, m_workingDirectory, m_settings})
        rows->addWidget(row);

    m_disclosure = new Disclosure(label, content, 10);
    m_disclosure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setContent(m_disclosure);
}

QString SessionDetailsDisclosure::labelText() const {
    return m_label->text();
}

// Each call rewrites every shown value, so it can be called again on every refresh with the same
// or another session.
void SessionDetailsDisclosure::setSession(const SessionRuntime& session, bool troubleshooting) {
    const SessionRecord& record = session.record();
    const QString kind = sessionKindDisplayTitle(record.kind);
    const QString state = statusLabel(record.state);
    const QColor stateColor = statusColor(record.state);
    m_dot->setColor(stateColor);
    // For example, a Claude Code session that is running gives "Claude Code · Running".
    m_label->setText(kind + u" \u00b7 " + state);

    m_status->setValue(state);
    m_status->setValueColor(stateColor);
    m_agent->setValue(kind);

    // The row is hidden when there is no id; its old value is then kept but not shown.
    m_agentSession->setVisible(record.agentSessionId.has_value());
    if (record.agentSessionId) {
        // The label follows the kind, e.g. "Claude Code session".
        m_agentSession->setLabel(kind + u" session");
        m_agentSession->setValue(*record.agentSessionId);
    }

    // Historical sessions of Claude Code get no mouse switch, since only a live session is passed
    // to the row.
    const bool mouseReporting = record.kind == SessionKind::claudeCode && !session.isHistorical();
    m_mouseReporting->setVisible(mouseReporting);
    if (mouseReporting)
        m_mouseReporting->setSession(session);

    const QString& branch = session.workspace()->git().branch;
    // An empty branch shows an em dash rather than a blank value.
    m_branch->setValue(branch.isEmpty() ? QStringLiteral("\u2014") : branch);
    m_workingDirectory->setValue(
        session.currentDirectory().value_or(urlPath(session.workspace()->record().path)));

    // The settings path is shown only while troubleshooting and only when the session has a
    // configuration URL.
    const bool settings = troubleshooting && session.configurationUrl().has_value();
    m_settings->setVisible(settings);
    if (settings)
        m_settings->setValue(urlPath(*session.configurationUrl()));
}

} // namespace kestrum
