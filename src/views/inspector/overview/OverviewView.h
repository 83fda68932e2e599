#pragma once

#include "views/inspector/overview/OverviewColumn.h"

#include <QUuid>

#include <optional>

namespace kestrum {

// The Overview of the selected session's workspace, with the session's attention card and details.
// It follows the session by id; the details' open state lasts as long as the view, also when it is
// given another session.
class OverviewView : public OverviewColumn {
    Q_OBJECT
public:
    OverviewView(WindowRefresh& refresh, std::optional<QUuid> sessionId, QWidget* parent = nullptr);

    std::optional<QUuid> sessionId() const { return m_sessionId; }
    void setSessionId(std::optional<QUuid> sessionId);
    bool isSessionDetailsExpanded() const;

private:
    void followState();

    std::optional<QUuid> m_sessionId;
};

} // namespace kestrum
