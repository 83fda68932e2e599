/*
 * Checks the kit's buttons and destructive menu items by rendering them to images and counting
 * pixels of given colours. A plain button draws only its symbol, even when hovered, and takes
 * clicks up to its corners. A prominent button fills with signal orange, or error coral when
 * destructive, and fades when disabled. Menu actions marked destructive draw in error coral only
 * while enabled. pixelsNear is the shared measure for these checks.
 */
#include "platform/SymbolIcons.h"
#include "views/kit/KestrumStyle.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/ProminentButton.h"

#include "support/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// Pixels of the image area drawn in about `color`; antialiased edges count by their colour, not
// their coverage.
int pixelsNear(const QImage& image, const QRect& area, const QColor& color, int tolerance) {
    // Pixels under half opacity are skipped. The rest take the target's alpha, so only RGB is
    // compared: an edge pixel at alpha 200 in the right hue still counts.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            pixel.setAlpha(color.alpha());
            count += near(pixel, color, tolerance) ? 1 : 0;
        }
    }
    return count;
}

} // namespace

class ButtonsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(ButtonsTest, PlainButtonHasNoChromeEvenHoveredAndAnswersInEveryCorner) {
    QWidget window;
    window.resize(60, 60);
    auto* button = new PlainButton(&window);
    button->setSymbol(Symbol::plus, 10);
    button->setColor(KestrumTheme::mutedSteel());
    // The angle brackets would be read as a tag if the help were rich text; the richTextOffenders
    // check below covers this.
    button->setHelp(QStringLiteral("Add <repository>"));
    button->setGeometry(10, 10, 24, 24);
    window.show();
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    // Points 1 and 22 inside a 24 px button are each one pixel from an edge, so all four clicks
    // landing shows that the whole square takes clicks.
    for (const QPoint corner : {QPoint(1, 1), QPoint(22, 1), QPoint(1, 22), QPoint(22, 22)})
        QTest::mouseClick(button, Qt::LeftButton, {}, corner);
    EXPECT_EQ(clicks.size(), 4);
    EXPECT_TRUE(richTextOffenders(*button).isEmpty());

    QTest::mouseMove(button, QPoint(2, 2));
    // The attribute is set by hand, so the render draws the hovered state whether or not the move
    // event marked it.
    button->setAttribute(Qt::WA_UnderMouse);
    const QImage image = render(*button, QStringLiteral("plain-button"));
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << "no panel behind a hovered plain button";
    // A 10 px symbol centred in 24 px starts at (24 − 10) / 2 = 7, hence the 10 × 10 area at (7,
    // 7).
    EXPECT_GT(pixelsNear(image, QRect(7, 7, 10, 10), KestrumTheme::mutedSteel(), 2), 0)
        << "the symbol in its colour";
}

TEST_F(ButtonsTest, ProminentButtonIsFilledWithItsTintOrErrorCoral) {
    ProminentButton button(QStringLiteral("Resume Session"));
    button.setSymbol(Symbol::play);
    button.resize(button.sizeHint());
    // The size hint gives 22 px normally and 30 px once large.
    EXPECT_EQ(button.height(), 22);
    button.setLarge(true);
    button.resize(button.sizeHint());
    EXPECT_EQ(button.height(), 30);

    QImage image = render(button, QStringLiteral("prominent-button"));
    // x = 4 at mid-height lies inside the fill, clear of the rounded corner's transparent pixels.
    EXPECT_EQ(image.pixelColor(4, button.height() / 2), KestrumTheme::signalOrange());
    EXPECT_GT(pixelsNear(image, image.rect(), Qt::white, 10), 20) << "white text";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corner";

    button.setDestructive(true);
    image = render(button);
    EXPECT_EQ(image.pixelColor(4, button.height() / 2), KestrumTheme::errorCoral());

    button.setEnabled(false);
    image = render(button);
    EXPECT_LT(image.pixelColor(4, button.height() / 2).alpha(), 200) << "a disabled button fades";
}

TEST_F(ButtonsTest, DestructiveMenuItemsAreDrawnInErrorCoralWhileEnabled) {
    QMenu menu;
    QAction* remove = menu.addAction(QStringLiteral("Remove Task"));
    KestrumStyle::setDestructive(*remove);
    QAction* keep = menu.addAction(QStringLiteral("Keep Task"));
    EXPECT_TRUE(KestrumStyle::isDestructive(*remove));
    EXPECT_FALSE(KestrumStyle::isDestructive(*keep));
    menu.resize(menu.sizeHint());
    // With no active action, no row is highlighted, so the colour counts see only the text.
    menu.setActiveAction(nullptr);

    QImage image = render(menu, QStringLiteral("destructive-menu"));
    const QColor coral = KestrumTheme::errorCoral();
    EXPECT_GT(pixelsNear(image, menu.actionGeometry(remove), coral, 12), 10);
    EXPECT_EQ(pixelsNear(image, menu.actionGeometry(keep), coral, 12), 0);

    remove->setEnabled(false);
    image = render(menu);
    EXPECT_EQ(pixelsNear(image, menu.actionGeometry(remove), coral, 12), 0) << "disabled looks disabled";
}
