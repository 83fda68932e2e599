#pragma once

#include "models/DomainModels.h"
#include "views/kit/AccessibleItem.h"

#include <QAbstractButton>
#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

namespace kestrum {

class AppState;
class SessionRuntime;
class WindowRefresh;
class WorkspaceRuntime;

// The one dot that sums up a workspace: error while its folder is missing or its git read failed;
// else the most pressing state of its sessions (error, waiting, running a command, running; a
// starting session counts as running), stopped, or none without sessions.
std::optional<SessionState> aggregateSessionState(bool pathExists, const GitSnapshot& git,
                                                  const QList<SessionRuntime*>& sessions);
// "Missing path", else the branch (also "(detached)"), else the folder's name.
QString workspaceSubtitle(bool pathExists, const GitSnapshot& git, const WorkspaceRecord& record);

// What one row shows; rows repaint only when it changes.
struct WorkspaceRowModel {
    QUuid workspaceId;
    QString title;
    QString symbol;
    QString subtitle;
    bool isMissing = false;
    bool isSelected = false;
    qsizetype sessionCount = 0;
    std::optional<SessionState> aggregateState;
    // Present on a task's row, whose menu offers "Remove Task".
    std::optional<TaskRecord> task;

    // The row of a workspace: the main checkout's row, or with a task, the task's.
    static WorkspaceRowModel make(const WorkspaceRuntime& workspace, const std::optional<TaskRecord>& task,
                                  bool pathExists, const QList<SessionRuntime*>& sessions, bool isSelected);
    // The row as the state shows it in this pass, the folder asked after once per pass.
    static WorkspaceRowModel make(WindowRefresh& refresh, const WorkspaceRuntime& workspace,
                                  const std::optional<TaskRecord>& task);

    bool operator==(const WorkspaceRowModel&) const = default;
};

// One workspace of a repository's section, painted as one widget: symbol, title, subtitle, session
// count and aggregate dot. A click anywhere selects the workspace; a task's row offers "Remove Task".
// Assistive technology reads a list item named by its title, with its subtitle and state.
class WorkspaceRow : public QAbstractButton, public AccessibleItem {
    Q_OBJECT
public:
    explicit WorkspaceRow(AppState& state, QWidget* parent = nullptr);

    const WorkspaceRowModel& model() const { return m_model; }
    void setModel(const WorkspaceRowModel& model);
    // Run by "Remove Task"; a row without one has an empty menu.
    void setRemoveAction(std::function<void()> action);

    // Every row has the same height.
    static int fixedHeight();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::ListItem; }
    QAccessible::State accessibleState() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    AppState& m_state;
    WorkspaceRowModel m_model;
    std::function<void()> m_removeAction;
};

} // namespace kestrum
