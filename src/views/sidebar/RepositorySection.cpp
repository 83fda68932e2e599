/*
 * Builds and keeps what one repository's sidebar section shows. During a refresh pass, sync takes
 * the repository's record and its tasks and lists the rows again: the main checkout first, then
 * one row per task whose workspace is found. Each row keeps its cached model where its inputs are
 * unchanged. Header and row models are worked out lazily on first read and reset by updateHeader
 * and updateWorkspace, which then ask the RepositoryList to redraw any widget in sight. The widget
 * getters return only what the list has made. The sheets and the confirmation open over the sheet
 * parent and are tracked by guarded pointers that turn null once those dialogs are deleted.
 */
#include "views/sidebar/RepositorySection.h"

#include "state/AppState.h"
#include "views/kit/KestrumStyle.h"
#include "views/kit/WindowRefresh.h"
#include "views/sidebar/RepositoryList.h"
#include "widgets/ContextMenu.h"

#include <QAction>

namespace kestrum {

RepositorySection::RepositorySection(AppState& state, WindowRefresh& refresh, RepositoryList& list,
                                     const QUuid& repositoryId, QWidget& sheetParent)
    : QObject(&sheetParent), m_state(state), m_refresh(refresh), m_list(list), m_sheetParent(sheetParent) {
    m_repository.id = repositoryId;
}

// The sheets go with the section, as they would with a view that leaves the window.
RepositorySection::~RepositorySection() {
    // The sheets are children of the sheet parent, not of this section, so they are removed here.
    // Hiding first makes them vanish at once while deletion waits for the event loop; null
    // pointers are skipped.
    for (QWidget* sheet : QList<QWidget*>{m_createSheet, m_removeSheet, m_confirmation}) {
        if (sheet) {
            sheet->hide();
            sheet->deleteLater();
        }
    }
}

QAbstractButton* RepositorySection::collapseButton() const {
    // The header widget itself serves as the collapse button; it is null while the header is out
    // of sight.
    return m_list.headerWidget(id());
}

PlainButton* RepositorySection::createTaskButton() const {
    RepositoryHeader* header = m_list.headerWidget(id());
    return header ? header->createTask() : nullptr;
}

QWidget* RepositorySection::header() const {
    return m_list.headerWidget(id());
}

WorkspaceRow* RepositorySection::row(const QUuid& key) const {
    // A key that is not one of this section's rows gets no widget, even if the list holds a row
    // widget under that key.
    return rowIndex(key) >= 0 ? m_list.rowWidget(key) : nullptr;
}

int RepositorySection::rowIndex(const QUuid& key) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key == key)
            return int(i);
    }
    return -1;
}

// Worked out outside a pass as well (a row scrolled into sight): with the refresh's indexes.
const WorkspaceRowModel& RepositorySection::rowModel(int index) const {
    // m_rows is mutable, so this const reader can fill in the cached model.
    Row& row = m_rows[index];
    if (!row.model) {
        m_refresh.withPassCaches([&] {
            if (const WorkspaceRuntime* workspace = m_refresh.workspace(row.workspaceId)) {
                row.model = WorkspaceRowModel::make(*workspace, row.task, m_refresh.folderExists(*workspace),
                                                    m_refresh.sessions(*workspace),
                                                    m_state.selectedWorkspaceId() == workspace->id());
            } else {
                // Gone since the last pass, which lists the rows again.
                row.model = WorkspaceRowModel{};
                // The placeholder keeps the row's workspace and task so the row still names them
                // until the next pass.
                row.model->workspaceId = row.workspaceId;
                row.model->task = row.task;
            }
        });
    }
    return *row.model;
}

const RepositoryHeaderModel& RepositorySection::headerModel() const {
    if (!m_header) {
        m_refresh.withPassCaches([&] {
            const WorkspaceRuntime* main = m_refresh.workspace(m_repository.mainWorkspaceId);
            // False both when the main checkout is not found and when its folder is missing.
            const bool mainExists = main && m_refresh.folderExists(*main);
            const bool performing = m_state.isPerformingTaskOperation();
            RepositoryHeaderModel header;
            header.name = m_repository.name;
            header.isCollapsed = m_repository.isCollapsed;
            header.canCreateTask = !performing && mainExists;
            // An operation in progress takes precedence over a missing folder. A main workspace
            // that is not found at all disables creation but keeps the plain "Create task" help.
            if (performing)
                header.createTaskHelp = QStringLiteral("Task operation already in progress");
            else if (main && !mainExists)
                header.createTaskHelp =
                    QStringLiteral("Restore the main checkout folder before creating a task");
            else
                header.createTaskHelp = QStringLiteral("Create task");
            m_header = std::move(header);
        });
    }
    return *m_header;
}

