#include "platform/BootClockTimer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace kestrum;
using namespace std::chrono_literals;

TEST(BootClockTimer, FiresOnceAndCanBeStoppedOrRearmed)
{
    BootClockTimer timer;
    QSignalSpy fired(&timer, &BootClockTimer::timeout);

    timer.start(20ms);
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(fired.wait(5000));
    EXPECT_FALSE(timer.isActive());
    QTest::qWait(60);
    EXPECT_EQ(fired.count(), 1); // single shot

    timer.start(20ms);
    timer.stop();
    QTest::qWait(80);
    EXPECT_EQ(fired.count(), 1);

    // Re-arming replaces the pending expiry; zero fires on the next turn instead of disarming.
    timer.start(10s);
    timer.start(0ms);
    ASSERT_TRUE(fired.wait(5000));
    EXPECT_EQ(fired.count(), 2);
}
