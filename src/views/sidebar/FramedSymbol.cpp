/*
 * Paints one named symbol glyph at a fixed pixel size inside a widget pinned to the given frame
 * size; both setters repaint only when the name or colour actually changes.
 */
#include "views/sidebar/FramedSymbol.h"

#include "platform/SymbolIcons.h"

#include <QPainter>

namespace kestrum {

FramedSymbol::FramedSymbol(const QString& name, int pixelSize, const QSize& frame, QWidget* parent)
    : QWidget(parent), m_name(name), m_pixelSize(pixelSize) {
    setFixedSize(frame);
}

void FramedSymbol::setSymbol(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void FramedSymbol::setColor(const std::optional<QColor>& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void FramedSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The custom colour applies only while enabled; when disabled or unset, the palette's
    // window-text colour of the current group is used instead.
    const QColor color = m_color && isEnabled() ? *m_color : palette().color(QPalette::WindowText);
    SymbolIcons::paint(painter, rect(), m_name, m_pixelSize, color);
}

} // namespace kestrum
