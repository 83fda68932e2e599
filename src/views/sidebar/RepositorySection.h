#pragma once

#include "models/DomainModels.h"
#include "views/kit/KeyedChildren.h"
#include "views/sidebar/CreateTaskSheet.h"
#include "views/sidebar/RemoveRepositorySheet.h"
#include "views/sidebar/RemoveTaskConfirmation.h"
#include "views/sidebar/WorkspaceRow.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace kestrum {

class AppState;
class PlainButton;
class WindowRefresh;

// One registered repository in the sidebar: a header that collapses the section and starts a task,
// and under it the main checkout's row and a row per task. It opens the create-task and
// remove-repository sheets and the confirmation that removes a task's worktree; what they do is the
// state's work.
class RepositorySection : public QWidget {
    Q_OBJECT
public:
    RepositorySection(AppState& state, WindowRefresh& refresh, const QUuid& repositoryId,
                      QWidget* parent = nullptr);
    ~RepositorySection() override;

    // The record as the sidebar hands it in at every pass; the section brings itself up to date.
    void setRepository(const RepositoryRecord& repository);
    const RepositoryRecord& repository() const { return m_repository; }

    bool canCreateTask() const { return m_canCreateTask; }
    const QString& createTaskHelp() const { return m_createTaskHelp; }

    QAbstractButton* collapseButton() const { return m_collapse; }
    PlainButton* createTaskButton() const { return m_createTask; }
    QWidget* header() const { return m_header; }
    // The main checkout's row by its workspace id, a task's row by the task id.
    WorkspaceRow* row(const QUuid& key) const { return m_rows.find(key); }
    qsizetype rowCount() const { return m_rows.size(); }

    CreateTaskSheet* createTaskSheet() const { return m_createSheet; }
    RemoveRepositorySheet* removeRepositorySheet() const { return m_removeSheet; }
    RemoveTaskConfirmation* removeTaskConfirmation() const { return m_confirmation; }

    // What the header's buttons, its menu and a task row's "Remove Task" do.
    void openCreateTaskSheet();
    void openRemoveRepositorySheet();
    void confirmTaskRemoval(const TaskRecord& task);

private:
    void showHeaderMenu(const QPoint& position);
    void updateRows();

    AppState& m_state;
    WindowRefresh& m_refresh;
    RepositoryRecord m_repository;
    bool m_canCreateTask = false;
    QString m_createTaskHelp;

    QVBoxLayout* m_layout;
    QWidget* m_header;
    QAbstractButton* m_collapse;
    PlainButton* m_createTask;
    KeyedChildren<QUuid, WorkspaceRow> m_rows;

    QPointer<CreateTaskSheet> m_createSheet;
    QPointer<RemoveRepositorySheet> m_removeSheet;
    QPointer<RemoveTaskConfirmation> m_confirmation;
};

} // namespace kestrum
