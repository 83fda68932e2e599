#include "views/kit/MenuKeyboardGuard.h"

#include "views/kit/KestrumStyle.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <memory>

namespace kestrum {

namespace {

constexpr const char* keptBackProperty = "kestrumKeptBack";
constexpr const char* navigatedProperty = "kestrumMenuNavigated";
constexpr const char* cursorProperty = "kestrumMenuCursor";

// The menu bar a menu drops down from, if any.
QMenuBar* menuBarOf(const QMenu& menu) {
    for (QObject* owner : menu.menuAction()->associatedObjects()) {
        if (auto* bar = qobject_cast<QMenuBar*>(owner))
            return bar;
    }
    return nullptr;
}

bool isKeptBackItem(const QAction* action) {
    return action && MenuKeyboardGuard::isKeptBack(*action);
}

// The item Space or Return would highlight in a menu with none highlighted: Qt's first item that can be
// active.
const QAction* firstReachable(const QMenu& menu) {
    const bool disabledReachable =
        menu.style()->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled, nullptr, &menu);
    for (const QAction* action : menu.actions()) {
        if (action->isVisible() && !action->isSeparator() && (action->isEnabled() || disabledReachable))
            return action;
    }
    return nullptr;
}

bool isNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

MenuKeyboardGuard::MenuKeyboardGuard(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

void MenuKeyboardGuard::keepBack(QAction& action) {
    action.setProperty(keptBackProperty, true);
}

bool MenuKeyboardGuard::isKeptBack(const QAction& action) {
    return action.property(keptBackProperty).toBool() || KestrumStyle::isDestructive(action);
}

void MenuKeyboardGuard::markNavigated(QMenu& menu, bool navigated) {
    menu.setProperty(navigatedProperty, navigated);
}

bool MenuKeyboardGuard::wasNavigated(const QMenu& menu) {
    return menu.property(navigatedProperty).toBool();
}

bool MenuKeyboardGuard::handleKey(QMenu& menu, int key) {
    if (isNavigationKey(key)) {
        markNavigated(menu, true);
        return false;
    }
    if (key == Qt::Key_Escape) {
        QMenuBar* bar = menuBarOf(menu);
        // The bar holds the window's focus only in the navigation that Alt started.
        if (!bar || bar->window()->focusWidget() == bar)
            return false;
        menu.hide();
        return true;
    }
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select) {
        if (wasNavigated(menu))
            return false;
        const QAction* target = menu.activeAction() ? menu.activeAction() : firstReachable(menu);
        return isKeptBackItem(target);
    }
    return false;
}

bool MenuKeyboardGuard::deliverToMenuBar(QMenuBar& bar, QEvent& event) {
    QList<QPointer<QAction>> heldBack;
    for (const QAction* title : bar.actions()) {
        const QMenu* menu = title->menu();
        if (!menu || menu->isVisible())
            continue;
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && isKeptBack(*action))
                heldBack.append(action);
        }
    }
    if (heldBack.isEmpty())
        return false;
    // Qt highlights a menu's first usable item when the keyboard opens it, and tells assistive
    // technology so before any later correction could.
    for (const QPointer<QAction>& action : std::as_const(heldBack))
        action->setEnabled(false);
    const std::unique_ptr<QEvent> copy(event.clone());
    m_delivering = true;
    QCoreApplication::sendEvent(&bar, copy.get());
    m_delivering = false;
    for (const QPointer<QAction>& action : std::as_const(heldBack)) {
        if (action)
            action->setEnabled(true);
    }
    event.setAccepted(copy->isAccepted());
    return true;
}

bool MenuKeyboardGuard::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application passes here: the type is the cheap test.
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::MouseMove && type != QEvent::KeyPress)
        return false;
    if (type == QEvent::KeyPress && !m_delivering) {
        if (auto* bar = qobject_cast<QMenuBar*>(watched))
            return deliverToMenuBar(*bar, *event);
    }
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu)
        return false;
    switch (type) {
    case QEvent::Show: {
        markNavigated(*menu, false);
        menu->setProperty(cursorProperty, QCursor::pos());
        // A menu the keyboard opens highlights its first item after it is shown.
        QTimer::singleShot(0, menu, [menu = QPointer(menu)] {
            if (menu && !wasNavigated(*menu) && isKeptBackItem(menu->activeAction()))
                menu->setActiveAction(nullptr);
        });
        return false;
    }
    case QEvent::MouseMove: {
        // The pointer that merely lies under a menu the keyboard opened has not chosen anything.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint moved = mouse->globalPosition().toPoint() - menu->property(cursorProperty).toPoint();
        if (menu->rect().contains(mouse->position().toPoint()) && moved.manhattanLength() > 2)
            markNavigated(*menu, true);
        return false;
    }
    case QEvent::KeyPress:
        return handleKey(*menu, static_cast<QKeyEvent*>(event)->key());
    default:
        return false;
    }
}

} // namespace kestrum
