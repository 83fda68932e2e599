#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace kestrum {

// Rounded shapes of the window. Corners are circular: the platform's continuous corners have no
// Qt form.
class RoundedPanel {
public:
    RoundedPanel() = delete;

    static QPainterPath shape(const QRectF& rect, qreal radius);
    static QPainterPath capsule(const QRectF& rect);
    // Fills the rounded rectangle and strokes it 1 px clipped to itself ("stroke, then clip"): only
    // the stroke's inner half shows, a half-pixel line inside the edge. Transparent colours skip.
    static void paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                      const QColor& stroke);
};

} // namespace kestrum
