#include "views/kit/RoundedPanel.h"

#include <QPainter>

#include <algorithm>

namespace kestrum {

QPainterPath RoundedPanel::shape(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const qreal limited = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, limited, limited);
    return path;
}

QPainterPath RoundedPanel::capsule(const QRectF& rect) {
    return shape(rect, std::min(rect.width(), rect.height()) / 2);
}

void RoundedPanel::paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                         const QColor& stroke) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outer = shape(rect, radius);
    if (fill.alpha() > 0)
        painter.fillPath(outer, fill);
    if (stroke.alpha() > 0) {
        // The ring between the edge and a copy inset by half the line width is the stroke's inner half.
        const QPainterPath inner =
            shape(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max<qreal>(0, radius - 0.5));
        painter.fillPath(outer.subtracted(inner), stroke);
    }
    painter.restore();
}

} // namespace kestrum
