#include "views/sidebar/BrandHeader.h"

#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumMarkTile.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"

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
    auto* name = new PlainLabel(QStringLiteral("Kestrum"), KestrumFonts::system(17, QFont::Bold),
                                KestrumTheme::warmPaper(), titles);
    name->setObjectName(QStringLiteral("brandName"));
    auto* tagline = new PlainLabel(QStringLiteral("Workspace control center"), KestrumFonts::system(10),
                                   KestrumTheme::mutedSteel(), titles);
    tagline->setObjectName(QStringLiteral("brandTagline"));
    column->addWidget(name);
    column->addWidget(tagline);
    row->addWidget(titles, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BrandHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), KestrumTheme::border());
}

} // namespace kestrum
