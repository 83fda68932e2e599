#pragma once

#include <QFrame>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kestrum {

// The small bar over a terminal's top right corner for finding text: the text, match case, previous,
// next and close. Enter goes to the next match, Shift+Enter to the previous one, Escape closes, Alt+M
// turns match case on and off. It sits inside the terminal view but keeps every key typed into it:
// Tab and Shift+Tab go round its own controls, and what none of them takes stops at the bar instead of
// reaching the program (only the window's shortcuts, which the terminal leaves alone, get past it).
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
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The controls Tab goes round, in order.
    QList<QWidget*> controls() const;
    // Keys that mean the same on every control of the bar; true when the key was used.
    bool handleBarKey(QObject* control, const QKeyEvent& key);

    QLineEdit* m_field;
    QCheckBox* m_matchCase;
    QLabel* m_status;
    QToolButton* m_previous;
    QToolButton* m_next;
    QToolButton* m_close;
};

} // namespace kestrum
