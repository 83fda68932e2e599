/*
 * Shows the Overview column of one workspace with no session. In every refresh pass, and whenever
 * the id changes, it looks the workspace up in the app state and presents it anew.
 */
#include "views/inspector/overview/WorkspaceOverviewView.h"

#include "views/kit/WindowRefresh.h"

namespace kestrum {

WorkspaceOverviewView::WorkspaceOverviewView(WindowRefresh& refresh, std::optional<QUuid> workspaceId,
                                             QWidget* parent)
    : OverviewColumn(refresh, false, parent), m_workspaceId(workspaceId) {
    connect(&refresh, &WindowRefresh::pass, this, &WorkspaceOverviewView::followState);
    // Filled at once so the view is not empty until the first refresh pass.
    followState();
}

void WorkspaceOverviewView::setWorkspaceId(std::optional<QUuid> workspaceId) {
    // An unchanged id does nothing, so repeated calls cost no lookup.
    if (workspaceId == m_workspaceId)
        return;
    m_workspaceId = workspaceId;
    followState();
}

void WorkspaceOverviewView::followState() {
    // Passing no session makes the column present the workspace alone.
    present(refresh().state().workspace(m_workspaceId), nullptr);
}

} // namespace kestrum
