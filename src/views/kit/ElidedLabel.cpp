/*
 * Keeps the given text and a one-line copy with line breaks turned into spaces. Sizing and
 * painting use the copy, elided to the widget's current width at each paint, while text() and the
 * accessible name keep the original.
 */
#include "views/kit/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace kestrum {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), m_mode(mode) {
    // Fixed vertically: the label is always one line high.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    // For example, "build\nfailed" is shown as "build failed".
    m_line = text;
    // One line: a line break in outside text (a terminal title, say) shows as a space.
    for (QChar& c : m_line) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setTextColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    update();
}

QString ElidedLabel::shownText() const {
    // Eliding at the current width each time means a resize needs no stored result to be
    // recomputed.
    return QFontMetricsF(font()).elidedText(m_line, m_mode, width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The preferred width fits the whole line, rounded up so the last glyph is never cut.
    return {int(std::ceil(metrics.horizontalAdvance(m_line))), int(std::ceil(metrics.height()))};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // Layouts may shrink it down to a lone "…".
    return {metrics.horizontalAdvance(QStringLiteral("…")), metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_color.value_or(palette().color(QPalette::WindowText)));
    // Left-aligned and centred vertically in the full rect.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace kestrum
