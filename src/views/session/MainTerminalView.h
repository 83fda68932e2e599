#pragma once

#include <QWidget>

namespace kestrum {

class AppState;
class EmptyWorkspaceView;
class HistoricalSessionView;
class LiveSessionTerminalView;
class PageStack;
class SessionTabBar;
class WelcomeView;
class WindowRefresh;
class WorkspaceHeader;

// The middle pane: for the selected workspace its header, the session tabs and the selected
// session's view (live, historical) or the empty-workspace view; without a workspace the welcome.
// Each view is made once and shown or hidden, so transient state stays with its place and the
// window's one terminal pane lives as long as the pane does.
class MainTerminalView : public QWidget {
    Q_OBJECT
public:
    MainTerminalView(AppState& state, WindowRefresh& refresh, QWidget* parent = nullptr);

    WorkspaceHeader& header() const { return *m_header; }
    SessionTabBar& tabBar() const { return *m_tabBar; }
    LiveSessionTerminalView& liveView() const { return *m_live; }
    HistoricalSessionView& historicalView() const { return *m_historical; }
    EmptyWorkspaceView& emptyView() const { return *m_empty; }
    WelcomeView& welcomeView() const { return *m_welcome; }
    // The view shown under the tab bar (or alone, the welcome).
    QWidget* currentContent() const;
    // The terminal of the live session shown, if one is.
    QWidget* shownTerminal() const;

private:
    void refreshPass();
    void showContent(QWidget* content);

    AppState& m_state;
    WindowRefresh& m_refresh;
    WorkspaceHeader* m_header;
    SessionTabBar* m_tabBar;
    PageStack* m_content;
    LiveSessionTerminalView* m_live;
    HistoricalSessionView* m_historical;
    EmptyWorkspaceView* m_empty;
    WelcomeView* m_welcome;
};

} // namespace kestrum
