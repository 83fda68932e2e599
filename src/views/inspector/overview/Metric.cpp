/*
 * Draws a metric's figure at the largest pixel size from 15 down to 8 whose width fits the widget,
 * and elides it only if it still overflows at 8. Figure replaces PlainLabel's painting and minimum
 * width so a layout may squeeze it to the text's width at the smallest size; shownValueSize
 * reports the size painting would use now.
 */
#include "views/inspector/overview/Metric.h"

#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace kestrum {

namespace {

constexpr int valueSize = 15;
// Narrower than the figure at its size, it is drawn smaller, down to this, before it is cut: a time
// cut short ("1:56 P") reads as another time.
constexpr int smallestValueSize = 8;

QFont valueFont(int pixelSize) {
    return KestrumFonts::monospaced(pixelSize, QFont::DemiBold);
}

// Rounded up so a fractional overflow never counts as fitting.
int advance(const QFont& font, const QString& text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

} // namespace

class Metric::Figure final : public PlainLabel {
public:
    Figure() : PlainLabel(QString(), valueFont(valueSize), KestrumTheme::warmPaper()) {
        setAlignment(Qt::AlignCenter);
    }

    QFont shownFont() const {
        // With a 60 px figure and text of 70 px at 15, 66 at 14 and 58 at 13, size 13 is chosen.
        for (int size = valueSize; size > smallestValueSize; --size) {
            if (advance(valueFont(size), text()) <= width())
                return valueFont(size);
        }
        // Used even when the text still overflows at this size.
        return valueFont(smallestValueSize);
    }

    QSize minimumSizeHint() const override {
        // The layout may shrink the figure to the text's width at size 8, but no minimum ever
        // exceeds the normal hint.
        return {std::min(advance(valueFont(smallestValueSize), text()), sizeHint().width()),
                sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFont font = shownFont();
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::WindowText));
        // Elided only when even size 8 does not fit.
        painter.drawText(rect(), Qt::AlignCenter,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, width()));
    }
};

Metric::Metric(const QString& label, QWidget* parent)
    : QWidget(parent), m_value(new Figure),
      m_label(new PlainLabel(label, KestrumFonts::system(9), KestrumTheme::mutedSteel())) {
    // Takes all the width offered but keeps its hint height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_label->setAlignment(Qt::AlignCenter);
    column->addWidget(m_value);
    column->addWidget(m_label);
}

QString Metric::value() const {
    return m_value->text();
}

void Metric::setValue(const QString& value) {
    m_value->setText(value);
}

QString Metric::label() const {
    return m_label->text();
}

int Metric::shownValueSize() const {
    return m_value->shownFont().pixelSize();
}

} // namespace kestrum
