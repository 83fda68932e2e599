#pragma once

#include <QWidget>

namespace kestrum {

class AppState;
class MainSplitView;
class WindowRefresh;

// The main window's content: the sidebar, the session area and the inspector side by side, with the
// pane widths kept in the settings.
class ContentView final : public QWidget {
    Q_OBJECT
public:
    ContentView(AppState& state, WindowRefresh& refresh, QWidget* parent = nullptr);

    MainSplitView& splitView() const { return *m_split; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshPass();

    AppState& m_state;
    MainSplitView* m_split = nullptr;
};

} // namespace kestrum
