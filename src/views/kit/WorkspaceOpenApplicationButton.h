#pragma once

#include "services/opening/WorkspaceOpenApplication.h"

#include <QAction>

#include <functional>

namespace kestrum {

// One application of an open-in menu: its name as written, after its icon (16, the application's
// symbol when it has none). Choosing it runs the action.
class WorkspaceOpenApplicationButton : public QAction {
    Q_OBJECT
public:
    static constexpr int iconSize = 16;

    WorkspaceOpenApplicationButton(WorkspaceOpenApplication application, std::function<void()> action,
                                   QObject* parent = nullptr);

    const WorkspaceOpenApplication& application() const { return m_application; }

private:
    const WorkspaceOpenApplication m_application;
};

} // namespace kestrum
