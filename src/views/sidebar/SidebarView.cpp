/*
 * Builds the sidebar column and keeps it in step with the application state at each refresh pass.
 * The constructor stacks the brand header, the heading row with its add button, the empty
 * invitation, the repository list, a stretch and the padded status frame, then connects sync to
 * the refresh's pass signal and runs one sync at once. sync compares the state with what the last
 * pass saw (repositories, tasks, workspace runtimes, selection, the task-operation flag), rebuilds
 * sections only when one of the first three differs, then updates only the rows named by changed
 * workspaces or the selection. A timer rereads the folders of rows in sight, and selectedStop and
 * selectedRowStop find where the keyboard goes for the selection.
 */
#include "views/sidebar/SidebarView.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/FittedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/WindowRefresh.h"
#include "views/sidebar/BrandHeader.h"
#include "views/sidebar/EmptySidebar.h"
#include "views/sidebar/RepositoryChooser.h"
#include "views/sidebar/RepositoryList.h"
#include "views/sidebar/RepositorySection.h"
#include "views/sidebar/ServerStatus.h"
#include "views/sidebar/WorkspaceRow.h"

#include <QHBoxLayout>
#include <QSet>
#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int addFrame = 24;
constexpr int addSize = 13;
constexpr int statusPadding = 12;

} // namespace

SidebarView::SidebarView(AppState& state, WindowRefresh& refresh, QWidget* parent)
    : QWidget(parent), m_state(state), m_refresh(refresh), m_column(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("sidebar"));
    QPalette background = palette();
    background.setColor(QPalette::Window, KestrumTheme::sidebarBackground());
    setPalette(background);
    setAutoFillBackground(true);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_column->addWidget(new BrandHeader(this));

    auto* heading = new QWidget(this);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(14, 10, 14, 10);
    headingRow->setSpacing(8);
    QFont headingFont = KestrumFonts::system(11, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    auto* title = new FittedLabel(QStringLiteral("REPOSITORIES"), headingFont, KestrumTheme::mutedSteel(),
                                  FittedLabel::Narrow::elide, heading);
    title->setObjectName(QStringLiteral("repositoriesHeading"));
    headingRow->addWidget(title, 0, Qt::AlignVCenter);
    headingRow->addStretch(1);
    m_add = new PlainButton(heading);
    m_add->setObjectName(QStringLiteral("addRepository"));
    m_add->setSymbol(Symbol::plus, addSize);
    m_add->setFixedSize(addFrame, addFrame);
    m_add->setHelp(QStringLiteral("Add repository"));
    headingRow->addWidget(m_add, 0, Qt::AlignVCenter);
    connect(m_add, &QAbstractButton::clicked, this, [this] { chooseRepositoryLater(m_state); });
    // A fixed height keeps the heading from taking spare room, which goes to the list (stretch 1)
    // or, while the list is hidden, to the stretch below it.
    heading->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_column->addWidget(heading);

    m_empty = new EmptySidebar(state, this);
    m_column->addWidget(m_empty);

    m_list = new RepositoryList(state, this);
    m_column->addWidget(m_list, 1);

    // Keeps the status line at the bottom when the content above is short.
    m_column->addStretch(0);

    m_statusFrame = new QWidget(this);
    m_statusFrame->setObjectName(QStringLiteral("serverStatusFrame"));
    auto* statusBox = new QVBoxLayout(m_statusFrame);
    statusBox->setContentsMargins(statusPadding, statusPadding, statusPadding, statusPadding);
    m_status = new ServerStatus(state, m_statusFrame);
    statusBox->addWidget(m_status);
    m_column->addWidget(m_statusFrame);

    // Folders are not read at every pass: those in sight are read again now and then.
    m_folderCheck.setInterval(folderCheckInterval);
    connect(&m_folderCheck, &QTimer::timeout, this, &SidebarView::checkFoldersInSight);
    m_folderCheck.start();

    connect(&refresh, &WindowRefresh::pass, this, &SidebarView::sync);
    // The first sync runs here, inside the refresh's pass caches, so the sidebar is filled before
    // any pass signal comes.
    refresh.withPassCaches([this] { sync(); });
}

