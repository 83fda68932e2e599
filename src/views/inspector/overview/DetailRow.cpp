/*
 * Builds a row with the caption at the left and the value at the right, both aligned to the top.
 * The value wraps to at most two lines, is cut in the middle past that, and is right-aligned. The
 * value's font and color can be changed after construction.
 */
#include "views/inspector/overview/DetailRow.h"

#include "views/kit/ClampedText.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"

#include <QHBoxLayout>

namespace kestrum {

DetailRow::DetailRow(const QString& label, QWidget* parent)
    : QWidget(parent), m_label(new PlainLabel(label, KestrumFonts::system(10), KestrumTheme::mutedSteel())),
      m_value(new ClampedText(2, Qt::ElideMiddle)) {
    m_value->setFont(KestrumFonts::system(10));
    m_value->setAlignment(Qt::AlignRight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_label, 0, Qt::AlignTop);
    row->addStretch(1);
    row->addWidget(m_value, 0, Qt::AlignTop);
}

QString DetailRow::label() const {
    return m_label->text();
}

const QString& DetailRow::value() const {
    return m_value->text();
}

void DetailRow::setValue(const QString& value) {
    m_value->setText(value);
}

void DetailRow::setValueColor(const QColor& color) {
    m_value->setTextColor(color);
}

void DetailRow::setMonospaced(bool monospaced) {
    // Returns early when the style is unchanged, so the font is only set again on a real switch.
    if (monospaced == m_monospaced)
        return;
    m_monospaced = monospaced;
    m_value->setFont(monospaced ? KestrumFonts::monospaced(10) : KestrumFonts::system(10));
}

QString DetailRow::shownValue() const {
    // Measured at the widget's current width, so the result changes with resizing.
    return m_value->shownText(m_value->width());
}

} // namespace kestrum
