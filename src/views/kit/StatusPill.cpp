/*
 * Draws a session state as a fixed-size capsule. It takes its colour and text from statusColor and
 * statusLabel, and the accessible name follows the label on every state change. Its size follows
 * from the padding constants and the label's width.
 */
#include "views/kit/StatusPill.h"

#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/RoundedPanel.h"
#include "views/kit/SessionStatus.h"

#include <QPainter>

#include <algorithm>

namespace kestrum {

namespace {

// Pixel sizes shared by sizeHint and paintEvent. The two must agree, or the label is clipped or
// the capsule is too wide.
constexpr int dotSide = 7;
constexpr int spacing = 6;
constexpr int horizontalPadding = 9;
constexpr int verticalPadding = 6;

} // namespace

StatusPill::StatusPill(SessionState state, QWidget* parent) : QWidget(parent), m_state(state) {
    setFont(KestrumFonts::system(10, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(statusLabel(state));
}

// The width depends on the label, so a new state asks for a new layout and not only a repaint.
void StatusPill::setState(SessionState state) {
    if (state == m_state)
        return;
    m_state = state;
    setAccessibleName(statusLabel(state));
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // For example, 9 + 7 + 6 + the label's advance + 9 is 31 pixels plus the text's width. The
    // height is 12 plus the larger of 7 and the font's height.
    const int width = horizontalPadding + dotSide + spacing +
                      metrics.horizontalAdvance(statusLabel(m_state)) + horizontalPadding;
    return {width, verticalPadding + std::max(dotSide, metrics.height()) + verticalPadding};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = statusColor(m_state);
    // The capsule's radius is half the shorter side, so the ends are fully round at any height.
    painter.fillPath(RoundedPanel::capsule(rect()), KestrumTheme::withOpacity(color, 0.1));
    const qreal centreY = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The dot's top is half its side above the centre line, which centres it vertically.
    painter.drawEllipse(QRectF(horizontalPadding, centreY - dotSide / 2.0, dotSide, dotSide));
    painter.setPen(color);
    const int textX = horizontalPadding + dotSide + spacing;
    // The text box starts after the dot and the gap, and is centred vertically within the full
    // height.
    painter.drawText(QRect(textX, 0, width() - textX, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     statusLabel(m_state));
}

} // namespace kestrum
