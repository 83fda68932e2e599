/*
 * Shows a Claude Code session's mouse reporting flag as a checkbox, with a wrapping note below it,
 * and sends the user's clicks to AppState. The row keeps only the session's id. Each click looks
 * the session up again, asks the state to set the flag, then redraws from the record. setSession()
 * must run before a click can change anything, since an unknown id finds no session.
 */
#include "views/inspector/overview/ClaudeMouseReportingRow.h"

#include "state/AppState.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace kestrum {

namespace {

const QString help = QStringLiteral("Enable mouse reporting when Claude Code is using /tui fullscreen.");

} // namespace

ClaudeMouseReportingRow::ClaudeMouseReportingRow(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_checkBox(new QCheckBox(QStringLiteral("Enable mouse reporting"))) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setPlainToolTip(*this, help);
    m_checkBox->setFont(KestrumFonts::system(10, QFont::Medium));
    setPlainToolTip(*m_checkBox, help);
    auto* note =
        new PlainLabel(QStringLiteral("Enable when using Claude Code /tui fullscreen so terminal mouse "
                                      "interactions are delivered to Claude."),
                       KestrumFonts::system(9), KestrumTheme::mutedSteel());
    note->setWordWrap(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_checkBox, 0, Qt::AlignLeft);
    column->addWidget(note);
    // clicked, not toggled: only the user's toggle asks for a change, never the redraw.
    connect(m_checkBox, &QCheckBox::clicked, this, [this](bool enabled) {
        // When no session has the stored id, the flag is not changed and the box is not redrawn.
        if (SessionRuntime* session = m_state.session(m_sessionId))
            m_state.setClaudeMouseReportingEnabled(enabled, *session);
        // The record decides what shows, also when nothing changed.
        if (SessionRuntime* session = m_state.session(m_sessionId))
            setSession(*session);
    });
}

// setChecked() does not emit clicked, so mirroring the record never sends a change back to the
// state.
void ClaudeMouseReportingRow::setSession(const SessionRuntime& session) {
    m_sessionId = session.id();
    m_checkBox->setChecked(session.record().claudeMouseReportingEnabled);
}

} // namespace kestrum
