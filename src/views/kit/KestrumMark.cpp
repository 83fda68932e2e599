/*
 * Draws the mark into the largest centred square of a space: the stroke polylines scaled by the
 * side, in warm paper with round caps, then a filled accent dot. The static helpers give the
 * square, the stroke width and the dot geometry, so other painters can reuse the same layout; the
 * widget itself only paints into its own rectangle.
 */
#include "views/kit/KestrumMark.h"

#include "views/kit/KestrumTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrum {

namespace {

// The two strokes, in fractions of the side: the stem, and the arm and leg meeting on it.
const QList<QList<QPointF>> strokes{
    {{0.28, 0.22}, {0.28, 0.80}},
    {{0.62, 0.36}, {0.33, 0.56}, {0.66, 0.80}},
};

} // namespace

KestrumMark::KestrumMark(const QColor& accentColor, QWidget* parent)
    : QWidget(parent), m_accentColor(accentColor) {
    setAccessibleName(QStringLiteral("Kestrum"));
}

QRectF KestrumMark::square(const QSizeF& space) {
    const qreal side = std::min(space.width(), space.height());
    // Example: a 100 by 60 space gives side 60 at (20, 0).
    return QRectF((space.width() - side) / 2, (space.height() - side) / 2, side, side);
}

qreal KestrumMark::lineWidth(qreal side) {
    // Never thinner than 2: a side of 10 gives 1.5, raised to 2, while a side of 40 gives 6.
    return std::max(0.15 * side, 2.0);
}

QPointF KestrumMark::dotCentre(const QRectF& square) {
    // Both offsets scale by the width, which equals the height for a square.
    return square.topLeft() + QPointF(0.73 * square.width(), 0.18 * square.width());
}

qreal KestrumMark::dotDiameter(qreal side) {
    return 0.22 * side;
}

void KestrumMark::paint(QPainter& painter, const QRectF& space, const QColor& accentColor) {
    const QRectF box = square(space.size()).translated(space.topLeft());
    const qreal side = box.width();
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(KestrumTheme::warmPaper(), lineWidth(side), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QList<QPointF>& stroke : strokes) {
        QPainterPath path(box.topLeft() + stroke.first() * side);
        for (qsizetype i = 1; i < stroke.size(); ++i)
            path.lineTo(box.topLeft() + stroke[i] * side);
        painter.drawPath(path);
    }
    const qreal radius = dotDiameter(side) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentColor);
    painter.drawEllipse(dotCentre(box), radius, radius);
    painter.restore();
}

void KestrumMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), m_accentColor);
}

} // namespace kestrum
