/*
 * Lays out the session tab strip and a "New Session" menu button in one row. On each refresh pass
 * it gives the strip tab models built from the workspace's sessions, along with the width left for
 * tabs. Tab clicks select through AppState. Close clicks go to requestClose, which closes a
 * session without an active process at once and asks about one that has a process in a single
 * window-modal message box. The pending question holds only a session id and looks the session up
 * again whenever its texts are updated or the close is confirmed, so a session dropped in the
 * meantime is handled as null. showAdjacentSession moves the selection through the workspace's
 * sessions and wraps around.
 */
#include "views/session/SessionTabBar.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/FocusRing.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/WindowRefresh.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QToolButton>

namespace kestrum {

namespace {

constexpr int menuPadding = 12;
constexpr int menuSymbolSize = 11;
constexpr int labelSpacing = 4;
constexpr int indicatorSpacing = 6;
constexpr int indicatorSide = 7;

// The "New Session" menu button: a plus, the words and the menu indicator, padded, the full height
// of the bar, without button chrome.
class NewSessionButton : public QToolButton {
public:
    explicit NewSessionButton(QWidget* parent) : QToolButton(parent) {
        setFont(KestrumFonts::system(11, QFont::Medium));
        setText(QStringLiteral("New Session"));
        setPopupMode(QToolButton::InstantPopup);
        // Reached by Tab only, not by clicking.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        // Example: with 70 px of text the width is 12 + 11 + 4 + 70 + 6 + 7 + 12 = 122 px.
        // minimumSizeHint returns the same, so the layout never squeezes the button.
        const int textWidth = fontMetrics().horizontalAdvance(text());
        return {menuPadding + menuSymbolSize + labelSpacing + textWidth + indicatorSpacing + indicatorSide +
                    menuPadding,
                SessionTab::barHeight};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // While disabled, for a missing workspace path, everything is drawn in the palette's
        // disabled text colour.
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        const QColor color = palette().color(group, QPalette::ButtonText);
        // Pressed: the whole drawing is dimmed to 70 %.
        if (isDown())
            painter.setOpacity(0.7);
        const qreal centreY = height() / 2.0;
        int x = menuPadding;
        SymbolIcons::paint(painter, QRectF(x, centreY - menuSymbolSize / 2.0, menuSymbolSize, menuSymbolSize),
                           Symbol::plus, menuSymbolSize, color);
        x += menuSymbolSize + labelSpacing;
        const int textWidth = fontMetrics().horizontalAdvance(text());
        painter.setPen(color);
        painter.drawText(QRect(x, 0, textWidth, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        x += textWidth + indicatorSpacing;
        QStyleOption option;
        option.initFrom(this);
        option.rect = QRect(x, int(centreY - indicatorSide / 2.0), indicatorSide, indicatorSide);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
        if (FocusRing::shows(*this)) {
            // Opacity is restored so the focus ring is drawn at full strength even while the
            // button is pressed.
            painter.setOpacity(1);
            FocusRing::paint(painter, QRectF(rect()).adjusted(2, 4, -2, -4), 6);
        }
    }
};

} // namespace

SessionTabBar::SessionTabBar(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state),
      m_strip(new SessionTabStrip([this](const QUuid& id) { m_state.selectSession(id); },
                                  [this](const QUuid& id) { requestClose(id); }, this)),
      m_newSessionButton(new NewSessionButton(this)), m_newSessionMenu(new QMenu(m_newSessionButton)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_strip->setObjectName(QStringLiteral("sessionTabStrip"));
    // "New Session" follows the last tab and stays in sight when the tabs overflow: only the tabs
    // scroll.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(horizontalInset, 0, horizontalInset, 0);
    outer->setSpacing(0);
    outer->addWidget(m_strip);
    outer->addWidget(m_newSessionButton);
    // The trailing stretch keeps the strip and the button at the left, with the button right after
    // the last tab.
    outer->addStretch(1);

    m_newSessionButton->setObjectName(QStringLiteral("newSessionButton"));
    m_newSessionMenu->setObjectName(QStringLiteral("newSessionMenu"));
    m_newSessionButton->setMenu(m_newSessionMenu);
    // One item per kind, in this order. Each one creates a session in the workspace from the last
    // showWorkspace call.
    for (SessionKind kind : {SessionKind::claudeCode, SessionKind::codexCLI, SessionKind::terminal}) {
        QAction* item = m_newSessionMenu->addAction(sessionKindDisplayTitle(kind));
        connect(item, &QAction::triggered, this,
                [this, kind] { m_state.createSession(kind, m_workspaceId); });
    }
}

void SessionTabBar::showWorkspace(WindowRefresh& refresh, const WorkspaceRuntime& workspace,
                                  const QList<SessionRuntime*>& sessions) {
    m_workspaceId = workspace.id();
    const std::optional<QUuid> selected = m_state.selectedSessionId();
    QList<SessionTabModel> models;
    models.reserve(sessions.size());
    for (const SessionRuntime* session : sessions)
        models.append(SessionTabModel::make(*session, selected == session->id()));
    // The room is computed from the new tab count, because the number of fades subtracted depends
    // on it.
    m_strip->setTabs(models, tabRoom(models.size()));
    // A newly selected tab is scrolled into view (once: the wheel may move away from it), at the
    // strip's width for these tabs.
    layout()->activate();
    m_strip->placeNow();
    const bool selectedShown = selected && m_strip->row().indexOf(*selected) >= 0;
    // Example: selecting B reveals it once, and later passes with B still selected skip this. If B
    // is not in the row, the remembered id is cleared, so B is revealed once it appears.
    if (selectedShown && selected != m_revealedSessionId)
        m_strip->reveal(*selected);
    m_revealedSessionId = selectedShown ? selected : std::nullopt;

    // A missing workspace path disables new sessions, and the tooltip says why.
    const bool exists = refresh.pathExists(workspace);
    m_newSessionButton->setEnabled(exists);
    setPlainToolTip(*m_newSessionButton, exists ? QStringLiteral("Start a new session")
                                                : QStringLiteral("Workspace path is missing"));
    // An open question's texts are refreshed as well, since the session's state may have changed.
    updateConfirmation();
}

void SessionTabBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize changes only the room, not the tabs.
    m_strip->setRoom(tabRoom(tabCount()));
}

int SessionTabBar::tabRoom(qsizetype tabs) const {
    // Beside other tabs, a tab scrolled into view sits clear of the fades at both edges.
    const int fades = tabs > 1 ? 2 * SessionTabStrip::fadeWidth : 0;
    return width() - 2 * horizontalInset - m_newSessionButton->sizeHint().width() - fades;
}

void SessionTabBar::requestClose(const QUuid& sessionId) {
    SessionRuntime* session = m_state.session(sessionId);
    // An id whose session is already gone does nothing.
    if (!session)
        return;
    if (!session->hasActiveProcess()) {
        // No process to end, so the session closes at once without a question, passing false.
        m_state.closeSession(*session, false);
        return;
    }
    // A second request while a question is open is dropped; the first session stays the one asked
    // about.
    if (m_confirmation)
        return; // one question at a time; the window-modal dialog blocks further clicks anyway
    m_sessionToClose = sessionId;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("closeSessionConfirmation"));
    // Window-modal and shown with open(), so this method returns at once and the outcome arrives
    // through the signals below.
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    m_confirmButton = box->addButton(QStringLiteral("Terminate and Close"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton* button) {
        // Counts only for this box's confirm button while the box is still the current question;
        // Cancel and Escape fall through.
        if (button == m_confirmButton && box == m_confirmation)
            confirmClose();
    });
    // Any ending, confirmed or not, forgets the pending id. The box is deleted later because the
    // signal comes from the box itself.
    connect(box, &QDialog::finished, this, [this, box] {
        if (box == m_confirmation)
            m_sessionToClose.reset();
        box->deleteLater();
    });
    m_confirmation = box;
    // Texts are filled from the session's current state before the box opens.
    updateConfirmation();
    box->open();
}

void SessionTabBar::showAdjacentSession(bool next) {
    const QList<SessionRuntime*> sessions = m_state.selectedWorkspaceSessions();
    if (sessions.isEmpty())
        return;
    const std::optional<QUuid> selected = m_state.selectedSessionId();
    // Stays -1 when nothing is selected or the selected session is not in this list.
    qsizetype index = -1;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        if (sessions[i]->id() == selected)
            index = i;
    }
    const qsizetype count = sessions.size();
    // Example with three sessions: next from 2 gives (2 + 1) % 3 = 0, and previous from 0 gives (0
    // + 2) % 3 = 2. Adding count - 1 instead of subtracting 1 keeps the value non-negative. With
    // no match, next starts at the first session and previous at the last.
    index = index < 0 ? (next ? 0 : count - 1) : (index + (next ? 1 : count - 1)) % count;
    // With a single session, index wraps back to itself and no selection call is made.
    if (sessions[index]->id() != selected)
        m_state.selectSession(sessions[index]->id());
}

