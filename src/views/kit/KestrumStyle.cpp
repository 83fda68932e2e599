#include "views/kit/KestrumStyle.h"

#include "views/kit/FocusRing.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace kestrum {

namespace {

constexpr const char* destructiveProperty = "destructive";
// A disabled control's edge is dimmed, yet still stands out from the panels (about 3:1).
constexpr qreal disabledEdgeOpacity = 0.7;
constexpr qreal checkBoxFocusRadius = 4;
constexpr qreal menuBarFocusRadius = 4;

bool showsRing(const QWidget* widget) {
    return widget && FocusRing::shows(*widget);
}

} // namespace

KestrumStyle::KestrumStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void KestrumStyle::setDestructive(QAction& action) {
    action.setProperty(destructiveProperty, true);
}

bool KestrumStyle::isDestructive(const QAction& action) {
    return action.property(destructiveProperty).toBool();
}

const QColor& KestrumStyle::edgeColor() {
    return KestrumTheme::mutedSteel();
}

void KestrumStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if ((qobject_cast<QAbstractButton*>(widget) || qobject_cast<QScrollArea*>(widget)) &&
        (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus)
        widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() & ~Qt::ClickFocus));
}

void KestrumStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (element == CE_PushButtonBevel) {
        // One shape for every bordered button: the prominent button's radius, an edge that shows.
        const bool enabled = option->state & State_Enabled;
        QColor fill = option->palette.color(QPalette::Button);
        if (enabled && (option->state & (State_Sunken | State_On)))
            fill = fill.lighter(160);
        else if (enabled && (option->state & State_MouseOver))
            fill = fill.lighter(130);
        QColor edge = edgeColor();
        if (!enabled)
            edge.setAlphaF(disabledEdgeOpacity);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(edge, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), buttonRadius,
                                 buttonRadius);
        painter->restore();
        return;
    }
    if (element == CE_PushButton || element == CE_CheckBox || element == CE_RadioButton) {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (showsRing(widget))
            FocusRing::paint(*painter, QRectF(option->rect),
                             element == CE_PushButton ? buttonRadius : checkBoxFocusRadius);
        return;
    }
    if (element == CE_MenuBarItem) {
        QProxyStyle::drawControl(element, option, painter, widget);
        // The bar took the keyboard (Alt, F10): its current item wears the ring until a menu opens.
        if (showsRing(widget) && (option->state & State_Selected) && !(option->state & State_Sunken))
            FocusRing::paint(*painter, QRectF(option->rect), menuBarFocusRadius);
        return;
    }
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
    // The ring takes its place (drawn with the control, see drawControl).
    if (element == PE_FrameFocusRect)
        return;
    if (element == PE_FrameLineEdit) {
        // Fusion's frame is a shade of the window, so a field without focus read as a label.
        const bool focused = option->state & State_HasFocus;
        QColor edge = focused ? KestrumTheme::signalOrange() : edgeColor();
        if (!(option->state & State_Enabled))
            edge.setAlphaF(disabledEdgeOpacity);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(edge, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter->restore();
        return;
    }
    if (element == PE_FrameMenu || element == PE_PanelMenu) {
        // Fusion edges a menu in a darker shade of the dark window: over the terminal it had no edge.
        if (element == PE_PanelMenu)
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        painter->save();
        painter->setPen(QPen(edgeColor(), 1));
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
        QColor outline = edgeColor();
        if (!(option->state & State_Enabled))
            outline.setAlphaF(disabledEdgeOpacity);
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

void KestrumStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if ((control == CC_ToolButton || control == CC_ComboBox) && showsRing(widget))
        FocusRing::paint(*painter, QRectF(option->rect), control == CC_ComboBox ? 3 : buttonRadius);
}

QSize KestrumStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                     const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    if (type == CT_PushButton) {
        // The same space beside the text as the prominent button, however long the text; Fusion's
        // least width of 80 stays for short ones.
        const int frame = pixelMetric(PM_DefaultFrameWidth, option, widget);
        size.setWidth(std::max(size.width(), contentsSize.width() + 2 * (buttonPadding + frame)));
    }
    return size;
}

} // namespace kestrum
