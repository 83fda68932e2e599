/*
 * Builds the About window's content as one centred column: equal stretches above and below keep a
 * painted tile and three labels (name, tagline, selectable version) vertically centred. The tile
 * is a private widget that draws a bordered rounded panel with the mark inset inside it.
 */
#include "views/window/AboutKestrumView.h"

#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumMark.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/RoundedPanel.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// The tile is 76 pixels square and the mark sits 14 pixels in from each edge, so the mark is drawn
// in a 48-pixel square.
constexpr int tileSide = 76;
constexpr qreal tileRadius = 16;
constexpr qreal markPadding = 14;

// Unlike the sidebar's tile: panel fill, the theme's border and a wider margin around the mark.
class AboutMarkTile : public QWidget {
public:
    // A fixed size keeps the layout from stretching the tile. The accessible name gives the
    // painted widget, which has no text, something to be read by.
    explicit AboutMarkTile(QWidget* parent) : QWidget(parent) {
        setFixedSize(tileSide, tileSide);
        setAccessibleName(QStringLiteral("Kestrum"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The stroke is centred on the tile's edge; half a pixel in, so that both halves show.
        const QPainterPath tile =
            RoundedPanel::shape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), tileRadius);
        // Fill before stroke, so the one-pixel border lies on top of the panel fill.
        painter.fillPath(tile, KestrumTheme::panelBackground());
        painter.strokePath(tile, QPen(KestrumTheme::border(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        KestrumMark::paint(painter,
                           QRectF(rect()).adjusted(markPadding, markPadding, -markPadding, -markPadding),
                           KestrumTheme::signalOrange());
    }
};

} // namespace

AboutKestrumView::AboutKestrumView(const AppVersionInfo& versionInfo, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    // This stretch and the one at the end carry equal factors, splitting spare height evenly so
    // the content stays centred.
    column->addStretch(1);

    auto* tile = new AboutMarkTile(this);
    tile->setObjectName(QStringLiteral("aboutTile"));
    column->addWidget(tile, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* name = new PlainLabel(QStringLiteral("Kestrum"), KestrumFonts::system(28, QFont::Bold),
                                KestrumTheme::warmPaper(), this);
    name->setObjectName(QStringLiteral("aboutName"));
    auto* tagline = new PlainLabel(QStringLiteral("Workspace control center"),
                                   KestrumFonts::system(13, QFont::Medium), KestrumTheme::mutedSteel(), this);
    tagline->setObjectName(QStringLiteral("aboutTagline"));
    auto* version = new PlainLabel(versionInfo.displayString(), KestrumFonts::monospaced(12),
                                   KestrumTheme::mutedSteel(), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Each label centres its text within itself, while addWidget's alignment centres the label
    // within the column.
    for (QLabel* label : {name, tagline, version})
        label->setAlignment(Qt::AlignHCenter);
    texts->addWidget(name, 0, Qt::AlignHCenter);
    texts->addWidget(tagline, 0, Qt::AlignHCenter);
    // Added to the layout's spacing of 6, this leaves 10 pixels above the version.
    texts->addSpacing(4);
    texts->addWidget(version, 0, Qt::AlignHCenter);
    column->addLayout(texts);
    column->addStretch(1);
}

// The view paints the app background over its whole rect itself.
void AboutKestrumView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrumTheme::appBackground());
}

} // namespace kestrum
