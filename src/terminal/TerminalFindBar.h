#pragma once

#include <QFrame>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kestrum {

// The small bar over a terminal's top right corner for finding text: the text, match case, previous,
// next and close. Enter goes to the next match, Shift+Enter to the previous one, Escape closes.
class TerminalFindBar : public QFrame {
    Q_OBJECT
public:
    explicit TerminalFindBar(QWidget* parent = nullptr);

    QString text() const;
    bool matchesCase() const;
    // Shows the position of the current match among all of them (none: no current match).
    void setStatus(int current, int count);
    void activate();

Q_SIGNALS:
    void searchChanged();
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    QCheckBox* m_matchCase;
    QLabel* m_status;
    QToolButton* m_previous;
    QToolButton* m_next;
    QToolButton* m_close;
};

} // namespace kestrum
