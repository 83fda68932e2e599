#pragma once

#include "views/session/MainTerminalView.h"
#include "views/window/WindowRefreshCoordinator.h"

#include "support/AppStateTestSupport.h"

#include <QObject>

#include <memory>

namespace kestrum {

// The session area of a window over a state, shown offscreen and brought up to date by its
// refresh passes, as the main window places it.
class SessionArea {
public:
    explicit SessionArea(AppState& state) : refresh(state) {
        view = std::make_unique<MainTerminalView>(state, refresh);
        // Counted after the view's own update, so a counted pass has been shown.
        QObject::connect(&refresh, &WindowRefresh::pass, [this] { ++passes; });
        view->resize(900, 600);
        view->show();
    }

    bool shows(const QWidget& content) const { return view->currentContent() == &content; }

    // One more pass over the state as it is now.
    void redraw() {
        const int before = passes;
        refresh.schedule();
        waitFor([&] { return passes > before; });
    }

    WindowRefreshCoordinator refresh;
    std::unique_ptr<MainTerminalView> view;
    int passes = 0;
};

} // namespace kestrum
