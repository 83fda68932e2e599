#pragma once

#include "views/sidebar/RepositorySection.h"
#include "views/sidebar/SidebarView.h"
#include "views/window/WindowRefreshCoordinator.h"

#include "support/AppStateTestSupport.h"
#include "support/GitCommandGate.h"

#include <QCoreApplication>

namespace kestrum::sidebartest {

// The sidebar over a state, shown as the window places it, at the pane's default width.
class SidebarHost {
public:
    explicit SidebarHost(AppState& state, QSize size = QSize(270, 800))
        : refresh(state), view(state, refresh) {
        view.resize(size);
        view.show();
    }

    RepositorySection* section(qsizetype index = 0) const {
        const QList<RepositoryRecord>& repositories = refresh.state().repositories();
        return index < repositories.size() ? view.section(repositories[index].id) : nullptr;
    }

    WindowRefreshCoordinator refresh;
    SidebarView view;
};

// Widgets closed with deleteLater are gone after this.
inline void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace kestrum::sidebartest
