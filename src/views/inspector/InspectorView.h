#pragma once

#include "views/inspector/InspectorTab.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace kestrum {

class ActivityView;
class AppState;
class ChangesView;
class EmptyActivityView;
class InspectorPlaceholder;
class OverviewColumn;
class SegmentedControl;
class WindowRefresh;

// The window's right-hand pane: the tab picker over the chosen tab's content for the selected
// workspace (Overview, Changes and, with troubleshooting controls on, Activity), or a placeholder
// without one. The chosen tab and the Changes tab's focus live as long as the view; nothing is
// saved.
class InspectorView : public QWidget {
    Q_OBJECT
public:
    InspectorView(AppState& state, WindowRefresh& refresh, QWidget* parent = nullptr);
    ~InspectorView() override;

    InspectorTab selectedTab() const { return m_tab; }
    const std::optional<QString>& focusedChangesGroupId() const { return m_focusedChangesGroupId; }
    // As the picker does.
    void selectTab(InspectorTab tab);
    // Opens the Changes tab, focused on a repository group or on none.
    void showChanges(const std::optional<QString>& groupId);

    SegmentedControl& picker() const { return *m_picker; }
    // What fills the pane below the picker now.
    QWidget* content() const;
    // Where the keyboard goes when the control that had it here went: the Changes list where it is
    // shown, else the chosen tab of the picker.
    QWidget* keyboardEntry() const;
    InspectorPlaceholder& placeholder() const { return *m_placeholder; }
    ChangesView& changesView() const { return *m_changes; }
    OverviewColumn* overviewView() const;
    ActivityView* activityView() const;
    EmptyActivityView* emptyActivityView() const;

private:
    // One refresh pass: the troubleshooting watch, then the content.
    void sync();
    void present();
    void dropOverview();
    void dropActivity();

    AppState& m_state;
    WindowRefresh& m_refresh;
    InspectorTab m_tab = InspectorTab::overview;
    std::optional<QString> m_focusedChangesGroupId;
    // The setting as the previous pass saw it; none before the first pass.
    std::optional<bool> m_seenTroubleshooting;
    QList<InspectorTab> m_tabs;

    SegmentedControl* m_picker;
    QStackedLayout* m_stack;
    InspectorPlaceholder* m_placeholder;
    ChangesView* m_changes;
    QPointer<OverviewColumn> m_overview;
    std::optional<QUuid> m_overviewSessionId;
    QPointer<ActivityView> m_activity;
    QPointer<EmptyActivityView> m_emptyActivity;
};

} // namespace kestrum
