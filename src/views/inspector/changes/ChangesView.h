#pragma once

#include "views/inspector/changes/DiffParseCache.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;
class QScrollBar;
class QStackedLayout;
class QWheelEvent;

namespace kestrum {

class DiffSectionList;
class DiffSectionView;
class DiffSummaryHeader;
class InspectorPlaceholder;
class WindowRefresh;
class WorkspaceRuntime;

// The Changes tab for one workspace: why its changes cannot be read, that nothing is pending, or the
// totals and one diff section per repository with changes (its own and the observed ones), keyed by
// group id. Rows are the list's width less 24, and a section is as wide as its row, wider only as far
// as its longest line needs; one sideways scroll bar under the list moves the lines of every section
// (each as far as its own width goes), so it stays in sight wherever the list is scrolled, and the
// wheel with Shift drives it. A
// focused group is scrolled to the top when the list comes on screen and when the focus changes
// while it is shown.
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
    DiffSectionList& list() const { return *m_list; }
    // The sections' shared sideways scroll bar, shown while any section is wider than its row.
    QScrollBar& sideways() const { return *m_sideways; }
    // The sections in list order.
    QList<DiffSectionView*> sections() const;
    DiffSectionView* section(const QString& groupId) const;
    DiffParseCache& parseCache() { return m_cache; }

Q_SIGNALS:
    // A scroll to the focused group started (for tests: its target value).
    void scrollStarted(qint64 target);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setState(State state);
    void layoutRows();
    void cameOnScreen();
    void requestScroll();
    void scrollToFocusedGroup();
    void followSections();
    void scrollSections(int value);
    void sectionScrolled(DiffSectionView* section, int value);
    bool scrollSideways(QWheelEvent* event);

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
    DiffSectionList* m_list;
    QScrollBar* m_sideways;
    // Keeps the sideways bar clear of the list's upright one.
    QWidget* m_corner;
    QList<QString> m_order;
    QHash<QString, QPointer<DiffSectionView>> m_sections;
    QPointer<QVariantAnimation> m_scroll;
    bool m_scrollingSections = false;
};

} // namespace kestrum