bool RepositorySection::sync(const RepositoryRecord& repository, bool workspacesChanged) {
    // The first sync always counts as a changed record, so the header is built and the rows are
    // listed.
    const bool recordChanged = !m_built || repository != m_repository;
    m_repository = repository;
    // A collapsed section shows no rows, so its tasks are not looked at.
    QList<TaskRecord> tasks = repository.isCollapsed ? QList<TaskRecord>() : m_refresh.tasks(repository);
    // Collapsing turns the task list empty, so collapsing a section that has tasks also counts as
    // a change here.
    const bool tasksChanged = tasks != m_tasks;
    // Nothing changed: rows and models stay as they are, and false spares the list a new layout.
    if (!recordChanged && !tasksChanged && !workspacesChanged)
        return false;
    // std::exchange sets m_built and returns its old value, so first is true only on the first
    // call that gets past the early return.
    const bool first = !std::exchange(m_built, true);
    m_tasks = std::move(tasks);
    if (recordChanged)
        updateHeader();

    const QSet<QUuid>& changed = m_refresh.changedWorkspaces();
    const std::optional<QUuid> selected = m_state.selectedWorkspaceId();
    QList<Row> rows;
    // One slot per task, plus one for the main checkout.
    rows.reserve(m_tasks.size() + 1);
    m_strays.clear();
    const auto add = [&](const QUuid& key, const WorkspaceRuntime& workspace,
                         const std::optional<TaskRecord>& task) {
        if (workspace.record().repositoryId != repository.id)
            m_strays.append(workspace.id());
        Row row{key, workspace.id(), task, std::nullopt};
        // On the first build there are no old rows to match; otherwise the old model is found by
        // key.
        const int old = first ? -1 : rowIndex(key);
        if (old >= 0) {
            const Row& before = m_rows[old];
            // The old model is reused only for the same workspace and task, an unchanged
            // selection, and a workspace not changed in this pass. For example, selecting another
            // workspace flips isSelected on two rows, and both lose their models.
            if (before.model && before.workspaceId == workspace.id() && before.task == task &&
                before.model->isSelected == (selected == workspace.id()) && !changed.contains(workspace.id()))
                row.model = before.model;
        }
        rows.append(std::move(row));
    };
    if (!repository.isCollapsed) {
        if (const WorkspaceRuntime* main = m_refresh.workspace(repository.mainWorkspaceId))
            add(main->id(), *main, std::nullopt);
        for (const TaskRecord& task : std::as_const(m_tasks)) {
            // A task whose workspace is not found gets no row.
            if (const WorkspaceRuntime* workspace = m_refresh.workspace(task.workspaceId))
                add(task.id, *workspace, task);
        }
    }

    // Layout depends only on the keys. Adding a task changes the count, which gives true; editing
    // a task under the same id gives false, and only that row is shown again.
    bool keysChanged = first || rows.size() != m_rows.size();
    for (qsizetype i = 0; !keysChanged && i < rows.size(); ++i)
        keysChanged = rows[i].key != m_rows[i].key;
    m_rows = std::move(rows);
    if (!keysChanged) {
        // Rows in sight show what they show now; a new layout does that itself.
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            // Rows without a model are new or invalidated; showRow redraws them if they are in
            // sight, which rebuilds their model through rowModel.
            if (!m_rows[i].model)
                m_list.showRow(*this, int(i));
        }
    }
    return keysChanged;
}

void RepositorySection::updateWorkspace(const QUuid& workspaceId) {
    // The header depends on whether the main checkout's folder exists.
    if (workspaceId == m_repository.mainWorkspaceId)
        updateHeader();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        // Rows whose models were never worked out are skipped; they are worked out when next
        // shown.
        if (row.workspaceId != workspaceId || !row.model)
            continue;
        row.model.reset();
        m_list.showRow(*this, int(i));
    }
}

void RepositorySection::updateHeader() {
    // The list rebuilds the header widget from headerModel if the header is in sight.
    m_header.reset();
    m_list.showHeader(*this);
}

void RepositorySection::toggleCollapsed() {
    // m_repository changes only when sync hands in the new record, not here.
    m_state.setRepositoryCollapsed(m_repository, !m_repository.isCollapsed);
}

void RepositorySection::showHeaderMenu(QWidget& header, const QPoint& position) {
    ContextMenu menu(header, QStringLiteral("repositoryMenu"));
    // The header belongs to the list and may outlive this section.
    QAction* remove = menu.addAction(QStringLiteral("Remove Repository..."), *this,
                                     [this] { openRemoveRepositorySheet(); });
    KestrumStyle::setDestructive(*remove);
    menu.popUp(header.mapToGlobal(position));
}

void RepositorySection::openCreateTaskSheet() {
    // A visible sheet is kept rather than stacked; a hidden or deleted one is replaced.
    if (m_createSheet && m_createSheet->isVisible())
        return;
    m_createSheet = new CreateTaskSheet(m_state, m_refresh, m_repository.id, &m_sheetParent);
    m_createSheet->open();
}

void RepositorySection::openRemoveRepositorySheet() {
    if (m_removeSheet && m_removeSheet->isVisible())
        return;
    m_removeSheet = new RemoveRepositorySheet(m_state, m_refresh, m_repository.id, &m_sheetParent);
    m_removeSheet->open();
}

void RepositorySection::confirmTaskRemoval(const TaskRecord& task) {
    // When the confirmation is already open, it is pointed at the new task instead of opening
    // another.
    if (!m_confirmation || !m_confirmation->isVisible()) {
        m_confirmation = new RemoveTaskConfirmation(m_state, m_refresh, &m_sheetParent);
        m_confirmation->setTask(task);
        m_confirmation->open();
        return;
    }
    m_confirmation->setTask(task);
}

} // namespace kestrum
