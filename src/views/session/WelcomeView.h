#pragma once

#include <QWidget>

class QAbstractButton;

namespace kestrum {

class AppState;

// The pane before any workspace exists: the mark, what Kestrum is for, and the button that
// registers a repository.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    static const QString headline;
    static const QString explanation;

    explicit WelcomeView(AppState& state, QWidget* parent = nullptr);

    QAbstractButton& chooseRepositoryButton() const { return *m_choose; }
    // While a chosen folder is being looked up the button waits, so that it is not pressed twice.
    void setAdding(bool adding);

private:
    QAbstractButton* m_choose;
};

} // namespace kestrum
