#pragma once

#include "models/DomainModels.h"
#include "views/kit/SameRuntimes.h"
#include "views/sidebar/RepositoryList.h"
#include "views/sidebar/RepositorySection.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace kestrum {

class AppState;
class EmptySidebar;
class PlainButton;
class ServerStatus;
class WindowRefresh;
class WorkspaceRuntime;

// The window's left pane: the brand header, the "REPOSITORIES" heading with its add button, the
// repositories' sections in a scrolling list (or an invitation while there are none) and, while the
// state asks for it, the status line at the bottom. Only the list scrolls. A pass touches only the
// sections and rows whose inputs changed.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(AppState& state, WindowRefresh& refresh, QWidget* parent = nullptr);

    RepositorySection* section(const QUuid& repositoryId) const { return m_sections.value(repositoryId); }
    qsizetype sectionCount() const { return m_sections.size(); }
    PlainButton* addButton() const { return m_add; }
    EmptySidebar* emptySidebar() const { return m_empty; }
    RepositoryList* list() const { return m_list; }
    ServerStatus* serverStatus() const { return m_status; }
    // The status line with its padding; hidden while the state does not ask for it.
    QWidget* serverStatusFrame() const { return m_statusFrame; }

    // The row of the selected workspace, scrolled into sight (or only when in sight); none without
    // one or while its section is collapsed.
    QWidget* selectedRowStop(bool reveal = true) const;
    // Where the keyboard goes for the selection: its row, or its section's header while the section
    // is collapsed; none without a selection shown in the list.
    QWidget* selectedStop(bool reveal = true) const;

    // How often the folders of the rows in sight are read again.
    static constexpr int folderCheckInterval = 3000;

private:
    void sync();
    // Sections made, dropped and ordered after the records; answers whether their rows need a new
    // layout of the list (a new order lays it out itself).
    bool syncSections(const QList<RepositoryRecord>& repositories, bool first, bool workspacesChanged,
                      QList<QUuid>& added);
    void updateWorkspace(const QUuid& workspaceId);
    // Scrolls the selected workspace's row into sight; `chosen`: the selection has just changed in
    // the window (not restored), so a collapsed section opens for it.
    void revealSelection(bool chosen);
    void checkFoldersInSight();

    AppState& m_state;
    WindowRefresh& m_refresh;
    QVBoxLayout* m_column;
    PlainButton* m_add;
    EmptySidebar* m_empty;
    RepositoryList* m_list;
    QWidget* m_statusFrame;
    ServerStatus* m_status;
    QTimer m_folderCheck;

    QHash<QUuid, RepositorySection*> m_sections;
    QList<RepositorySection*> m_orderedSections;
    // Sections showing a workspace whose record names another repository.
    QMultiHash<QUuid, RepositorySection*> m_strays;

    // What the last pass saw, to tell what changed.
    bool m_built = false;
    QList<RepositoryRecord> m_shownRepositories;
    QList<TaskRecord> m_shownTasks;
    SeenRuntimes<WorkspaceRuntime> m_shownWorkspaces;
    std::optional<QUuid> m_shownSelection;
    bool m_shownPerforming = false;
    // A newly selected workspace whose row is to be scrolled into sight once it is laid out.
    std::optional<QUuid> m_revealSelection;
};

} // namespace kestrum
