#pragma once

#include <QObject>

class QAction;
class QMenu;
class QMenuBar;

namespace kestrum {

// Keeps the keyboard where the user left it around menus, for every menu of the application:
// - Escape in a menu bar menu the mouse opened closes it and gives the keys back to the widget that
//   had them (the shown terminal), instead of leaving the menu bar in keyboard navigation that the
//   user never started (Alt starts it from the keyboard).
// - Space or Return never reach an item kept back (destructive, or marked with keepBack) before the
//   user moved to it: a menu the keyboard opens does not highlight it first (nor reports it focused to
//   assistive technology), and where Space or Return would highlight or trigger it they do nothing.
class MenuKeyboardGuard final : public QObject {
    Q_OBJECT
public:
    explicit MenuKeyboardGuard(QObject* parent = nullptr);

    // An item Space or Return must not reach before the user moved to it by arrows or the mouse.
    static void keepBack(QAction& action);
    static bool isKeptBack(const QAction& action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool handleKey(QMenu& menu, int key);
    // Hands a key to the menu bar with the kept-back items of its closed menus out of use, so that
    // a menu it opens highlights none of them first.
    bool deliverToMenuBar(QMenuBar& bar, QEvent& event);
    static void markNavigated(QMenu& menu, bool navigated);
    static bool wasNavigated(const QMenu& menu);

    bool m_delivering = false;
};

} // namespace kestrum
