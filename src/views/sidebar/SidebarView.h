#pragma once

#include "views/kit/KeyedChildren.h"
#include "views/sidebar/RepositorySection.h"

#include <QUuid>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace kestrum {

class AppState;
class EmptySidebar;
class PlainButton;
class ServerStatus;
class WindowRefresh;

// The window's left pane: the brand header, the "REPOSITORIES" heading with its add button, the
// repositories' sections in a scrolling list (or an invitation while there are none) and, while the
// state asks for it, the status line at the bottom. Only the list scrolls.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(AppState& state, WindowRefresh& refresh, QWidget* parent = nullptr);

    RepositorySection* section(const QUuid& repositoryId) const { return m_sections.find(repositoryId); }
    qsizetype sectionCount() const { return m_sections.size(); }
    PlainButton* addButton() const { return m_add; }
    EmptySidebar* emptySidebar() const { return m_empty; }
    QScrollArea* list() const { return m_scroll; }
    ServerStatus* serverStatus() const { return m_status; }
    // The status line with its padding; hidden while the state does not ask for it.
    QWidget* serverStatusFrame() const { return m_statusFrame; }

private:
    void sync();

    AppState& m_state;
    WindowRefresh& m_refresh;
    QVBoxLayout* m_column;
    PlainButton* m_add;
    EmptySidebar* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    KeyedChildren<QUuid, RepositorySection> m_sections;
    QWidget* m_statusFrame;
    ServerStatus* m_status;
};

} // namespace kestrum
