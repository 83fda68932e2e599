/*
 * Builds a row of a caption, an expanding spacer, the value and a copy button, so the value and
 * button sit at the right edge. The value uses a monospaced font and is cut in the middle when
 * narrow. With the path style, setValue() shows a shortened path, while the tooltip, the button
 * and value() keep the full text.
 */
#include "views/inspector/overview/CopyableDetailRow.h"

#include "views/inspector/overview/CopyButton.h"
#include "views/inspector/overview/PathDisplay.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"

#include <QHBoxLayout>

namespace kestrum {

CopyableDetailRow::CopyableDetailRow(const QString& label, DisplayStyle style, QWidget* parent)
    : QWidget(parent), m_style(style),
      m_label(new PlainLabel(label, KestrumFonts::system(10), KestrumTheme::mutedSteel())),
      m_shown(new ElidedLabel(Qt::ElideMiddle)), m_copy(new CopyButton) {
    m_shown->setFont(KestrumFonts::monospaced(10));
    m_shown->setTextColor(KestrumTheme::warmPaper());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_label);
    row->addSpacerItem(new QSpacerItem(10, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_shown);
    row->addWidget(m_copy);
    // Run again for the copy button's accessible label, "Copy " with the caption, or "Copy" alone
    // when the caption is empty.
    setLabel(label);
}

QString CopyableDetailRow::label() const {
    return m_label->text();
}

void CopyableDetailRow::setLabel(const QString& label) {
    m_label->setText(label);
    m_copy->setAccessibleLabel(label.isEmpty() ? QStringLiteral("Copy")
                                               : QString(QStringLiteral("Copy ") + label));
}

void CopyableDetailRow::setValue(const QString& value) {
    m_value = value;
    m_shown->setText(m_style == DisplayStyle::path ? compactPathDisplay(value) : value);
    // The help text is always the full value, so a cut or shortened value can still be read whole.
    setPlainToolTip(*m_shown, value);
    m_copy->setValue(value);
}

QString CopyableDetailRow::shownValue() const {
    return m_shown->shownText();
}

} // namespace kestrum
