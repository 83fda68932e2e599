/*
 * Paints a rounded graphite tile with a faint white outline, then the mark inside it, inset by a
 * fixed margin on every side and drawn with the signal orange accent.
 */
#include "views/kit/KestrumMarkTile.h"

#include "views/kit/KestrumMark.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/RoundedPanel.h"

#include <QPainter>

namespace kestrum {

KestrumMarkTile::KestrumMarkTile(qreal cornerRadius, qreal markInset, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius), m_markInset(markInset) {
    setAccessibleName(QStringLiteral("Kestrum"));
}

void KestrumMarkTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath tile = RoundedPanel::shape(rect(), m_cornerRadius);
    painter.fillPath(tile, KestrumTheme::graphite());
    // A 1 px outline centred on the edge; the widget's bounds cut its outer half.
    painter.strokePath(
        tile, QPen(KestrumTheme::withOpacity(Qt::white, 0.1), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // Example: a 40 px tile with inset 8 gives the mark a 24 by 24 space.
    KestrumMark::paint(painter, QRectF(rect()).adjusted(m_markInset, m_markInset, -m_markInset, -m_markInset),
                       KestrumTheme::signalOrange());
}

} // namespace kestrum
