/*
 * Builds a column of a symbol glyph, a title label and an optional detail label, with equal
 * stretches above and below so the group sits in the vertical middle. The glyph is made once from
 * the constructor arguments and is not kept as a member; afterwards only the detail changes,
 * through setDetail.
 */
#include "views/kit/InspectorPlaceholder.h"

#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/SymbolGlyph.h"

#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int spacing = 10;
constexpr int detailPadding = 20;

} // namespace

InspectorPlaceholder::InspectorPlaceholder(const QString& symbol, int symbolSize, const QColor& symbolColor,
                                           const QString& title, const QFont& titleFont,
                                           const QColor& titleColor, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_title(new PlainLabel(title, titleFont, titleColor)),
      m_detail(new PlainLabel(QString(), KestrumFonts::system(10), KestrumTheme::mutedSteel())) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // Matched by the stretch after the detail, so spare height splits evenly above and below the
    // group.
    column->addStretch(1);
    auto* glyph = new SymbolGlyph(symbol, symbolSize, this);
    glyph->setColor(symbolColor);
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_detail->setContentsMargins(detailPadding, 0, detailPadding, 0);
    // Starts hidden, so an empty detail takes no spacing slot until setDetail gives it text.
    m_detail->hide();
    column->addWidget(m_detail);
    column->addStretch(1);
}

QString InspectorPlaceholder::title() const {
    return m_title->text();
}

QString InspectorPlaceholder::detail() const {
    return m_detail->text();
}

void InspectorPlaceholder::setDetail(const QString& text) {
    // The same text, empty to empty included, returns at once without touching the label or its
    // visibility.
    if (text == m_detail->text())
        return;
    m_detail->setText(text);
    m_detail->setVisible(!text.isEmpty());
}

} // namespace kestrum
