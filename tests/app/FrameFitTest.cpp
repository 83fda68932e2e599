#include "app/FrameFit.h"

#include <gtest/gtest.h>

using namespace kestrum;

// A window whose frame (a title bar 20 high, borders of 1, a handle of 5 below) runs past the screen's
// available area is made smaller and moved just enough that the frame fits; one that fits stays.
TEST(FrameFit, TheFrameIsBroughtInsideTheAvailableAreaWithTheLeastChange) {
    const QMargins frame(1, 20, 1, 5);
    const QRect screen(0, 0, 1066, 666);
    const struct {
        const char* what;
        QRect inside;
        QRect available;
        QRect fitted;
    } cases[] = {
        {"as large as the screen: smaller by the frame", QRect(1, 20, 1066, 666), screen,
         QRect(1, 20, 1064, 641)},
        {"fits already", QRect(101, 120, 800, 400), screen, QRect(101, 120, 800, 400)},
        {"fits in size, out at the bottom right: moved", QRect(401, 320, 800, 400), screen,
         QRect(265, 261, 800, 400)},
        {"a panel at the top: below it", QRect(1, 0, 600, 400), QRect(0, 30, 1066, 636),
         QRect(1, 50, 600, 400)},
        {"a second screen to the right", QRect(1700, 20, 1066, 666), QRect(1600, 0, 1066, 666),
         QRect(1601, 20, 1064, 641)},
    };
    for (const auto& c : cases) {
        const QRect fitted = FrameFit::fittedInside(c.inside.marginsAdded(frame), c.inside, c.available);
        EXPECT_EQ(fitted, c.fitted) << c.what;
        EXPECT_TRUE(c.available.contains(fitted.marginsAdded(frame))) << c.what;
    }
}
