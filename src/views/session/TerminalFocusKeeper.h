#pragma once

#include <QObject>

class QWidget;

namespace kestrum {

class TerminalPane;

// Keeps the keyboard with the shown terminal. A click anywhere in the window that Qt would not give
// to a widget taking text (tabs, their close buttons, the header, menus, the inspector's controls,
// empty space) leaves the focus with the terminal, or gives it back from a text field that had it;
// so typed keys reach the session after any such click. Clicks inside a terminal are its own.
class TerminalFocusKeeper final : public QObject {
    Q_OBJECT
public:
    // Watches the clicks of `area`'s window for the terminal that `pane` shows.
    TerminalFocusKeeper(QWidget& area, TerminalPane& pane);

    // Whether a click on `widget` moves the keyboard focus there (or to a widget around it).
    static bool takesFocusOnClick(const QWidget& widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_area;
    TerminalPane& m_pane;
};

} // namespace kestrum
