#include "views/kit/KestrumStyle.h"

#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace kestrum {

namespace {

constexpr const char* destructiveProperty = "destructive";

} // namespace

KestrumStyle::KestrumStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void KestrumStyle::setDestructive(QAction& action) {
    action.setProperty(destructiveProperty, true);
}

bool KestrumStyle::isDestructive(const QAction& action) {
    return action.property(destructiveProperty).toBool();
}

void KestrumStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (const auto* separator = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        element == CE_MenuItem && separator && separator->menuItemType == QStyleOptionMenuItem::Separator) {
        // Fusion draws the divider in a shade of the window colour, which vanishes on the dark menu.
        const QRect& area = separator->rect;
        painter->fillRect(QRect(area.left() + 4, area.center().y(), std::max(0, area.width() - 8), 1),
                          KestrumTheme::border());
        return;
    }
    if (element == CE_MenuItem && (option->state & State_Enabled)) {
        // The option does not name its action; the menu finds it under the item's rectangle.
        const auto* menu = qobject_cast<const QMenu*>(widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        const QAction* action = menu && item ? menu->actionAt(item->rect.center()) : nullptr;
        if (action && isDestructive(*action)) {
            QStyleOptionMenuItem destructive = *item;
            for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                destructive.palette.setColor(role, KestrumTheme::errorCoral());
            QProxyStyle::drawControl(element, &destructive, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void KestrumStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    if ((element == PE_PanelButtonTool || element == PE_PanelButtonCommand) &&
        qobject_cast<const PlainButton*>(widget))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace kestrum
