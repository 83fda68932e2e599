/*
 * Gives each widget that also inherits AccessibleItem its own accessible interface. install
 * registers a factory with Qt; for any widget whose dynamic type is an AccessibleItem, it builds
 * an interface that takes the role, the extra states and a fallback name from the item, and offers
 * a press action when the widget is a button. announceStateChange sends a state-change event, only
 * while accessibility is active.
 */
#include "views/kit/AccessibleItem.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QWidget>

namespace kestrum {

namespace {

class AccessibleItemInterface final : public QAccessibleWidget {
public:
    AccessibleItemInterface(QWidget* widget, const AccessibleItem& item)
        : QAccessibleWidget(widget, item.accessibleRole()), m_item(item) {}

    QAccessible::Role role() const override {
        // Once the widget is gone the interface is invalid, and the item, which is the same
        // object, must not be asked.
        return isValid() ? m_item.accessibleRole() : QAccessible::NoRole;
    }

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        // Only the name falls back to the item, and only when the widget has no accessibleName of
        // its own.
        if (kind == QAccessible::Name && text.isEmpty() && isValid())
            text = m_item.accessibleItemName();
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (!isValid())
            return state;
        const QAccessible::State own = m_item.accessibleState();
        // Only these eight flags are taken from the item; any other flag it sets is ignored, and
        // the widget's own flags are never cleared.
        state.selectable |= own.selectable;
        state.selected |= own.selected;
        state.expandable |= own.expandable;
        state.expanded |= own.expanded;
        state.collapsed |= own.collapsed;
        state.checkable |= own.checkable;
        state.checked |= own.checked;
        state.pressed |= own.pressed;
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override {
        // Both actions click the button; on a disabled button they do nothing, and neither reaches
        // the base handler.
        if (name == pressAction() || name == showMenuAction()) {
            if (QAbstractButton* target = button(); target && target->isEnabled())
                target->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }

    // The item is the widget seen through its other base, so it lives exactly as long as the
    // widget; the isValid checks guard its use.
    const AccessibleItem& m_item;
};

QAccessibleInterface* createInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // A cross-cast to the sibling base; widgets without it get null, and Qt then builds their
    // interface its usual way.
    const auto* item = dynamic_cast<const AccessibleItem*>(widget);
    return item ? new AccessibleItemInterface(widget, *item) : nullptr;
}

} // namespace

AccessibleItem::~AccessibleItem() = default;

void AccessibleItem::install() {
    QAccessible::installFactory(&createInterface);
}

void AccessibleItem::announceStateChange(QWidget& widget, QAccessible::State changed) {
    if (!QAccessible::isActive())
        return;
    QAccessibleStateChangeEvent event(&widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace kestrum
