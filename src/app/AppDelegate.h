#pragma once

#include "app/QuitAlert.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>

class QSessionManager;
class QWidget;

namespace kestrum {

class AppState;

// Decides whether Kestrum may end: closing the main window, "Quit Kestrum", logout and a request to
// terminate all take this one road. While a session runs a command the user is asked first (without
// blocking the event loop); once confirmed, or when no question is needed, every active session is
// ended before the window closes and the application with it.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Both are weak: the delegate never keeps the state or the window alive.
    void setAppState(AppState* state);
    void setMainWindow(QWidget* window);
    AppState* appState() const { return m_state; }

    // The main window's close event: true lets the window close now. When the user must be asked it
    // shows the alert and answers false; confirming ends the sessions and closes the window again.
    bool shouldCloseMainWindow();
    // A request to end that cannot ask (SIGTERM, SIGINT): ends the sessions and approves the close.
    void approveExitWithoutAsking();
    // Logout through the desktop's session manager.
    void commitData(QSessionManager& manager);
    // The logout road: asks with a modal alert when a question is needed and `requestInteraction`
    // allows one; false when the user cancelled, else the sessions are ended and the close approved.
    bool approveExitForLogout(const std::function<bool()>& requestInteraction);

    // Whether the next close of the main window goes without a question: only while no session has
    // become active since the sessions were ended for it.
    bool isExitApproved() const;
    // The open alert, if any.
    QuitAlert* quitAlert() const { return m_alert; }

private:
    void showQuitAlert();
    void endSessionsAndApprove();

    QPointer<AppState> m_state;
    QPointer<QWidget> m_window;
    QPointer<QuitAlert> m_alert;
    bool m_exitApproved = false;
    // The active sessions the approval covers.
    QSet<QUuid> m_approvedSessions;
};

} // namespace kestrum
