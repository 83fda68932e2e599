/*
 * A fixed-size widget that paints one named symbol through SymbolIcons at a set pixel size. Its
 * own colour applies only while the widget is enabled.
 */
#include "views/kit/SymbolImage.h"

#include "platform/SymbolIcons.h"

#include <QPainter>

namespace kestrum {

// The frame becomes the widget's fixed size, so later layout never stretches it.
SymbolImage::SymbolImage(const QString& name, int pixelSize, const QSize& frame, QWidget* parent)
    : QWidget(parent), m_name(name), m_pixelSize(pixelSize) {
    setFixedSize(frame);
}

// With no frame given, the frame is a square the size of the symbol.
SymbolImage::SymbolImage(const QString& name, int pixelSize, QWidget* parent)
    : SymbolImage(name, pixelSize, QSize(pixelSize, pixelSize), parent) {}

void SymbolImage::setSymbol(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void SymbolImage::setColor(const std::optional<QColor>& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void SymbolImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled image ignores its own colour and takes the palette's window text.
    const QColor color = m_color && isEnabled() ? *m_color : palette().color(QPalette::WindowText);
    SymbolIcons::paint(painter, rect(), m_name, m_pixelSize, color);
}

} // namespace kestrum
