#pragma once

#include "views/inspector/overview/OverviewColumn.h"

#include <QUuid>

#include <optional>

namespace kestrum {

// The Overview of a workspace while no session is selected. It follows the workspace by id and
// brings itself up to date in every refresh pass.
class WorkspaceOverviewView : public OverviewColumn {
    Q_OBJECT
public:
    WorkspaceOverviewView(WindowRefresh& refresh, std::optional<QUuid> workspaceId,
                          QWidget* parent = nullptr);

    std::optional<QUuid> workspaceId() const { return m_workspaceId; }
    void setWorkspaceId(std::optional<QUuid> workspaceId);

private:
    void followState();

    std::optional<QUuid> m_workspaceId;
};

} // namespace kestrum
