#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QObject;
class QMenu;
class QPoint;
class QWidget;

namespace kestrum {

// Every context menu of the application. A menu run with exec() keeps an event loop of its own, in
// which refresh passes, git readings and ending sessions go on; one of them may delete the view that
// opened the menu, and with it the menu beneath its own exec(). This one is on the heap, a child of
// the view it belongs to (it goes with that view), closes when the view is hidden and deletes itself
// once closed; showing it returns at once.
class ContextMenu {
public:
    explicit ContextMenu(QWidget& owner, const QString& objectName = {});
    // A menu built and never shown goes at once.
    ~ContextMenu();

    ContextMenu(const ContextMenu&) = delete;
    ContextMenu& operator=(const ContextMenu&) = delete;

    QMenu& menu() const;
    // An item whose work is done only while the owner lives.
    QAction* addAction(const QString& text, std::function<void()> chosen);
    // An item whose work is done only while `context` lives too: what it acts on, when that is not
    // the owner.
    QAction* addAction(const QString& text, const QObject& context, std::function<void()> chosen);
    // Shows the menu at a point of the screen without waiting for a choice.
    void popUp(const QPoint& globalPosition);

private:
    QWidget& m_owner;
    QPointer<QMenu> m_menu;
    bool m_shown = false;
};

} // namespace kestrum
