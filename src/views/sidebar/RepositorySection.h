#pragma once

#include "models/DomainModels.h"
#include "views/sidebar/CreateTaskSheet.h"
#include "views/sidebar/RemoveRepositorySheet.h"
#include "views/sidebar/RemoveTaskConfirmation.h"
#include "views/sidebar/RepositoryHeader.h"
#include "views/sidebar/WorkspaceRow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class QAbstractButton;
class QWidget;

namespace kestrum {

class AppState;
class PlainButton;
class RepositoryList;
class WindowRefresh;
class WorkspaceRuntime;

// One registered repository in the sidebar: its header (collapse, start a task) and, unless it is
// collapsed, the main checkout's row and a row per task, kept as values for the list to lay out and
// show. What a header or row shows is worked out when it is first shown and again when its inputs
// change while it is; rows never shown cost no more than their place. The section opens the
// create-task and remove-repository sheets and the confirmation that removes a task's worktree; what
// they do is the state's work. Its view state (the sheets open) lives as long as the repository
// stays registered.
class RepositorySection : public QObject {
    Q_OBJECT
public:
    struct Row {
        // The main checkout's workspace id, or the task's id.
        QUuid key;
        QUuid workspaceId;
        std::optional<TaskRecord> task;
        // Until the row is shown, and again after its inputs changed: none.
        std::optional<WorkspaceRowModel> model;
    };

    // Sheets and the confirmation open over `sheetParent`; the widgets in sight are `list`'s.
    RepositorySection(AppState& state, WindowRefresh& refresh, RepositoryList& list,
                      const QUuid& repositoryId, QWidget& sheetParent);
    ~RepositorySection() override;

    const QUuid& id() const { return m_repository.id; }
    const RepositoryRecord& repository() const { return m_repository; }
    const QList<Row>& rows() const { return m_rows; }
    // What the header and a row show, worked out when first asked.
    const RepositoryHeaderModel& headerModel() const;
    const WorkspaceRowModel& rowModel(int index) const;
    // The index of the row with this key, or -1.
    int rowIndex(const QUuid& key) const;
    // Workspaces the section shows whose records name another repository (a state file edited by
    // hand): changes are routed to sections by the workspace's repository, these by this list.
    const QList<QUuid>& strayWorkspaceIds() const { return m_strays; }

    bool canCreateTask() const { return headerModel().canCreateTask; }
    const QString& createTaskHelp() const { return headerModel().createTaskHelp; }

    // The header's widgets and a row's widget while they are in sight; else none.
    QAbstractButton* collapseButton() const;
    PlainButton* createTaskButton() const;
    QWidget* header() const;
    // The main checkout's row by its workspace id, a task's row by the task id.
    WorkspaceRow* row(const QUuid& key) const;
    qsizetype rowCount() const { return m_rows.size(); }

    CreateTaskSheet* createTaskSheet() const { return m_createSheet; }
    RemoveRepositorySheet* removeRepositorySheet() const { return m_removeSheet; }
    RemoveTaskConfirmation* removeTaskConfirmation() const { return m_confirmation; }

    // What the header's buttons, its menu and a task row's "Remove Task" do.
    void toggleCollapsed();
    void openCreateTaskSheet();
    void openRemoveRepositorySheet();
    void confirmTaskRemoval(const TaskRecord& task);
    void showHeaderMenu(QWidget& header, const QPoint& position);

    // In a pass: takes the record the sidebar hands in and lists the rows again where their inputs
    // changed (record, tasks, the workspaces found); rows whose workspace did not change keep what
    // they show. Answers whether the rows' keys changed, which calls for a new layout of the list.
    bool sync(const RepositoryRecord& repository, bool workspacesChanged);
    // In a pass: the rows of one workspace (and the header, for the main checkout) worked out again,
    // now for those shown, when next shown for the others.
    void updateWorkspace(const QUuid& workspaceId);
    // In a pass: the header worked out again.
    void updateHeader();

private:
    AppState& m_state;
    WindowRefresh& m_refresh;
    RepositoryList& m_list;
    QWidget& m_sheetParent;
    RepositoryRecord m_repository;
    bool m_built = false;
    QList<TaskRecord> m_tasks;
    // What is shown is worked out on demand, also by const readers.
    mutable std::optional<RepositoryHeaderModel> m_header;
    mutable QList<Row> m_rows;
    QList<QUuid> m_strays;

    QPointer<CreateTaskSheet> m_createSheet;
    QPointer<RemoveRepositorySheet> m_removeSheet;
    QPointer<RemoveTaskConfirmation> m_confirmation;
};

} // namespace kestrum
