#include "views/kit/KestrumStyle.h"

#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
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

void KestrumStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if ((qobject_cast<QAbstractButton*>(widget) || qobject_cast<QScrollArea*>(widget)) &&
        (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus)
        widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() & ~Qt::ClickFocus));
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
    if (element == PE_FrameMenu || element == PE_PanelMenu) {
        // Fusion edges a menu in a darker shade of the dark window: over the terminal it had no edge.
        if (element == PE_PanelMenu)
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        painter->save();
        painter->setPen(QPen(KestrumTheme::border(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) {
        // Fusion outlines the box in a darker shade of the window: on the dark panels an unchecked
        // box all but vanished. Drawn over it, checked or not.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor outline = KestrumTheme::mutedSteel();
        if (!(option->state & State_Enabled))
            outline.setAlphaF(0.45);
        else if (option->state & State_HasFocus && option->state & State_KeyboardFocusChange)
            outline = KestrumTheme::signalOrange();
        painter->setPen(QPen(outline, 1));
        painter->setBrush(Qt::NoBrush);
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (element == PE_IndicatorRadioButton)
            painter->drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        else
            painter->drawRoundedRect(box, 1.5, 1.5);
        painter->restore();
    }
}

} // namespace kestrum
