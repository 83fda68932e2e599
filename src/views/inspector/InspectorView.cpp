/*
 * Builds the inspector panel: a segmented tab picker above a stacked layout of views for the
 * selected workspace or session. The placeholder and changes views last as long as the panel. The
 * overview and activity views are created on demand and dropped when another tab or target makes
 * them stale. Each WindowRefresh pass calls sync, which checks the troubleshooting setting and
 * then calls present; present rebuilds the picker and decides which view is shown. selectTab and
 * showChanges set the tab and call present directly, and an overview's request to show changes
 * goes through showChanges.
 */
#include "views/inspector/InspectorView.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/inspector/SegmentedControl.h"
#include "views/inspector/activity/ActivityView.h"
#include "views/inspector/changes/ChangesView.h"
#include "views/inspector/changes/DiffSectionList.h"
#include "views/inspector/overview/OverviewView.h"
#include "views/inspector/overview/WorkspaceOverviewView.h"
#include "views/kit/Hairline.h"
#include "views/kit/InspectorPlaceholder.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/WindowRefresh.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int pickerPadding = 12;
constexpr int placeholderSymbolSize = 24;

} // namespace

InspectorView::InspectorView(AppState& state, WindowRefresh& refresh, QWidget* parent)
    : QWidget(parent), m_state(state), m_refresh(refresh), m_picker(new SegmentedControl(this)),
      m_stack(new QStackedLayout),
      m_placeholder(new InspectorPlaceholder(QString(Symbol::sidebarRight), placeholderSymbolSize,
                                             KestrumTheme::mutedSteel(),
                                             QStringLiteral("Selection details appear here"),
                                             KestrumFonts::system(12), KestrumTheme::mutedSteel(), this)),
      m_changes(new ChangesView(refresh, this)) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestrumTheme::panelBackground());
    setPalette(palette);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* pickerRow = new QVBoxLayout;
    pickerRow->setContentsMargins(pickerPadding, pickerPadding, pickerPadding, pickerPadding);
    pickerRow->addWidget(m_picker);
    column->addLayout(pickerRow);
    column->addWidget(new Hairline(this));
    column->addLayout(m_stack, 1);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_changes);

    m_picker->setTint(KestrumTheme::signalOrange());
    // Picker indexes map through m_tabs, the list that present last offered; out-of-range indexes
    // are ignored.
    connect(m_picker, &SegmentedControl::activated, this, [this](int index) {
        if (index >= 0 && index < m_tabs.size())
            selectTab(m_tabs[index]);
    });
    connect(&refresh, &WindowRefresh::pass, this, &InspectorView::sync);
    // The first sync fills the picker and the stack before any refresh pass.
    sync();
}

InspectorView::~InspectorView() = default;

void InspectorView::selectTab(InspectorTab tab) {
    m_tab = tab;
    present();
}

void InspectorView::showChanges(const std::optional<QString>& groupId) {
    // The focus first, then the tab: the Changes tab comes on screen with it.
    m_focusedChangesGroupId = groupId;
    m_tab = InspectorTab::changes;
    present();
}

QWidget* InspectorView::content() const {
    return m_stack->currentWidget();
}

QWidget* InspectorView::keyboardEntry() const {
    // Focus enters at the changes list when it is shown, else at the picker's current segment. It
    // is null when that segment is hidden or missing.
    if (m_stack->currentWidget() == m_changes && m_changes->list().isVisible())
        return &m_changes->list();
    QWidget* segment = m_picker->segment(m_picker->currentIndex());
    return segment && segment->isVisible() ? segment : nullptr;
}

OverviewColumn* InspectorView::overviewView() const {
    return m_overview;
}

ActivityView* InspectorView::activityView() const {
    return m_activity;
}

EmptyActivityView* InspectorView::emptyActivityView() const {
    return m_emptyActivity;
}

void InspectorView::sync() {
    // m_seenTroubleshooting is empty before the first sync, so the first call never moves the tab.
    const bool troubleshooting = m_state.appSettings().enableTroubleshootingControls;
    // Withdrawing the Activity tab while it is shown falls back to the Overview; only a change counts.
    if (m_seenTroubleshooting && *m_seenTroubleshooting != troubleshooting && !troubleshooting &&
        m_tab == InspectorTab::activity)
        m_tab = InspectorTab::overview;
    m_seenTroubleshooting = troubleshooting;
    present();
}

