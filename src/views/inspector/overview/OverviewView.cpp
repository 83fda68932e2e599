/*
 * Keeps a session's Overview in step with app state. On every WindowRefresh pass, and on every
 * change of session id, it looks the session up again and presents that session's workspace. The
 * view is built with forSession true, so the details disclosure always exists and
 * isSessionDetailsExpanded can dereference it.
 */
#include "views/inspector/overview/OverviewView.h"

#include "views/inspector/overview/Disclosure.h"
#include "views/inspector/overview/SessionDetailsDisclosure.h"
#include "views/kit/WindowRefresh.h"

namespace kestrum {

OverviewView::OverviewView(WindowRefresh& refresh, std::optional<QUuid> sessionId, QWidget* parent)
    : OverviewColumn(refresh, true, parent), m_sessionId(sessionId) {
    connect(&refresh, &WindowRefresh::pass, this, &OverviewView::followState);
    followState();
}

void OverviewView::setSessionId(std::optional<QUuid> sessionId) {
    // An unchanged id returns early and skips a lookup and redraw.
    if (sessionId == m_sessionId)
        return;
    m_sessionId = sessionId;
    followState();
}

bool OverviewView::isSessionDetailsExpanded() const {
    return sessionDetails()->disclosure().isExpanded();
}

void OverviewView::followState() {
    // No id, or an id no longer found, gives a null session and so an empty column.
    const SessionRuntime* session = m_sessionId ? refresh().state().session(*m_sessionId) : nullptr;
    // The session's own workspace, not the selected one.
    present(session ? session->workspace() : nullptr, session);
}

} // namespace kestrum
