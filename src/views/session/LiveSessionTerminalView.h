#pragma once

#include "models/DomainModels.h"

#include <QWidget>

namespace kestrum {

class AppState;
class CodexHookTrustNotice;
class SessionRuntime;
class TerminalPane;

// The selected live session: its terminal in the window's one terminal pane and, for Codex CLI, the
// hook notice above it. The notice closed for now stays closed while this view stays in place,
// also across sessions, until the area shows another view here.
class LiveSessionTerminalView : public QWidget {
    Q_OBJECT
public:
    explicit LiveSessionTerminalView(AppState& state, QWidget* parent = nullptr);

    // Brings the view up to date in a refresh pass: the session's terminal is moved into the pane
    // when it is not there yet, and styled every time.
    void showSession(SessionRuntime& session);
    // The area shows another view in this one's place: the next showing starts afresh.
    void resetTransientState();

    bool isCodexHookTrustNoticeClosed() const { return m_isNoticeClosed; }
    bool isNoticeShown() const;
    CodexHookTrustNotice& notice() const { return *m_notice; }
    TerminalPane& terminalPane() const { return *m_pane; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateNotice();

    AppState& m_state;
    CodexHookTrustNotice* m_notice;
    TerminalPane* m_pane;
    bool m_isNoticeClosed = false;
    SessionKind m_kind = SessionKind::terminal;
};

} // namespace kestrum
