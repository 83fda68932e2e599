/*
 * A widget that paints one named symbol through SymbolIcons at a fixed pixel size, inside a frame
 * that gives its size hints. The setters repaint only when a value changes. setFrame always asks
 * for a new layout.
 */
#include "views/kit/SymbolGlyph.h"

#include "platform/SymbolIcons.h"

#include <QPainter>

namespace kestrum {

SymbolGlyph::SymbolGlyph(const QString& name, int pixelSize, QWidget* parent)
    : QWidget(parent), m_name(name), m_pixelSize(pixelSize), m_frame(pixelSize, pixelSize) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolGlyph::setName(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void SymbolGlyph::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    update();
}

// There is no equality check here. Every call triggers a new layout, because the frame is the size
// hint.
void SymbolGlyph::setFrame(const QSize& frame) {
    m_frame = frame;
    updateGeometry();
    update();
}

void SymbolGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The fallback colour is read at paint time, so a glyph without its own colour follows palette
    // changes.
    SymbolIcons::paint(painter, rect(), m_name, m_pixelSize,
                       m_color.value_or(palette().color(QPalette::WindowText)));
}

} // namespace kestrum
