/*
 * Lays out an optional symbol, the monospaced value cut in the middle, and a copy button in one
 * row. The symbol sits in a frame iconColumn pixels wide, so values on lines with symbols start at
 * the same offset. setValue() takes what is shown and what is copied separately. The copied text
 * is also the tooltip and copiedValue().
 */
#include "views/inspector/overview/CopyableInlineValue.h"

#include "views/inspector/overview/CopyButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/SymbolGlyph.h"

#include <QHBoxLayout>

namespace kestrum {

CopyableInlineValue::CopyableInlineValue(const QString& iconName, QWidget* parent)
    : QWidget(parent), m_shown(new ElidedLabel(Qt::ElideMiddle)), m_copy(new CopyButton) {
    // Keeps its natural height and never grows past its content sideways; it shrinks by cutting
    // the value.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // An empty name leaves m_icon null, and the row has only the value and the button.
    if (!iconName.isEmpty()) {
        m_icon = new SymbolGlyph(iconName, 9);
        m_icon->setColor(KestrumTheme::mutedSteel());
        m_icon->setFrame(QSize(iconColumn, 9));
        row->addWidget(m_icon);
    }
    m_shown->setFont(KestrumFonts::monospaced(10));
    row->addWidget(m_shown);
    row->addWidget(m_copy);
}

void CopyableInlineValue::setValue(const QString& shown, const QString& copied) {
    m_shown->setText(shown);
    m_copied = copied;
    setPlainToolTip(*m_shown, copied);
    m_copy->setValue(copied);
}

void CopyableInlineValue::setValueColor(const QColor& color) {
    m_shown->setTextColor(color);
}

// Returns the text as cut at the label's current width, not the full shown text.
QString CopyableInlineValue::shownValue() const {
    return m_shown->shownText();
}

} // namespace kestrum
