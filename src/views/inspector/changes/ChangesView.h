#pragma once

#include "views/inspector/changes/DiffParseCache.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPropertyAnimation;
class QScrollArea;
class QStackedLayout;

namespace kestrum {

class DiffSectionView;
class DiffSummaryHeader;
class InspectorPlaceholder;
class WindowRefresh;
class WorkspaceRuntime;

// The Changes tab for one workspace: why its changes cannot be read, that nothing is pending, or the
// totals and one diff section per repository with changes (its own and the observed ones), keyed by
// group id. Rows are the list's width less 24; a section is at least 580 wide and scrolls sideways in
// its row, the list never does. A focused group is scrolled to the top when the list comes on screen
// and when the focus changes while it is shown.
class ChangesView : public QWidget {
    Q_OBJECT
public:
    enum class State { issue, empty, changes };

    explicit ChangesView(WindowRefresh& refresh, QWidget* parent = nullptr);
    ~ChangesView() override;

    void setWorkspace(WorkspaceRuntime* workspace);
    WorkspaceRuntime* workspace() const { return m_workspace; }
    // The group to bring to the top; kept by the inspector, never cleared here.
    void setFocusedGroupId(const std::optional<QString>& groupId);
    const std::optional<QString>& focusedGroupId() const { return m_focusedGroupId; }
    // Brings everything up to the workspace (one refresh pass).
    void sync();

    State state() const { return m_state; }
    InspectorPlaceholder& issueView() const { return *m_issue; }
    DiffSummaryHeader& summary() const { return *m_summary; }
    QScrollArea& list() const { return *m_list; }
    // The sections in list order.
    QList<DiffSectionView*> sections() const;
    DiffSectionView* section(const QString& groupId) const;
    DiffParseCache& parseCache() { return m_cache; }

Q_SIGNALS:
    // A scroll to the focused group started (for tests: its target value).
    void scrollStarted(int target);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setState(State state);
    void layoutRows();
    void cameOnScreen();
    void requestScroll();
    void scrollToFocusedGroup();

    WindowRefresh& m_refresh;
    QPointer<WorkspaceRuntime> m_workspace;
    std::optional<QString> m_focusedGroupId;
    State m_state = State::empty;
    DiffParseCache m_cache;

    QStackedLayout* m_stack;
    InspectorPlaceholder* m_issue;
    InspectorPlaceholder* m_empty;
    QWidget* m_changes;
    DiffSummaryHeader* m_summary;
    QScrollArea* m_list;
    QWidget* m_rows;
    QList<QString> m_order;
    QHash<QString, QPointer<DiffSectionView>> m_sections;
    QPointer<QPropertyAnimation> m_scroll;
};

} // namespace kestrum