void SessionTabBar::dismissCloseConfirmation() {
    if (m_confirmation)
        m_confirmation->reject();
    m_sessionToClose.reset();
}

void SessionTabBar::confirmClose() {
    // Nothing pending means there is nothing to close.
    if (!m_sessionToClose)
        return;
    // Looked up now: a repository removal may have ended and dropped it while the dialog was open.
    if (SessionRuntime* session = m_state.session(*m_sessionToClose))
        m_state.closeSession(*session, true);
}

void SessionTabBar::updateConfirmation() {
    if (!m_confirmation)
        return;
    // A session that has gone gives null, and each text function has a branch for that.
    const SessionRuntime* session = m_sessionToClose ? m_state.session(*m_sessionToClose) : nullptr;
    setPlainTexts(*m_confirmation, closeConfirmationTitle(session), closeConfirmationMessage(session));
    if (m_confirmButton)
        m_confirmButton->setText(withoutMnemonics(closeConfirmationButtonText(session)));
}

QString SessionTabBar::closeConfirmationTitle(const SessionRuntime* session) {
    // Checks run in order: a running command comes before waiting for input, which comes before
    // the plain case. The message and the button text follow the same order.
    if (!session)
        return QStringLiteral("Close session?");
    if (session->isRunningCommand())
        return QStringLiteral("Terminate running command?");
    if (session->isWaitingForInput())
        return QStringLiteral("Close session waiting for input?");
    // The title appears in its one-line, cut form, as the tab shows it.
    return u"Close " + SessionTab::shownTitle(session->displayTitle()) + u'?';
}

QString SessionTabBar::closeConfirmationMessage(const SessionRuntime* session) {
    // Without a session the message is empty and only the general title remains.
    if (!session)
        return {};
    if (session->isRunningCommand())
        return QStringLiteral(
            "Closing this session will terminate Claude and any command it is running. This "
            "may interrupt edits, tests, or shell commands.");
    if (session->isWaitingForInput())
        return QStringLiteral("Claude is waiting for input. Closing this session will terminate the process "
                              "and remove the tab from Kestrum.");
    return QStringLiteral("This session is still running. Closing it will terminate the process and remove "
                          "the tab from Kestrum.");
}

QString SessionTabBar::closeConfirmationButtonText(const SessionRuntime* session) {
    // Only a running command gets the longer label; a null session gets the plain one.
    return session && session->isRunningCommand() ? QStringLiteral("Terminate Command and Close")
                                                  : QStringLiteral("Terminate and Close");
}

} // namespace kestrum
