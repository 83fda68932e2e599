/*
 * Builds the sidebar's brand header: a fixed 34-pixel mark tile beside a column holding the
 * product name and the tagline. Both texts are FittedLabels that respond differently when the
 * width runs short. shownName and shownTagline report what those labels actually draw, and
 * paintEvent draws a one-pixel border line along the bottom edge.
 */
#include "views/sidebar/BrandHeader.h"

#include "views/kit/FittedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumMarkTile.h"
#include "views/kit/KestrumTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

BrandHeader::BrandHeader(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 13, 14, 10);
    row->setSpacing(10);

    auto* tile = new KestrumMarkTile(8, 6, this);
    tile->setObjectName(QStringLiteral("brandTile"));
    tile->setFixedSize(34, 34);
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto* titles = new QWidget(this);
    auto* column = new QVBoxLayout(titles);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    // The name is elided when squeezed, so it ends in an ellipsis instead of being clipped
    // mid-letter.
    m_name = new FittedLabel(QStringLiteral("Kestrum"), KestrumFonts::system(17, QFont::Bold),
                             KestrumTheme::warmPaper(), FittedLabel::Narrow::elide, titles);
    m_name->setObjectName(QStringLiteral("brandName"));
    // Part of a tagline says nothing: it shows whole or not at all.
    m_tagline = new FittedLabel(QStringLiteral("Workspace control center"), KestrumFonts::system(10),
                                KestrumTheme::mutedSteel(), FittedLabel::Narrow::hide, titles);
    m_tagline->setObjectName(QStringLiteral("brandTagline"));
    column->addWidget(m_name);
    column->addWidget(m_tagline);
    row->addWidget(titles, 0, Qt::AlignVCenter);
    // The trailing stretch takes the spare width, keeping the tile and titles packed to the left.
    row->addStretch(1);
    // Fixed vertically: the header keeps its hinted height however tall the sidebar is.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString BrandHeader::shownName() const {
    return m_name->shownText();
}

QString BrandHeader::shownTagline() const {
    return m_tagline->shownText();
}

void BrandHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), KestrumTheme::border());
}

} // namespace kestrum
