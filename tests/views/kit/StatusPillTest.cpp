/*
 * Checks the label and colour for each session state, then the status pill's size, accessible name
 * and painting. The pill paints a coloured dot, a capsule shape and a faint tint of the state's
 * colour behind the text. Changing the state updates both the name and the dot colour.
 */
#include "views/kit/StatusPill.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/SessionStatus.h"

#include "support/ViewTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrum;
using namespace kestrum::viewtest;

class StatusPillTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(StatusPillTest, EachStateHasOneColourAndOneName) {
    struct Case {
        SessionState state;
        const char* label;
        QColor color;
    };
    const Case cases[] = {
        {SessionState::starting, "Starting", KestrumTheme::mutedSteel()},
        {SessionState::running, "Running", KestrumTheme::worktreeTeal()},
        {SessionState::waitingForUser, "Waiting for input", KestrumTheme::waitingAmber()},
        {SessionState::runningCommand, "Running command", KestrumTheme::worktreeTeal()},
        {SessionState::stopped, "Stopped", KestrumTheme::mutedSteel()},
        {SessionState::error, "Error", KestrumTheme::errorCoral()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusLabel(c.state), QString::fromLatin1(c.label));
        EXPECT_EQ(statusColor(c.state), c.color) << c.label;
    }
}

TEST_F(StatusPillTest, StartingReadsStartingInMutedSteel) {
    StatusPill pill(SessionState::starting);
    pill.resize(pill.sizeHint());
    EXPECT_EQ(pill.accessibleName(), QStringLiteral("Starting"));
    EXPECT_EQ(pill.font().pixelSize(), 10);
    // The height is 6 px of padding above and below the font's line height.
    EXPECT_EQ(pill.height(), 6 + QFontMetrics(pill.font()).height() + 6);
    // The width is 9 px left padding, a 7 px dot, a 6 px gap, the text's advance and 9 px right
    // padding.
    EXPECT_EQ(pill.width(),
              9 + 7 + 6 + QFontMetrics(pill.font()).horizontalAdvance(QStringLiteral("Starting")) + 9);

    const QImage image = render(pill, QStringLiteral("status-pill-starting"));
    const QColor steel = KestrumTheme::mutedSteel();
    // The dot starts at x 9 and is 7 px wide, so 9 + 3 is its centre column.
    EXPECT_TRUE(near(image.pixelColor(9 + 3, pill.height() / 2), steel)) << "the dot";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "capsule corner";
    // Behind the text: the state's colour at 0.1 (the render target is clear, so only the tint).
    const QColor tint = image.pixelColor(pill.width() / 2, 2);
    // 0.1 × 255 = 25.5, taken as 26 here. The tolerance of 6 covers rounding in the blend.
    EXPECT_TRUE(near(tint, QColor(steel.red(), steel.green(), steel.blue(), 26), 6)) << describe(tint);

    pill.setState(SessionState::error);
    EXPECT_EQ(pill.accessibleName(), QStringLiteral("Error"));
    EXPECT_TRUE(near(render(pill).pixelColor(9 + 3, pill.height() / 2), KestrumTheme::errorCoral()));
}
