#include "views/window/ContentView.h"

#include "state/AppState.h"
#include "views/inspector/InspectorView.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/WindowRefresh.h"
#include "views/session/MainTerminalView.h"
#include "views/session/SessionTab.h"
#include "views/session/SessionTabBar.h"
#include "views/session/SessionTabStrip.h"
#include "views/session/WelcomeView.h"
#include "views/sidebar/RepositoryList.h"
#include "views/sidebar/SidebarView.h"
#include "views/sidebar/WorkspaceRow.h"
#include "views/window/MainSplitView.h"
#include "views/window/TabChain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrum {

ContentView::ContentView(AppState& state, WindowRefresh& refresh, QWidget* parent)
    : QWidget(parent), m_state(state), m_refresh(refresh) {
    setObjectName(QStringLiteral("contentView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sidebar = new SidebarView(state, refresh, this);
    auto* area = new MainTerminalView(state, refresh, this);
    m_split = new MainSplitView(sidebar, area, new InspectorView(state, refresh, this), {}, this);
    // The list of repositories and the strip of session tabs are one stop each: the selected row or
    // tab, arrows move inside.
    SessionTabBar* tabs = &area->tabBar();
    m_tabChain = std::make_unique<TabChain>(
        QList<QWidget*>{sidebar, area, m_split->widget(2)}, QList<QWidget*>{sidebar->list(), &tabs->strip()},
        [this, sidebar, tabs](QWidget& group) -> QWidget* {
            if (&group == sidebar->list())
                return sidebar->selectedStop(false);
            const std::optional<QUuid> selected = m_state.selectedSessionId();
            SessionTab* tab = selected ? tabs->tab(*selected) : nullptr;
            return tab && tab->isVisible() ? &tab->selectButton() : nullptr;
        });
    layout->addWidget(m_split);
    m_split->setPreference(state.appSettings().mainSplit);

    connect(m_split, &MainSplitView::preferenceChanged, this,
            [this](const MainSplitPreference& preference) { m_state.updateMainSplitPreference(preference); });
    connect(&refresh, &WindowRefresh::pass, this, &ContentView::refreshPass);
    // Views made during a pass have theirs after this one: the keyboard is placed once all are done.
    connect(&refresh, &WindowRefresh::passEnded, this, &ContentView::settleKeyboard);
}

ContentView::~ContentView() = default;

bool ContentView::moveFocus(bool next) {
    // Qt asks for the next stop also when the control with the keyboard is hidden or disabled under
    // it; the stop after it is no choice of the user's. The window's own keyboard place counts, also
    // while a dialog over it has the keys.
    if (QWidget* focus = window()->focusWidget(); focus && isAncestorOf(focus)) {
        if (!focus->isVisible()) {
            // It stays with the hidden control until the pass that hid it has shown what comes.
            noteLost(*focus);
            if (!m_refresh.isPassRunning())
                m_refresh.schedule();
            return true;
        }
        // Out of use for a while (a task operation runs): it waits there.
        if (!focus->isEnabled() && m_refresh.isPassRunning())
            return true;
    }
    return m_tabChain->move(next);
}

void ContentView::refreshPass() {
    m_split->setPreference(m_state.appSettings().mainSplit);
}

void ContentView::noteLost(QWidget& focus) {
    // Told twice (hidden, then asked for the next stop): the first answers knew the most.
    if (m_lostPlace && m_lostWidget == &focus)
        return;
    m_lostPlace = placeOf(focus);
    m_lostWidget = &focus;
    m_lostSuccessors.clear();
    for (QWidget* around = &focus; around && around != this; around = around->parentWidget()) {
        if (auto* successor = dynamic_cast<KeyboardSuccessor*>(around)) {
            if (KeyboardSuccessor::Successor answer = successor->successorFor(focus))
                m_lostSuccessors.append(std::move(answer));
        }
    }
}

void ContentView::forgetLost() {
    m_lostPlace.reset();
    m_lostWidget = nullptr;
    m_lostSuccessors.clear();
}

ContentView::Place ContentView::placeOf(const QWidget& widget) const {
    auto* sidebar = static_cast<SidebarView*>(m_split->widget(0));
    auto* area = static_cast<MainTerminalView*>(m_split->widget(1));
    if (sidebar->list()->isAncestorOf(&widget))
        return Place::repositoryList;
    if (sidebar->isAncestorOf(&widget))
        return Place::sidebar;
    if (area->tabBar().strip().isAncestorOf(&widget))
        return Place::sessionTabs;
    if (area->isAncestorOf(&widget))
        return Place::sessionArea;
    return Place::inspector;
}

bool ContentView::isSelectedRow(const QWidget& widget) const {
    const auto* row = qobject_cast<const WorkspaceRow*>(&widget);
    return row && row->model().workspaceId == m_state.selectedWorkspaceId();
}

QWidget* ContentView::workAreaTarget() const {
    QWidget* terminal = static_cast<MainTerminalView*>(m_split->widget(1))->shownTerminal();
    if (terminal && terminal->isVisible())
        return terminal;
    return static_cast<SidebarView*>(m_split->widget(0))->selectedRowStop();
}

QWidget* ContentView::targetForLost(Place place) const {
    for (const KeyboardSuccessor::Successor& successor : m_lostSuccessors) {
        QWidget* target = successor();
        if (target && target != m_lostWidget && target->isVisible() && target->isEnabled() &&
            isAncestorOf(target)) {
            // Where a scroll area holds it, it comes into sight.
            for (QWidget* up = target->parentWidget(); up && up != this; up = up->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(up))
                    area->ensureWidgetVisible(target, 0, 0);
            }
            return target;
        }
    }
    switch (place) {
    case Place::repositoryList:
    case Place::sidebar:
        // A row removed or a section gone: the row selected now.
        if (QWidget* row = static_cast<SidebarView*>(m_split->widget(0))->selectedRowStop())
            return row;
        break;
    case Place::sessionTabs: {
        // A tab closed: the selected one, where the strip shows it.
        const std::optional<QUuid> selected = m_state.selectedSessionId();
        SessionTab* tab =
            selected ? static_cast<MainTerminalView*>(m_split->widget(1))->tabBar().tab(*selected) : nullptr;
        if (tab && tab->isVisible())
            return &tab->selectButton();
        break;
    }
    case Place::sessionArea:
        break;
    case Place::inspector:
        return static_cast<InspectorView*>(m_split->widget(2))->keyboardEntry();
    }
    if (QWidget* target = workAreaTarget())
        return target;
    return welcomeTarget();
}

QWidget* ContentView::welcomeTarget() const {
    auto* area = static_cast<MainTerminalView*>(m_split->widget(1));
    QAbstractButton& choose = area->welcomeView().chooseRepositoryButton();
    return area->currentContent() == &area->welcomeView() && choose.isVisible() && choose.isEnabled()
               ? &choose
               : nullptr;
}

void ContentView::keyboardOnActivation() {
    const QWidget* focus = window()->focusWidget();
    // Qt gives it back to a control in sight; one out of use for a while (a task operation runs)
    // keeps its place too, for the result to move it on.
    if (focus && (!isAncestorOf(focus) || focus->isVisible()))
        return;
    QWidget* target = m_lostPlace ? targetForLost(*m_lostPlace) : nullptr;
    if (!target)
        target = workAreaTarget();
    if (!target)
        target = welcomeTarget();
    if (!target)
        return;
    forgetLost();
    target->setFocus(Qt::ActiveWindowFocusReason);
}

void ContentView::settleKeyboard() {
    const std::optional<QUuid> selection = m_state.selectedWorkspaceId();
    QWidget* terminal = static_cast<MainTerminalView*>(m_split->widget(1))->shownTerminal();
    if (terminal && !terminal->isVisible())
        terminal = nullptr;
    const bool first = !std::exchange(m_settledOnce, true);
    const bool selectionChanged = !first && selection != std::exchange(m_settledSelection, selection);
    const bool terminalChanged = !first && terminal && terminal != m_settledTerminal;
    m_settledTerminal = terminal;
    if (first)
        m_settledSelection = selection;

    // The window's own keyboard place, also while a dialog over it has the keys.
    QWidget* focus = window()->focusWidget();
    if (focus && !isAncestorOf(focus))
        focus = nullptr;
    if (m_lostPlace && focus && focus->isVisible()) {
        // Moved on since (a click into a field), or shown again: nothing lost any more.
        forgetLost();
    }
    // Hidden by the pass where a view around it keeps Tab to itself, so that nothing asked for the
    // next stop: lost all the same.
    if (!m_lostPlace && focus && !focus->isVisible() && window()->isVisible())
        noteLost(*focus);

    // Left in the sidebar (not on the row just chosen there), or nowhere.
    const bool keyboardInSidebar = !focus ||
                                   (placeOf(*focus) == Place::repositoryList && !isSelectedRow(*focus)) ||
                                   placeOf(*focus) == Place::sidebar ||
                                   m_lostPlace == Place::repositoryList || m_lostPlace == Place::sidebar;
    QWidget* target = nullptr;
    if (terminalChanged)
        // A session shown anew takes the keyboard, as its pane gives it.
        target = terminal;
    else if (selectionChanged && keyboardInSidebar)
        // The selection moved from under the keyboard (a task made or removed): it follows.
        target = static_cast<SidebarView*>(m_split->widget(0))->selectedRowStop();
    if (!target && m_lostPlace)
        target = targetForLost(*m_lostPlace);
    // Nothing to go to (yet: a row still coming, which a later pass finds).
    if (!target)
        return;
    forgetLost();
    if (target != focus)
        target->setFocus(Qt::OtherFocusReason);
}

namespace {

constexpr int paneCount = 3;

} // namespace

QWidget* ContentView::paneEntry(int pane) const {
    QWidget* widget = m_split->widget(pane);
    if (!widget || !widget->isVisible())
        return nullptr;
    if (auto* sidebar = qobject_cast<SidebarView*>(widget)) {
        if (QWidget* stop = sidebar->selectedStop())
            return stop;
    }
    if (auto* area = qobject_cast<MainTerminalView*>(widget)) {
        QWidget* terminal = area->shownTerminal();
        if (terminal && terminal->isVisible())
            return terminal;
    }
    for (QWidget* stop : m_tabChain->stops()) {
        if (widget->isAncestorOf(stop))
            return m_tabChain->resolve(*stop);
    }
    return nullptr;
}

void ContentView::focusAdjacentPane(bool next) {
    int current = -1;
    if (const QWidget* focus = QApplication::focusWidget()) {
        for (int pane = 0; pane < paneCount; ++pane) {
            if (m_split->widget(pane)->isAncestorOf(focus))
                current = pane;
        }
    }
    const int step = next ? 1 : paneCount - 1;
    int pane = current < 0 ? (next ? 0 : paneCount - 1) : (current + step) % paneCount;
    for (int tried = 0; tried < paneCount; ++tried, pane = (pane + step) % paneCount) {
        if (QWidget* entry = paneEntry(pane)) {
            entry->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

bool ContentView::focusWorkArea() {
    // A chosen folder is still being registered: its row is selected when it is done.
    if (m_state.isResolvingRepository())
        return false;
    if (QWidget* target = workAreaTarget())
        target->setFocus(Qt::OtherFocusReason);
    return true;
}

bool ContentView::returnKeyboard() {
    if (m_state.isPerformingTaskOperation())
        return true;
    return focusWorkArea();
}

void ContentView::showAdjacentSession(bool next) {
    static_cast<MainTerminalView*>(m_split->widget(1))->tabBar().showAdjacentSession(next);
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrumTheme::appBackground());
}

} // namespace kestrum
