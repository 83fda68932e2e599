/*
 * A fixed-size square widget that paints one named symbol through SymbolIcons. setSymbol and
 * setColor store a new value and schedule a repaint only when it differs from the held one.
 */
#include "views/session/SymbolImage.h"

#include "platform/SymbolIcons.h"

#include <QPainter>

namespace kestrum {

SymbolImage::SymbolImage(const QString& name, int pixelSize, QWidget* parent)
    : QWidget(parent), m_name(name), m_pixelSize(pixelSize) {
    setFixedSize(pixelSize, pixelSize);
}

void SymbolImage::setSymbol(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void SymbolImage::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void SymbolImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no colour set, the palette is read at each paint, so a palette change shows on the next
    // repaint.
    SymbolIcons::paint(painter, rect(), m_name, m_pixelSize,
                       m_color.value_or(palette().color(QPalette::WindowText)));
}

} // namespace kestrum
