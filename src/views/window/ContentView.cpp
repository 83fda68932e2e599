#include "views/window/ContentView.h"

#include "state/AppState.h"
#include "views/inspector/InspectorView.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/WindowRefresh.h"
#include "views/session/MainTerminalView.h"
#include "views/sidebar/SidebarView.h"
#include "views/window/MainSplitView.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

ContentView::ContentView(AppState& state, WindowRefresh& refresh, QWidget* parent)
    : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("contentView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_split =
        new MainSplitView(new SidebarView(state, refresh, this), new MainTerminalView(state, refresh, this),
                          new InspectorView(state, refresh, this), {}, this);
    layout->addWidget(m_split);
    m_split->setPreference(state.appSettings().mainSplit);

    connect(m_split, &MainSplitView::preferenceChanged, this,
            [this](const MainSplitPreference& preference) { m_state.updateMainSplitPreference(preference); });
    connect(&refresh, &WindowRefresh::pass, this, &ContentView::refreshPass);
}

void ContentView::refreshPass() {
    m_split->setPreference(m_state.appSettings().mainSplit);
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrumTheme::appBackground());
}

} // namespace kestrum
