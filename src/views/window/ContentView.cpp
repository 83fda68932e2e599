#include "views/window/ContentView.h"

#include "state/AppState.h"
#include "views/inspector/InspectorView.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/WindowRefresh.h"
#include "views/session/MainTerminalView.h"
#include "views/session/SessionTabBar.h"
#include "views/sidebar/RepositoryList.h"
#include "views/sidebar/SidebarView.h"
#include "views/window/MainSplitView.h"
#include "views/window/TabChain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

ContentView::ContentView(AppState& state, WindowRefresh& refresh, QWidget* parent)
    : QWidget(parent), m_state(state) {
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
                return sidebar->selectedRowStop(false);
            const std::optional<QUuid> selected = m_state.selectedSessionId();
            SessionTab* tab = selected ? tabs->tab(*selected) : nullptr;
            return tab && tab->isVisible() ? &tab->selectButton() : nullptr;
        });
    layout->addWidget(m_split);
    m_split->setPreference(state.appSettings().mainSplit);

    connect(m_split, &MainSplitView::preferenceChanged, this,
            [this](const MainSplitPreference& preference) { m_state.updateMainSplitPreference(preference); });
    connect(&refresh, &WindowRefresh::pass, this, &ContentView::refreshPass);
}

ContentView::~ContentView() = default;

bool ContentView::moveFocus(bool next) {
    return m_tabChain->move(next);
}

void ContentView::refreshPass() {
    m_split->setPreference(m_state.appSettings().mainSplit);
}

namespace {

constexpr int paneCount = 3;

} // namespace

QWidget* ContentView::paneEntry(int pane) const {
    QWidget* widget = m_split->widget(pane);
    if (!widget || !widget->isVisible())
        return nullptr;
    if (auto* sidebar = qobject_cast<SidebarView*>(widget)) {
        if (QWidget* row = sidebar->selectedRowStop())
            return row;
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
    QWidget* target = static_cast<MainTerminalView*>(m_split->widget(1))->shownTerminal();
    if (!target || !target->isVisible())
        target = static_cast<SidebarView*>(m_split->widget(0))->selectedRowStop();
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    return true;
}

void ContentView::showAdjacentSession(bool next) {
    static_cast<MainTerminalView*>(m_split->widget(1))->tabBar().showAdjacentSession(next);
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrumTheme::appBackground());
}

} // namespace kestrum