void InspectorView::present() {
    m_tabs = availableInspectorTabs(m_state.appSettings().enableTroubleshootingControls);
    QStringList titles;
    for (InspectorTab tab : std::as_const(m_tabs))
        titles.append(inspectorTabTitle(tab));
    m_picker->setSegments(titles);
    m_picker->setCurrentIndex(int(m_tabs.indexOf(m_tab)));

    WorkspaceRuntime* workspace = m_state.selectedWorkspace();
    SessionRuntime* session = m_state.selectedSession();
    QWidget* shown = m_placeholder;
    // Without a selected workspace, only the placeholder shows and the on-demand views are freed.
    if (!workspace) {
        dropOverview();
        dropActivity();
    } else if (m_tab == InspectorTab::overview) {
        dropActivity();
        const std::optional<QUuid> sessionId = session ? std::optional(session->id()) : std::nullopt;
        // The session's overview keeps its details' state across sessions; the workspace's has none.
        if (m_overview && (m_overviewSessionId.has_value() != sessionId.has_value()))
            dropOverview();
        // A view of the wrong kind was dropped above, and a matching view is only retargeted. So
        // the casts below rely on m_overviewSessionId tracking which class exists.
        if (!m_overview) {
            OverviewColumn* overview =
                sessionId ? static_cast<OverviewColumn*>(new OverviewView(m_refresh, sessionId, this))
                          : new WorkspaceOverviewView(m_refresh, workspace->id(), this);
            connect(overview, &OverviewColumn::showChangesRequested, this,
                    [this](const QString& groupId) { showChanges(groupId); });
            m_stack->addWidget(overview);
            m_overview = overview;
        } else if (sessionId) {
            static_cast<OverviewView*>(m_overview.data())->setSessionId(sessionId);
        } else {
            static_cast<WorkspaceOverviewView*>(m_overview.data())->setWorkspaceId(workspace->id());
        }
        m_overviewSessionId = sessionId;
        shown = m_overview;
    } else if (m_tab == InspectorTab::changes) {
        dropOverview();
        dropActivity();
        m_changes->setWorkspace(workspace);
        // The changes view is kept and retargeted, and the group focus from showChanges is passed
        // on at each present.
        m_changes->setFocusedGroupId(m_focusedChangesGroupId);
        m_changes->sync();
        shown = m_changes;
    } else {
        // The Activity tab shows a view for the selected session, or an empty view when there is
        // none; the two never exist together.
        dropOverview();
        if (session) {
            if (m_emptyActivity)
                dropActivity();
            // Another session's rows start collapsed.
            if (m_activity && m_activity->session() != session)
                dropActivity();
            if (!m_activity) {
                m_activity = new ActivityView(*session, this);
                m_stack->addWidget(m_activity);
            }
            m_activity->sync();
            shown = m_activity;
        } else {
            if (m_activity)
                dropActivity();
            if (!m_emptyActivity) {
                m_emptyActivity = new EmptyActivityView(this);
                m_stack->addWidget(m_emptyActivity);
            }
            shown = m_emptyActivity;
        }
    }
    m_stack->setCurrentWidget(shown);
}

void InspectorView::dropOverview() {
    if (!m_overview)
        return;
    // A handler of the view (its "View changes" button) may still be on the stack.
    m_stack->removeWidget(m_overview);
    m_overview->hide();
    m_overview->deleteLater();
    m_overview = nullptr;
    // The next overview is built fresh for whichever target is selected.
    m_overviewSessionId.reset();
}

void InspectorView::dropActivity() {
    for (QWidget* view :
         {static_cast<QWidget*>(m_activity.data()), static_cast<QWidget*>(m_emptyActivity.data())}) {
        if (!view)
            continue;
        // Each of the two views is taken off the stack and hidden at once, with deletion deferred
        // as for the overview.
        m_stack->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
    m_activity = nullptr;
    m_emptyActivity = nullptr;
}

} // namespace kestrum
