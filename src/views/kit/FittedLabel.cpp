/*
 * Draws a PlainLabel's text whole when the widget is at least as wide as its size hint; narrower,
 * it elides the text to the contents width or, in hide mode, draws nothing. Its minimum size hint
 * lets layouts shrink it that far.
 */
#include "views/kit/FittedLabel.h"

#include <QPainter>

#include <algorithm>

namespace kestrum {

FittedLabel::FittedLabel(const QString& text, const QFont& font, const QColor& color, Narrow narrow,
                         QWidget* parent)
    : PlainLabel(text, font, color, parent), m_narrow(narrow) {}

QString FittedLabel::shownText() const {
    // Whole text only at the full preferred width; any narrower falls to the narrow rule.
    if (width() >= sizeHint().width())
        return text();
    if (m_narrow == Narrow::hide)
        return {};
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize FittedLabel::minimumSizeHint() const {
    const int least = m_narrow == Narrow::elide ? fontMetrics().horizontalAdvance(QStringLiteral("…")) : 0;
    // In hide mode the minimum width is 0; in elide mode it is one "…", but never more than the
    // label's own preferred width.
    return {std::min(least, sizeHint().width()), sizeHint().height()};
}

void FittedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), int(alignment()), shownText());
}

} // namespace kestrum
