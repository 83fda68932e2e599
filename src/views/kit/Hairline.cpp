/*
 * Paints a fixed one-pixel-high strip that stretches sideways, filled edge to edge with the
 * theme's border colour.
 */
#include "views/kit/Hairline.h"

#include "views/kit/KestrumTheme.h"

#include <QPainter>

namespace kestrum {

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), KestrumTheme::border());
}

} // namespace kestrum
