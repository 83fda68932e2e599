/*
 * Paints one border-colored line, one pixel high, at y = room, leaving room pixels above and
 * below.
 */
#include "views/inspector/overview/CardSeparator.h"

#include "views/kit/KestrumTheme.h"

#include <QPainter>

namespace kestrum {

CardSeparator::CardSeparator(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CardSeparator::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(QRect(0, room, width(), 1), KestrumTheme::border());
}

} // namespace kestrum