void SidebarView::sync() {
    const QList<RepositoryRecord>& repositories = m_state.repositories();
    const bool empty = repositories.isEmpty();
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
    const bool adding = m_state.isResolvingRepository();
    m_empty->setAdding(adding);
    m_add->setEnabled(!adding);
    m_add->setHelp(adding ? QStringLiteral("Adding repository\u2026") : QStringLiteral("Add repository"));

    // std::exchange gives the old flag, so `first` is true only on the first call; on that call
    // selectionChanged and performingChanged stay false, so a restored selection or a running
    // operation counts as no change.
    const bool first = !std::exchange(m_built, true);
    const std::optional<QUuid> selected = m_state.selectedWorkspaceId();
    const std::optional<QUuid> previousSelection = std::exchange(m_shownSelection, selected);
    const bool selectionChanged = !first && selected != previousSelection;
    const bool performing = m_state.isPerformingTaskOperation();
    // The exchange runs on every pass, the first included, so the first pass records the baseline
    // that later passes compare with.
    const bool performingChanged = !first && performing != std::exchange(m_shownPerforming, performing);

    QList<QUuid> added;
    // The sections restored at launch all come at once, with the selection: none of that is the
    // user's addition or choice to reveal.
    const bool hadSections = !m_orderedSections.isEmpty();
    const bool repositoriesChanged = first || repositories != m_shownRepositories;
    // Tasks are not forced on the first pass; repositoriesChanged is true then anyway, so the
    // block below runs.
    const bool tasksChanged = m_state.tasks() != m_shownTasks;
    const bool workspacesChanged = first || !sameRuntimes(m_state.workspaces(), m_shownWorkspaces);
    if (repositoriesChanged || tasksChanged || workspacesChanged) {
        m_shownRepositories = repositories;
        m_shownTasks = m_state.tasks();
        if (workspacesChanged)
            m_shownWorkspaces = seenRuntimes(m_state.workspaces());
        // A true answer means rows changed inside an unchanged order; a changed order was handed
        // to the list already.
        if (syncSections(repositories, first, workspacesChanged, added))
            m_list->relayout();
    }

    // Only what changed since the last pass: rows of changed workspaces, the selection's two rows,
    // every header while a task operation starts or ends.
    for (const QUuid& id : m_refresh.changedWorkspaces())
        updateWorkspace(id);
    if (selectionChanged) {
        // Both the row losing the selection and the one gaining it are redrawn; either may be
        // empty (no selection before or after) and is skipped.
        for (const std::optional<QUuid>& id : {previousSelection, selected}) {
            if (id)
                updateWorkspace(*id);
        }
    }
    if (performingChanged) {
        for (RepositorySection* section : std::as_const(m_orderedSections))
            section->updateHeader();
    }

    // Only the last new section in the records' order is scrolled to, and never when the list had
    // no sections before, as at launch.
    if (!added.isEmpty() && hadSections)
        m_list->revealSection(*m_sections.value(added.last()));
    if (selectionChanged)
        m_revealSelection = selected;
    // The request lasts across passes: `chosen` holds only on the pass where the selection changed
    // after sections existed, so a later pass that finds the section collapsed again drops the
    // request instead of opening it.
    if (m_revealSelection)
        revealSelection(selectionChanged && hadSections);

    const bool showStatus = m_state.shouldShowServerStatus();
    // The status line reads the state only while it is to be shown.
    if (showStatus)
        m_status->refresh();
    m_statusFrame->setVisible(showStatus);
}

// Walks the records in order and reuses each section by taking it out of m_sections, so whatever
// is left afterwards belongs to a repository that is gone. `records` points into `repositories`
// and is used only inside this call.
bool SidebarView::syncSections(const QList<RepositoryRecord>& repositories, bool first,
                               bool workspacesChanged, QList<QUuid>& added) {
    bool layout = false;
    QHash<QUuid, RepositorySection*> kept;
    QList<RepositorySection*> ordered;
    QList<const RepositoryRecord*> records;
    ordered.reserve(repositories.size());
    records.reserve(repositories.size());
    for (const RepositoryRecord& repository : repositories) {
        if (kept.contains(repository.id))
            continue; // a key listed twice shows once
        // take() removes the entry; a repository seen for the first time gets a new section.
        RepositorySection* section = m_sections.take(repository.id);
        if (!section) {
            section = new RepositorySection(m_state, m_refresh, *m_list, repository.id, *this);
            // Sections made on the first pass are restored ones, so they are not reported as
            // additions to reveal.
            if (!first)
                added.append(repository.id);
        }
        kept.insert(repository.id, section);
        ordered.append(section);
        records.append(&repository);
    }
    // A handler of a section's (a sheet's button) may still be on the stack.
    for (RepositorySection* gone : std::as_const(m_sections))
        gone->deleteLater();
    m_sections = std::move(kept);

    // Strays are rebuilt from scratch each time, from what every section reports after its own
    // sync.
    m_strays.clear();
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        // |= lets every section sync, with no short-circuit, while any one of them can ask for a
        // layout.
        layout |= ordered[i]->sync(*records[i], workspacesChanged);
        for (const QUuid& id : ordered[i]->strayWorkspaceIds())
            m_strays.insert(id, ordered[i]);
    }
    // Comparing the pointer lists catches a new, dropped or moved section; the list then takes the
    // whole order and lays itself out, so no second layout is asked for.
    if (ordered != m_orderedSections) {
        m_orderedSections = std::move(ordered);
        m_list->setSections(m_orderedSections);
        return false;
    }
    return layout;
}

