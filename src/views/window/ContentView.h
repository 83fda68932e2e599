#pragma once

#include "views/kit/KeyboardSuccessor.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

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
    // After a dialog closed: as focusWorkArea, but while a task operation the dialog started runs,
    // the keyboard waits where it was for the operation's result to place it.
    bool returnKeyboard();
    // The window is being activated: where the control that had the keyboard is gone, the keyboard
    // goes where it would after that control went, not to the window's first control.
    void keyboardOnActivation();
    // The next or previous session tab of the shown workspace.
    void showAdjacentSession(bool next);
    // Tab and Shift+Tab: one stop on in the window's reading order (sidebar, session area, inspector).
    bool moveFocus(bool next);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the keyboard was when the control holding it went out of sight.
    enum class Place { repositoryList, sidebar, sessionTabs, sessionArea, inspector };

    void refreshPass();
    // Where the keyboard enters pane 0, 1 or 2; none when the pane has no stop.
    QWidget* paneEntry(int pane) const;
    QWidget* workAreaTarget() const;
    // With no workspace (the last repository removed): the welcome's button.
    QWidget* welcomeTarget() const;
    // After a pass: the keyboard to what the pass put in front of the user, if the pass took its
    // control away or moved the selection from under it.
    void settleKeyboard();
    // The control holding the keyboard goes out of sight (hidden, or inside something hidden): where
    // it was, and what the views around it answer for its successor, asked now while it is known.
    void noteLost(QWidget& focus);
    void forgetLost();
    QWidget* targetForLost(Place place) const;
    Place placeOf(const QWidget& widget) const;
    bool isSelectedRow(const QWidget& widget) const;

    AppState& m_state;
    WindowRefresh& m_refresh;
    MainSplitView* m_split = nullptr;
    std::unique_ptr<TabChain> m_tabChain;

    // The control that had the keyboard when it went, and where it was.
    std::optional<Place> m_lostPlace;
    QPointer<QWidget> m_lostWidget;
    // The answers of the views around it, the innermost first.
    QList<KeyboardSuccessor::Successor> m_lostSuccessors;
    // What the previous pass showed.
    bool m_settledOnce = false;
    std::optional<QUuid> m_settledSelection;
    QPointer<QWidget> m_settledTerminal;
};

} // namespace kestrum
