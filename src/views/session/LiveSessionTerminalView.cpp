/*
 * Hosts the selected live session's terminal in a single TerminalPane, with a Codex CLI hook trust
 * notice above it. updateNotice decides whether the notice shows from three inputs: the session
 * kind last passed to showSession, the dismissal stored in the app settings, and this view's own
 * closed flag. The notice's two callbacks either set that flag (close for now) or ask AppState to
 * dismiss it for good, and both recompute visibility at once. resetTransientState clears only the
 * flag, so the next showing of a Codex session brings the notice back unless it was dismissed in
 * the settings.
 */
#include "views/session/LiveSessionTerminalView.h"

#include "state/AppState.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalPane.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/SessionStatus.h"
#include "views/session/CodexHookTrustNotice.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

LiveSessionTerminalView::LiveSessionTerminalView(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_notice(new CodexHookTrustNotice(
                                           [this] {
                                               // Closed only for now: the flag outlives switches
                                               // between sessions until resetTransientState clears
                                               // it.
                                               m_isNoticeClosed = true;
                                               updateNotice();
                                           },
                                           [this] {
                                               // updateNotice reads the dismissal back through
                                               // appSettings, so it runs after the state call.
                                               m_state.dismissCodexHookTrustNotice();
                                               updateNotice();
                                           },
                                           this)),
      m_pane(new TerminalPane(this)) {
    setObjectName(QStringLiteral("liveSessionTerminalView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_notice);
    column->addWidget(m_pane, 1);
    // Hidden until the first showSession; m_kind starts as terminal, for which updateNotice would
    // hide it anyway.
    m_notice->hide();
}

void LiveSessionTerminalView::showSession(SessionRuntime& session) {
    const SessionRecord& record = session.record();
    // Stored before updateNotice, which decides from it.
    m_kind = record.kind;
    updateNotice();
    m_pane->showSession(*session.terminalView(), record.kind, record.claudeMouseReportingEnabled);
    // Assistive technology names the terminal by its session (each pass: titles change).
    const QString name = sessionSpokenName(record.kind, session.displayTitle());
    // Set only when it differs, since this runs on every refresh pass.
    if (session.terminalView()->accessibleName() != name)
        session.terminalView()->setAccessibleName(name);
}

void LiveSessionTerminalView::resetTransientState() {
    m_isNoticeClosed = false;
}

bool LiveSessionTerminalView::isNoticeShown() const {
    return !m_notice->isHidden();
}

void LiveSessionTerminalView::updateNotice() {
    const bool shown = m_kind == SessionKind::codexCLI &&
                       !m_state.appSettings().codexHookTrustNoticeDismissed && !m_isNoticeClosed;
    m_notice->setVisible(shown);
}

void LiveSessionTerminalView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), KestrumTheme::terminalBackground());
}

} // namespace kestrum
