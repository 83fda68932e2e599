/*
 * Checks the theme's fixed colours, then the application palette and style built from them, then a
 * card's layout and painting. A suite-wide setup applies the theme once. Both tests read the
 * application-wide palette, style and colours it leaves behind. The card test also renders the
 * widget to an image and compares its pixels against the theme's colours.
 */
#include "views/kit/KestrumTheme.h"
#include "views/kit/KestrumCard.h"
#include "views/kit/KestrumStyle.h"

#include "support/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QVBoxLayout>

using namespace kestrum;
using namespace kestrum::viewtest;

class KestrumThemeTest : public ::testing::Test {
protected:
    // Runs once before the suite. The palette and style assertions below read QApplication state,
    // so they depend on this call having happened first.
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(KestrumThemeTest, ThirteenFixedColoursAndTheDarkPaletteBuiltFromThem) {
    struct Case {
        const char* name;
        const QColor& color;
        QColor expected;
    };
    const Case cases[] = {
        {"graphite", KestrumTheme::graphite(), QColor(21, 24, 30)},
        {"warmPaper", KestrumTheme::warmPaper(), QColor(245, 243, 238)},
        {"signalOrange", KestrumTheme::signalOrange(), QColor(255, 107, 53)},
        {"worktreeTeal", KestrumTheme::worktreeTeal(), QColor(32, 184, 166)},
        {"waitingAmber", KestrumTheme::waitingAmber(), QColor(242, 184, 75)},
        {"errorCoral", KestrumTheme::errorCoral(), QColor(232, 93, 117)},
        {"mutedSteel", KestrumTheme::mutedSteel(), QColor(126, 135, 150)},
        {"appBackground", KestrumTheme::appBackground(), QColor(10, 15, 21)},
        {"sidebarBackground", KestrumTheme::sidebarBackground(), QColor(13, 19, 26)},
        {"panelBackground", KestrumTheme::panelBackground(), QColor(15, 22, 30)},
        {"elevatedBackground", KestrumTheme::elevatedBackground(), QColor(20, 28, 37)},
        {"terminalBackground", KestrumTheme::terminalBackground(), QColor(6, 11, 16)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.color, c.expected) << c.name;
        // QColor equality also compares the colour spec, so this fails for a colour built in
        // another spec even when its channels match.
        EXPECT_EQ(c.color, c.color.toRgb()) << c.name << " is a plain RGB colour";
    }
    EXPECT_EQ(KestrumTheme::border().rgb(), QColor(Qt::white).rgb());
    // The border is white with partial alpha: 0.09 × 255 ≈ 23, and 23/255 ≈ 0.0902, which is why a
    // 0.002 tolerance absorbs the 8-bit rounding.
    EXPECT_NEAR(KestrumTheme::border().alphaF(), 0.09, 0.002);
    // Made once: every call hands out the same object.
    EXPECT_EQ(&KestrumTheme::signalOrange(), &KestrumTheme::signalOrange());

    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Window), KestrumTheme::appBackground());
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::ToolTipText, QPalette::HighlightedText})
        EXPECT_EQ(palette.color(role), KestrumTheme::warmPaper()) << role;
    EXPECT_EQ(palette.color(QPalette::Base), KestrumTheme::terminalBackground());
    for (QPalette::ColorRole role : {QPalette::AlternateBase, QPalette::Button, QPalette::ToolTipBase})
        EXPECT_EQ(palette.color(role), KestrumTheme::elevatedBackground()) << role;
    EXPECT_EQ(palette.color(QPalette::Highlight), KestrumTheme::signalOrange());
    EXPECT_EQ(palette.color(QPalette::PlaceholderText), KestrumTheme::mutedSteel());
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::WindowText), KestrumTheme::mutedSteel());
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::ButtonText), KestrumTheme::mutedSteel());
    // The application style must be the theme's style wrapping Fusion. A failed cast stops the
    // test before baseStyle() is called on null.
    auto* style = qobject_cast<KestrumStyle*>(QApplication::style());
    ASSERT_TRUE(style);
    EXPECT_EQ(style->baseStyle()->name(), QStringLiteral("fusion"));
}

TEST_F(KestrumThemeTest, CardSpansItsContainerWithNarrowContentAtTheLeadingEdge) {
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new KestrumCard;
    auto* narrow = new QWidget;
    narrow->setFixedSize(40, 20);
    card->setContent(narrow);
    layout->addWidget(card);
    layout->addStretch(1);
    container.resize(300, 200);
    container.show();
    QApplication::processEvents();

    // The container has zero margins and a trailing stretch, so the card sits at the top, full
    // width, at its hinted height of 12 padding + 20 content + 12 padding = 44. The fixed-size
    // content keeps 40×20 at (12, 12) instead of being stretched.
    EXPECT_EQ(card->geometry(), QRect(0, 0, 300, 44));
    EXPECT_EQ(narrow->geometry(), QRect(12, 12, 40, 20));

    // A growing content takes the whole width inside the padding.
    auto* wide = new QWidget;
    // Without a fixed width, this content grows to fill the card's inside: 300 − 2 × 12 padding =
    // 276.
    wide->setMinimumHeight(20);
    card->setContent(wide);
    QApplication::processEvents();
    EXPECT_EQ(wide->geometry().left(), 12);
    EXPECT_EQ(wide->geometry().width(), 300 - 24);

    const QImage image = render(*card, QStringLiteral("card"));
    const QColor background = KestrumTheme::elevatedBackground();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "a rounded corner is clear";
    EXPECT_TRUE(near(image.pixelColor(150, 10), background)) << describe(image.pixelColor(150, 10));
    // The edge pixel holds the inner half of the 1 px border over the card's fill.
    const QColor halfBorder = KestrumTheme::withOpacity(KestrumTheme::border(), 0.5);
    const QColor expected = blended(halfBorder, background);
    // These are the edge midpoints: top and bottom at x 150, left and right at y 22, which is half
    // of the 44 px height. A tolerance of 2 covers rounding in the blend.
    for (const QPoint edge :
         {QPoint(150, 0), QPoint(150, image.height() - 1), QPoint(0, 22), QPoint(299, 22)})
        EXPECT_TRUE(near(image.pixelColor(edge), expected, 2)) << describe(image.pixelColor(edge));
    EXPECT_NE(image.pixelColor(150, 0), background);
}
