#include "app/AppDelegate.h"

#include "app/QuitAlert.h"
#include "state/AppState.h"

#include <QSessionManager>
#include <QWidget>

namespace kestrum {

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() {
    delete m_alert;
}

void AppDelegate::setAppState(AppState* state) {
    m_state = state;
}

void AppDelegate::setMainWindow(QWidget* window) {
    m_window = window;
}

bool AppDelegate::isExitApproved() const {
    if (!m_exitApproved)
        return false;
    if (!m_state)
        return true;
    // A session started after the approval was never asked about.
    for (const SessionRuntime* session : m_state->activeSessions()) {
        if (!m_approvedSessions.contains(session->id()))
            return false;
    }
    return true;
}

void AppDelegate::endSessionsAndApprove() {
    m_approvedSessions.clear();
    if (m_state) {
        if (!m_state->activeSessions().isEmpty())
            m_state->terminateActiveSessionsForAppExit();
        for (const SessionRuntime* session : m_state->activeSessions())
            m_approvedSessions.insert(session->id());
    }
    m_exitApproved = true;
}

bool AppDelegate::shouldCloseMainWindow() {
    if (isExitApproved())
        return true;
    m_exitApproved = false;
    if (m_state && m_state->shouldConfirmAppQuit()) {
        showQuitAlert();
        return false;
    }
    endSessionsAndApprove();
    return true;
}

void AppDelegate::showQuitAlert() {
    if (m_alert) {
        m_alert->raise();
        m_alert->activateWindow();
        return;
    }
    auto* alert = new QuitAlert(*m_state, m_window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Application-modal and shown, not exec()'d: no nested event loop under the close event.
    alert->setWindowModality(Qt::ApplicationModal);
    m_alert = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        if (!alert->isConfirmed())
            return;
        endSessionsAndApprove();
        if (m_window)
            m_window->close();
    });
    alert->show();
}

void AppDelegate::approveExitWithoutAsking() {
    if (m_alert) {
        // Nobody answers it any more.
        m_alert->disconnect(this);
        m_alert->close();
    }
    endSessionsAndApprove();
}

bool AppDelegate::approveExitForLogout(const std::function<bool()>& requestInteraction) {
    if (isExitApproved())
        return true;
    if (m_state && m_state->shouldConfirmAppQuit() && requestInteraction()) {
        // The session manager waits for the answer: the one nested loop, outside any widget handler.
        QuitAlert alert(*m_state, m_window);
        alert.setWindowModality(Qt::ApplicationModal);
        alert.exec();
        // A signal's exit, which ends every event loop, ended the sessions meanwhile: the logout goes on.
        if (isExitApproved())
            return true;
        if (!alert.isConfirmed())
            return false;
    }
    endSessionsAndApprove();
    return true;
}

void AppDelegate::commitData(QSessionManager& manager) {
    bool interacted = false;
    const bool approved = approveExitForLogout([&manager, &interacted] {
        interacted = manager.allowsInteraction();
        return interacted;
    });
    if (!approved)
        manager.cancel();
    if (interacted)
        manager.release();
}

} // namespace kestrum
