/*
 * Builds the quit confirmation once, from the state at construction. The headline and icon follow
 * the most urgent kind of session, and the details add any running task operation's note to the
 * state's quit warning.
 */
#include "app/QuitAlert.h"

#include "state/AppState.h"
#include "views/kit/PlainText.h"

#include <QPushButton>

namespace kestrum {

QuitAlert::QuitAlert(const AppState& state, QWidget* parent) : QMessageBox(parent) {
    setObjectName(QStringLiteral("quitAlert"));
    setWindowTitle(QStringLiteral("Kestrum"));
    const bool runningCommands = !state.runningCommandSessions().isEmpty();
    setIcon(runningCommands ? QMessageBox::Critical : QMessageBox::Warning);
    QString text;
    // Running commands outrank waiting for input, which outranks other active sessions; only
    // running commands make the alert critical.
    if (runningCommands)
        text = QStringLiteral("Claude is running commands");
    else if (!state.waitingForInputSessions().isEmpty())
        text = QStringLiteral("Claude is waiting for input");
    else
        text = QStringLiteral("Kestrum has active sessions");
    QString details = state.quitWarningMessage();
    if (const std::optional<QString> operation = state.runningTaskOperationNote())
        details += u"\n\n" + *operation;
    setPlainTexts(*this, text, details);

    // The confirming button names commands only when some are running. Both buttons get object
    // names, so findChild can locate them by name.
    QPushButton* terminate = addButton(runningCommands ? QStringLiteral("Terminate Commands and Quit")
                                                       : QStringLiteral("Terminate and Quit"),
                                       QMessageBox::AcceptRole);
    terminate->setObjectName(QStringLiteral("terminateButton"));
    QPushButton* cancel = addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Return answers with the first button, as an alert's default; Escape cancels.
    setDefaultButton(terminate);
    setEscapeButton(cancel);
    m_terminate = terminate;
    m_cancel = cancel;
}

} // namespace kestrum
