#pragma once

#include <QMessageBox>

namespace kestrum {

class AppState;

// The one question before Kestrum ends its sessions, built from the state as it is when asked:
// critical while a session runs a command, else a warning.
class QuitAlert final : public QMessageBox {
    Q_OBJECT
public:
    QuitAlert(const AppState& state, QWidget* parent = nullptr);

    QAbstractButton* terminateButton() const { return m_terminate; }
    QAbstractButton* cancelButton() const { return m_cancel; }
    // Only the first button confirms; "Cancel", Escape and closing the alert do not.
    bool isConfirmed() const { return clickedButton() == m_terminate; }

private:
    QAbstractButton* m_terminate = nullptr;
    QAbstractButton* m_cancel = nullptr;
};

} // namespace kestrum
