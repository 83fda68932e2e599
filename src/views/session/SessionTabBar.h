#pragma once

#include "views/session/SessionTab.h"
#include "views/session/SessionTabStrip.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QMenu;
class QToolButton;

namespace kestrum {

class AppState;
class SessionRuntime;
class WindowRefresh;
class WorkspaceRuntime;

// The sessions of the selected workspace as tabs, then the "New Session" menu, which stays in sight
// while the tabs scroll. Closing a session
// with a running process asks first; the question names what would be interrupted and follows the
// session's state while it is open. The bar keeps the session to close by id: the session may be
// gone by the time the user answers.
class SessionTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int horizontalInset = 10;

    explicit SessionTabBar(AppState& state, QWidget* parent = nullptr);

    // Brings the bar up to date in a refresh pass.
    void showWorkspace(WindowRefresh& refresh, const WorkspaceRuntime& workspace,
                       const QList<SessionRuntime*>& sessions);
    // A close request: at once without an active process, else after the confirmation.
    void requestClose(const QUuid& sessionId);
    // Closes an open confirmation as "Cancel" would.
    void dismissCloseConfirmation();
    // Selects the session of the next or previous tab, around the ends.
    void showAdjacentSession(bool next);

    std::optional<QUuid> sessionToClose() const { return m_sessionToClose; }
    QMessageBox* closeConfirmation() const { return m_confirmation; }
    QPushButton* closeConfirmationButton() const { return m_confirmButton; }

    // The confirmation's texts for a session; no session: the dialog of nothing.
    static QString closeConfirmationTitle(const SessionRuntime* session);
    static QString closeConfirmationMessage(const SessionRuntime* session);
    static QString closeConfirmationButtonText(const SessionRuntime* session);

    // A session's tab where the strip has made it (in or near sight, selected, or with the keyboard).
    SessionTab* tab(const QUuid& sessionId) const { return m_strip->tab(sessionId); }
    // The tabs made now, in order; and how many tabs the bar holds.
    QList<SessionTab*> tabs() const { return m_strip->madeTabs(); }
    qsizetype tabCount() const { return m_strip->row().size(); }
    SessionTabStrip& strip() const { return *m_strip; }
    QToolButton& newSessionButton() const { return *m_newSessionButton; }
    QMenu& newSessionMenu() const { return *m_newSessionMenu; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The room for one tab: no tab is wider than the room beside "New Session" (and clear of the strip's
    // fades beside other tabs).
    int tabRoom(qsizetype tabs) const;
    void updateConfirmation();
    void confirmClose();

    AppState& m_state;
    QUuid m_workspaceId;
    SessionTabStrip* m_strip;
    QToolButton* m_newSessionButton;
    QMenu* m_newSessionMenu;
    std::optional<QUuid> m_revealedSessionId;
    std::optional<QUuid> m_sessionToClose;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QPushButton> m_confirmButton;
};

} // namespace kestrum
