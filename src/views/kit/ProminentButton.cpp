/*
 * A rounded, filled push button with white text and an optional symbol, filled with its tint or
 * with the error colour when destructive. Its size is fixed: 22 px high with the style's padding,
 * or 30 px high with 16 px padding when large. sizeHint and paintEvent compute the same content
 * width, the text's advance plus a fontSize-wide symbol box and spacing when there is text, and
 * paintEvent centres that width. Setters that change the size also call updateGeometry, while the
 * others only repaint.
 */
#include "views/kit/ProminentButton.h"

#include "platform/SymbolIcons.h"
#include "views/kit/FocusRing.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumStyle.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrum {

namespace {

constexpr int fontSize = 13;
constexpr int symbolSpacing = 5;
constexpr qreal radius = KestrumStyle::buttonRadius;

struct Metrics {
    int height;
    int padding;
};

Metrics metricsFor(bool large) {
    return large ? Metrics{30, 16} : Metrics{22, KestrumStyle::buttonPadding};
}

} // namespace

ProminentButton::ProminentButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_tint(KestrumTheme::signalOrange()) {
    setFont(KestrumFonts::system(fontSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProminentButton::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

void ProminentButton::setDestructive(bool destructive) {
    m_destructive = destructive;
    update();
}

void ProminentButton::setLarge(bool large) {
    m_large = large;
    updateGeometry();
    update();
}

void ProminentButton::setSymbol(const QString& name) {
    m_symbol = name;
    updateGeometry();
    update();
}

void ProminentButton::setHelp(const QString& text) {
    setPlainToolTip(*this, text);
}

QColor ProminentButton::fillColor() const {
    return m_destructive ? KestrumTheme::errorCoral() : m_tint;
}

QSize ProminentButton::sizeHint() const {
    const Metrics metrics = metricsFor(m_large);
    int width = fontMetrics().horizontalAdvance(text());
    if (!m_symbol.isEmpty())
        width += fontSize + (text().isEmpty() ? 0 : symbolSpacing);
    return {width + 2 * metrics.padding, metrics.height};
}

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The reduced opacity dims the fill, symbol and text; the focus ring is drawn at full opacity
    // again.
    if (!isEnabled())
        painter.setOpacity(0.45);
    QColor fill = fillColor();
    if (isDown())
        fill = fill.darker(120);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, fill);

    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int symbolWidth = m_symbol.isEmpty() ? 0 : fontSize + (text().isEmpty() ? 0 : symbolSpacing);
    // Centring: a 100 px button with 58 px of content starts at x = 21.
    int x = (width() - textWidth - symbolWidth) / 2;
    if (!m_symbol.isEmpty()) {
        SymbolIcons::paint(painter, QRectF(x, (height() - fontSize) / 2.0, fontSize, fontSize), m_symbol,
                           fontSize, Qt::white);
        x += symbolWidth;
    }
    painter.setPen(Qt::white);
    // TextHideMnemonic keeps an '&' marker from drawing an underline.
    painter.drawText(QRect(x, 0, textWidth, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextHideMnemonic, text());
    // The ring is painted last, over the fill, at the same corner radius.
    if (FocusRing::shows(*this)) {
        painter.setOpacity(1);
        FocusRing::paint(painter, QRectF(rect()), radius);
    }
}

} // namespace kestrum
