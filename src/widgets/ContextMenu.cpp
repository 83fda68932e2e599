#include "widgets/ContextMenu.h"

#include <QAction>
#include <QEvent>
#include <QMenu>

namespace kestrum {

namespace {

// Closes the menu when the view it belongs to leaves the screen: what it would act on is out of sight.
class OwnerWatch final : public QObject {
public:
    OwnerWatch(QWidget& owner, QMenu& menu) : QObject(&menu), m_menu(menu) { owner.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && m_menu.isVisible())
            m_menu.close();
        return false;
    }

private:
    QMenu& m_menu;
};

} // namespace

ContextMenu::ContextMenu(QWidget& owner, const QString& objectName)
    : m_owner(owner), m_menu(new QMenu(&owner)) {
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!objectName.isEmpty())
        m_menu->setObjectName(objectName);
}

ContextMenu::~ContextMenu() {
    if (!m_shown)
        delete m_menu.data();
}

QMenu& ContextMenu::menu() const {
    return *m_menu;
}

QAction* ContextMenu::addAction(const QString& text, std::function<void()> chosen) {
    return addAction(text, m_owner, std::move(chosen));
}

QAction* ContextMenu::addAction(const QString& text, const QObject& context, std::function<void()> chosen) {
    // The menu is the owner's child, so the owner outlives every item; the context may not.
    QAction* action = m_menu->addAction(text);
    QObject::connect(action, &QAction::triggered, &context, [chosen = std::move(chosen)] { chosen(); });
    return action;
}

void ContextMenu::popUp(const QPoint& globalPosition) {
    m_shown = true;
    new OwnerWatch(m_owner, *m_menu);
    m_menu->popup(globalPosition);
}

} // namespace kestrum
