#pragma once

#include <QWidget>

#include <memory>

namespace kestrum {

class AppState;
class MainSplitView;
class TabChain;
class WindowRefresh;

// The main window's content: the sidebar, the session area and the inspector side by side, with the
// pane widths kept in the settings.
class ContentView final : public QWidget {
    Q_OBJECT
public:
    ContentView(AppState& state, WindowRefresh& refresh, QWidget* parent = nullptr);
    ~ContentView() override;

    MainSplitView& splitView() const { return *m_split; }

    // The keyboard to the next or previous pane (sidebar, session area, inspector, around): to the
    // shown terminal in the session area, the selected row in the sidebar, else the pane's first stop.
    void focusAdjacentPane(bool next);
    // The keyboard to where the user works: the shown terminal, else the selected sidebar row; false,
    // touching nothing, while a chosen folder is still being registered.
    bool focusWorkArea();
    // The next or previous session tab of the shown workspace.
    void showAdjacentSession(bool next);
    // Tab and Shift+Tab: one stop on in the window's reading order (sidebar, session area, inspector).
    bool moveFocus(bool next);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshPass();
    // Where the keyboard enters pane 0, 1 or 2; none when the pane has no stop.
    QWidget* paneEntry(int pane) const;

    AppState& m_state;
    MainSplitView* m_split = nullptr;
    std::unique_ptr<TabChain> m_tabChain;
};

} // namespace kestrum
