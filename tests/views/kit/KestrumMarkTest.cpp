/*
 * Checks the Kestrum mark's geometry and drawing, and the BrandHeader that places a mark tile
 * beside the name and tagline. The geometry cases pin how the mark scales. Its square takes the
 * smaller side and is centred along the longer one. The line width is 0.15 of the side with a
 * floor of 2, the dot diameter is 0.22 of the side, and the dot centre sits at (0.73, 0.18) of the
 * side from the square's top left.
 */
#include "views/kit/KestrumMark.h"
#include "views/kit/KestrumMarkTile.h"
#include "views/kit/KestrumTheme.h"
#include "views/sidebar/BrandHeader.h"

#include "support/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

using namespace kestrum;
using namespace kestrum::viewtest;

class KestrumMarkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(KestrumMarkTest, SquareLineAndDotFollowTheSmallerSide) {
    struct Case {
        QSizeF space;
        QRectF square;
        qreal lineWidth;
    };
    // The line widths are 0.15 × side: 40 gives 6, 22 gives 3.3 and 64 gives 9.6. A 10 px side
    // gives 1.5, raised to the floor of 2. The offsets centre the square: (100 − 40) / 2 = 30 and
    // (40 − 13) / 2 = 13.5.
    const Case cases[] = {
        {{100, 40}, {30, 0, 40, 40}, 6},  // wide: the height is the side, centred across
        {{40, 100}, {0, 30, 40, 40}, 6},  // tall: the width is the side, centred down
        {{22, 22}, {0, 0, 22, 22}, 3.3},  // the header tile's mark
        {{64, 64}, {0, 0, 64, 64}, 9.6},  // the welcome tile's mark
        {{10, 10}, {0, 0, 10, 10}, 2},    // the floor
        {{13, 40}, {0, 13.5, 13, 13}, 2}, // 1.95 is still below the floor
    };
    for (const Case& c : cases) {
        // Each failure is labelled with the space that produced it.
        SCOPED_TRACE(testing::Message() << c.space.width() << " x " << c.space.height());
        const QRectF square = KestrumMark::square(c.space);
        EXPECT_EQ(square, c.square);
        EXPECT_NEAR(KestrumMark::lineWidth(square.width()), c.lineWidth, 1e-9);
        EXPECT_NEAR(KestrumMark::dotDiameter(square.width()), 0.22 * square.width(), 1e-9);
        EXPECT_EQ(KestrumMark::dotCentre(square), square.topLeft() + QPointF(0.73, 0.18) * square.width());
    }
}

TEST_F(KestrumMarkTest, DrawsTheAccentDotAndItsStrokesInsideItsSquare) {
    KestrumMark mark(KestrumTheme::signalOrange());
    EXPECT_EQ(mark.accessibleName(), QStringLiteral("Kestrum"));
    // In 164 × 100 the side is 100, and the square starts at (164 − 100) / 2 = 32.
    mark.resize(164, 100);
    const QImage image = render(mark, QStringLiteral("mark-in-wide-space"));
    // Square 100 × 100 from x = 32: the dot's centre at (32 + 73, 18).
    EXPECT_TRUE(near(image.pixelColor(105, 18), KestrumTheme::signalOrange()))
        << describe(image.pixelColor(105, 18));
    // Every visible pixel must lie in x 32 to 131, and the warm-paper pixels among them are
    // counted as stroke ink.
    int strokePixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            EXPECT_TRUE(x >= 32 && x < 132) << "ink outside the square at " << x << ", " << y;
            strokePixels += near(pixel, KestrumTheme::warmPaper()) ? 1 : 0;
        }
    }
    EXPECT_GT(strokePixels, 500) << "two strokes 15 px wide";
}

TEST_F(KestrumMarkTest, BrandHeaderPlacesTheTileAndTitlesOverAHairline) {
    BrandHeader header;
    header.resize(270, header.sizeHint().height());
    header.show();
    QApplication::processEvents();
    auto* tile = header.findChild<KestrumMarkTile*>(QStringLiteral("brandTile"));
    auto* name = header.findChild<QLabel*>(QStringLiteral("brandName"));
    auto* tagline = header.findChild<QLabel*>(QStringLiteral("brandTagline"));
    ASSERT_TRUE(tile && name && tagline);
    // The tile sits 14 px in, and the header height is a 13 px top margin, the 34 px tile and 10
    // px below it: 57 px.
    EXPECT_EQ(tile->geometry().topLeft().x(), 14);
    EXPECT_EQ(tile->size(), QSize(34, 34));
    EXPECT_EQ(header.height(), 13 + 34 + 10);
    EXPECT_EQ(name->text(), QStringLiteral("Kestrum"));
    EXPECT_EQ(name->font().pixelSize(), 17);
    EXPECT_EQ(name->font().weight(), QFont::Bold);
    EXPECT_EQ(tagline->text(), QStringLiteral("Workspace control center"));
    EXPECT_EQ(tagline->font().pixelSize(), 10);
    // The name starts after the 14 px inset, the 34 px tile and a 10 px gap: x = 58.
    EXPECT_EQ(name->mapTo(&header, QPoint()).x(), 14 + 34 + 10);
    // QRect::bottom is top + height − 1, so subtracting one more gives the gap in pixels, which
    // must be exactly 1.
    EXPECT_EQ(tagline->geometry().top() - name->geometry().bottom() - 1, 1);
    EXPECT_TRUE(richTextOffenders(header).isEmpty());

    const QImage image = render(header, QStringLiteral("brand-header"));
    // The header's last pixel row, sampled at x = 200, is the hairline in the border colour.
    EXPECT_TRUE(near(image.pixelColor(200, header.height() - 1), KestrumTheme::border(), 1))
        << describe(image.pixelColor(200, header.height() - 1));
    // (17, 30) lies inside the tile, which spans x 14 to 47 and y 13 to 46, but off the mark, so
    // it shows the tile's graphite fill.
    EXPECT_EQ(image.pixelColor(17, 30), KestrumTheme::graphite()) << "tile fill beside the mark";
}
