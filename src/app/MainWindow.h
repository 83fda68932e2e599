#pragma once

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;

namespace kestrum {

class AboutWindowController;
class AppDelegate;
class AppState;
class ContentView;
class UpdateService;
class WindowRefresh;
struct UpdateCheckResult;

// Kestrum's one window: the desktop's own title bar, the menu bar ("Kestrum" with the update check
// and Quit, "Help" with About) and the content view. Every request to close it asks the application
// delegate, which may ask the user first.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1440, 900};
    // The narrowest the window lets a window manager make it: at the panes' default fractions each
    // pane still shows its own words whole, the sidebar's heading the widest of them (165 px), beside
    // a terminal of 65 columns and an inspector with its tabs, figures and a short branch whole; a
    // half of a 1920 px screen holds it. Less on a screen narrower than that.
    static constexpr int minimumWindowWidth = 880;

    MainWindow(AppDelegate& delegate, UpdateService& updates, AboutWindowController& about,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The content over the state, with the window's refresh; once.
    void showState(AppState& state);
    // The default size, capped to the screen's available area, its frame included once the window
    // manager has framed it; the minimum width too.
    void resizeToDefault();

    // "Quit Kestrum": an open sheet, confirmation or menu closes as Cancel would, then the window's
    // close road asks as usual.
    void quit();

    // After the next refresh pass, the keyboard to where the user works: the shown terminal, else the
    // selected sidebar row (unless a task operation runs, whose result places it). At launch and
    // whenever one of Kestrum's other windows closes, when no window manager would hand the keyboard
    // back.
    void focusWorkAreaAfterPass();

    ContentView* content() const { return m_content; }
    WindowRefresh* refresh() const { return m_refresh.get(); }

protected:
    // On activation, before Qt gives the keyboard back to the control that had it: when that control is
    // gone, Qt would take the window's first; the content chooses instead. While a dialog blocks the
    // window, the dialog is activated again.
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Tab and Shift+Tab in the window's reading order.
    bool focusNextPrevChild(bool next) override;
    // Ctrl+Shift+Q from Kestrum's other windows (a sheet blocks the window's own shortcuts); the
    // keyboard back to this window when one of them closes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus(UpdateService& updates, AboutWindowController& about);
    void showUpdateResult(const UpdateCheckResult& result);
    void focusWorkAreaAtPass();
    // The modal dialog that blocks this window, if one does.
    QWidget* blockingDialog() const;

    QPointer<AppDelegate> m_delegate;
    std::unique_ptr<WindowRefresh> m_refresh;
    ContentView* m_content = nullptr;
};

} // namespace kestrum
