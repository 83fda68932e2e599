/*
 * Builds the middle pane once: a header, a tab bar, and a PageStack holding the four content
 * views. On every WindowRefresh pass it rebuilds what they show. refreshPass picks one page from
 * the selection: the welcome when no workspace is selected, otherwise the empty, historical or
 * live view depending on the selected session. Every page switch goes through showContent, which
 * resets the live view's transient state whenever another page is chosen.
 */
#include "views/session/MainTerminalView.h"

#include "state/AppState.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalPane.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PageStack.h"
#include "views/kit/WindowRefresh.h"
#include "views/session/EmptyWorkspaceView.h"
#include "views/session/HistoricalSessionView.h"
#include "views/session/LiveSessionTerminalView.h"
#include "views/session/SessionTabBar.h"
#include "views/session/TerminalFocusKeeper.h"
#include "views/session/WelcomeView.h"
#include "views/session/WorkspaceHeader.h"

#include <QVBoxLayout>

namespace kestrum {

MainTerminalView::MainTerminalView(AppState& state, WindowRefresh& refresh, QWidget* parent)
    : QWidget(parent), m_state(state), m_refresh(refresh), m_header(new WorkspaceHeader(refresh, this)),
      m_tabBar(new SessionTabBar(state, this)), m_content(new PageStack(this)),
      m_live(new LiveSessionTerminalView(state)), m_historical(new HistoricalSessionView(state)),
      m_empty(new EmptyWorkspaceView(state)), m_welcome(new WelcomeView(state)) {
    setObjectName(QStringLiteral("mainTerminalView"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, KestrumTheme::appBackground());
    setPalette(background);

    // Each page is added once here; later passes only switch the current page, so every view keeps
    // its widgets and state between showings.
    for (QWidget* page : {static_cast<QWidget*>(m_live), static_cast<QWidget*>(m_historical),
                          static_cast<QWidget*>(m_empty), static_cast<QWidget*>(m_welcome)})
        m_content->addPage(page);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_tabBar);
    column->addWidget(m_content, 1);

    new TerminalFocusKeeper(*this, m_live->terminalPane());

    connect(&refresh, &WindowRefresh::pass, this, &MainTerminalView::refreshPass);
    // Run once directly so the pane matches the current state before the first refresh pass
    // arrives.
    refreshPass();
}

QWidget* MainTerminalView::currentContent() const {
    return m_content->currentPage();
}

QWidget* MainTerminalView::shownTerminal() const {
    // Null whenever another page is current, even though the live view still holds the pane.
    return currentContent() == m_live ? m_live->terminalPane().terminalView() : nullptr;
}

void MainTerminalView::refreshPass() {
    WorkspaceRuntime* workspace = m_state.selectedWorkspace();
    if (!workspace) {
        m_header->hide();
        m_tabBar->hide();
        // Without a workspace the tabs are hidden, so any open close question is withdrawn too.
        m_tabBar->dismissCloseConfirmation();
        m_welcome->setAdding(m_state.isResolvingRepository());
        showContent(m_welcome);
        return;
    }
    // Not required to belong to the workspace: whatever session is selected is shown.
    SessionRuntime* session = m_state.selectedSession();
    // Header and tab bar are filled for this workspace before being shown again.
    m_header->showWorkspace(*workspace, session);
    m_tabBar->showWorkspace(m_refresh, *workspace, m_state.selectedWorkspaceSessions());
    m_header->show();
    m_tabBar->show();
    // No selected session gives the empty view, a historical one the historical view, and any
    // other session the live view; each model or session is set before its page becomes current.
    if (!session) {
        m_empty->setModel(EmptyWorkspaceModel::make(m_refresh, *workspace));
        showContent(m_empty);
    } else if (session->isHistorical()) {
        m_historical->setModel(HistoricalSessionModel::make(m_refresh, *session));
        showContent(m_historical);
    } else {
        m_live->showSession(*session);
        showContent(m_live);
    }
}

void MainTerminalView::showContent(QWidget* content) {
    // The live view shown anew starts with its notice open again.
    if (content != m_live)
        m_live->resetTransientState();
    m_content->setCurrentPage(content);
}

} // namespace kestrum