// Updates the workspace's row in its repository's section and in every section listing it as a
// stray.
void SidebarView::updateWorkspace(const QUuid& workspaceId) {
    // A workspace gone since the last pass left its section's rows listed again already.
    if (const WorkspaceRuntime* workspace = m_refresh.workspace(workspaceId)) {
        if (RepositorySection* section = m_sections.value(workspace->record().repositoryId))
            section->updateWorkspace(workspaceId);
    }
    // A multi-hash keeps one entry per section for the same id; the loop walks all of them while
    // the key matches.
    for (auto it = m_strays.constFind(workspaceId); it != m_strays.cend() && it.key() == workspaceId; ++it)
        (*it)->updateWorkspace(workspaceId);
}

void SidebarView::revealSelection(bool chosen) {
    const QUuid workspaceId = *m_revealSelection;
    const WorkspaceRuntime* workspace = m_refresh.workspace(workspaceId);
    // With no runtime or no section for the workspace the request is dropped, so it is not retried
    // at every pass.
    RepositorySection* section = workspace ? m_sections.value(workspace->record().repositoryId) : nullptr;
    if (!section) {
        m_revealSelection.reset();
        return;
    }
    if (section->repository().isCollapsed) {
        // Asked once, for a choice made in the window; collapsed again before the row came, it
        // stays so.
        if (!chosen) {
            m_revealSelection.reset();
            return;
        }
        // A row that becomes selected is shown: its section opens (after the pass, which never
        // calls the state) and the row is revealed once it is laid out.
        const QUuid repositoryId = section->id();
        // Queued: the section opens after this pass ends, and the next pass finds its rows.
        QMetaObject::invokeMethod(
            this,
            [this, repositoryId, workspaceId] {
                // Between the pass and this call the user may have selected another workspace;
                // then the section stays as it is.
                if (m_state.selectedWorkspaceId() != workspaceId)
                    return;
                // The record is looked up again and changed only when it is still collapsed, so a
                // section opened meanwhile is left alone.
                for (const RepositoryRecord& repository : m_state.repositories()) {
                    if (repository.id == repositoryId && repository.isCollapsed) {
                        m_state.setRepositoryCollapsed(repository, false);
                        return;
                    }
                }
            },
            Qt::QueuedConnection);
        // Returns without clearing m_revealSelection, so the pass after the section opens finds
        // and reveals the row.
        return;
    }
    const QList<RepositorySection::Row>& rows = section->rows();
    // Linear scan of the section's rows; a row not listed yet is not found, and the request ends
    // all the same.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].workspaceId == workspaceId) {
            m_list->revealRow(*section, int(i));
            break;
        }
    }
    m_revealSelection.reset();
}

QWidget* SidebarView::selectedRowStop(bool reveal) const {
    const std::optional<QUuid> workspaceId = m_state.selectedWorkspaceId();
    // A hidden list (no repositories) gives no stop.
    if (!workspaceId || !m_list->isVisible())
        return nullptr;
    // The first section with a row for the selection wins.
    for (RepositorySection* section : m_sections) {
        const QList<RepositorySection::Row>& rows = section->rows();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i].workspaceId != *workspaceId)
                continue;
            if (reveal)
                m_list->revealRow(*section, int(i));
            // The list's widget for that row, looked up by the row's key.
            return m_list->rowWidget(rows[i].key);
        }
    }
    return nullptr;
}

QWidget* SidebarView::selectedStop(bool reveal) const {
    if (QWidget* row = selectedRowStop(reveal))
        return row;
    const std::optional<QUuid> workspaceId = m_state.selectedWorkspaceId();
    if (!workspaceId || !m_list->isVisible())
        return nullptr;
    // No runtime, or a section that is open but has no row yet, gives no stop.
    const WorkspaceRuntime* workspace = m_state.workspace(workspaceId);
    RepositorySection* section = workspace ? m_sections.value(workspace->record().repositoryId) : nullptr;
    // A row still to come (a later pass lists it) has no stand-in.
    if (!section || !section->repository().isCollapsed)
        return nullptr;
    if (reveal)
        m_list->revealSection(*section);
    // The collapsed section's header stands in for its hidden row.
    return m_list->headerWidget(section->id());
}

void SidebarView::checkFoldersInSight() {
    // With the invitation shown there are no rows to check.
    if (!m_list->isVisible())
        return;
    const QList<QUuid> ids = m_list->workspacesInSight();
    m_refresh.withPassCaches([&] {
        QList<const WorkspaceRuntime*> workspaces;
        workspaces.reserve(ids.size());
        for (const QUuid& id : ids) {
            // Ids whose runtime is gone are left out of the check.
            if (const WorkspaceRuntime* workspace = m_refresh.workspace(id))
                workspaces.append(workspace);
        }
        m_refresh.recheckFolders(workspaces);
    });
}

} // namespace kestrum
