/*
 * A borderless tool button whose icon is drawn from a named symbol in the set colour, or otherwise
 * in the palette's ButtonText. setSymbol and setColor store their value and rebuild the icon
 * through updateIcon. A palette change rebuilds it only while no colour is set. Help text names a
 * button without text unless setAccessibleLabel has named it first.
 */
#include "views/kit/PlainButton.h"

#include "platform/SymbolIcons.h"
#include "views/kit/PlainText.h"

#include <QEvent>
#include <QStyleOptionToolButton>

namespace kestrum {

PlainButton::PlainButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void PlainButton::setSymbol(const QString& name, int pixelSize) {
    m_symbol = name;
    setIconSize(QSize(pixelSize, pixelSize));
    updateIcon();
}

void PlainButton::setColor(const QColor& color) {
    m_color = color;
    QPalette colored = palette();
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) {
        // Both the Active and Inactive groups are set, so the colour holds when the window loses
        // focus.
        colored.setColor(QPalette::Active, role, color);
        colored.setColor(QPalette::Inactive, role, color);
    }
    setPalette(colored);
    updateIcon();
}

void PlainButton::setHelp(const QString& text) {
    setPlainToolTip(*this, text);
    // A symbol alone has no words: the help's name it for assistive technology.
    if (this->text().isEmpty() && !m_namedByOwner && accessibleName() != text)
        setAccessibleName(text);
}

void PlainButton::setAccessibleLabel(const QString& name) {
    m_namedByOwner = true;
    if (accessibleName() != name)
        setAccessibleName(name);
}

void PlainButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && !m_color)
        updateIcon();
    QToolButton::changeEvent(event);
}

void PlainButton::initStyleOption(QStyleOptionToolButton* option) const {
    QToolButton::initStyleOption(option);
    // A symbol alone sits in the middle, not where a text would follow it.
    if (text().isEmpty() && !icon().isNull())
        option->toolButtonStyle = Qt::ToolButtonIconOnly;
}

void PlainButton::updateIcon() {
    if (m_symbol.isEmpty()) {
        // An empty symbol clears the icon, and initStyleOption then keeps the text-beside style.
        setIcon({});
        return;
    }
    setIcon(SymbolIcons::icon(m_symbol, m_color.value_or(palette().color(QPalette::ButtonText))));
}

} // namespace kestrum
