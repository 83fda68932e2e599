/*
 * Pins the arithmetic of the three-pane split. It covers scaling the fractions so they add up to
 * one, falling back to the default when nothing usable is left, IEEE equality, and clamping panes
 * to minimum widths in pixels for a given window width.
 */
#include "models/MainSplitPreference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kestrum::MainSplitPreference;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expectNear(const MainSplitPreference& actual, const MainSplitPreference& expected)
{
    EXPECT_NEAR(actual.sidebar, expected.sidebar, 1e-12);
    EXPECT_NEAR(actual.workspace, expected.workspace, 1e-12);
    EXPECT_NEAR(actual.inspector, expected.inspector, 1e-12);
}

} // namespace

TEST(MainSplitPreference, DefaultAddsUpToExactlyOne)
{
    const auto d = MainSplitPreference::defaultValue();
    // EXPECT_EQ, not EXPECT_NEAR: the default must add up to exactly 1.0 in double arithmetic, so
    // normalising it changes nothing.
    EXPECT_EQ(d.workspace + d.sidebar + d.inspector, 1.0);
    EXPECT_EQ(d.normalized(), d);
}

TEST(MainSplitPreference, Normalized)
{
    struct Case {
        MainSplitPreference in;
        MainSplitPreference out;
    };
    const auto d = MainSplitPreference::defaultValue();
    const double big = std::numeric_limits<double>::max();
    // Negative and infinite parts count as 0, as in {-1, 1, 1} giving {0, 0.5, 0.5}. When all
    // parts are unusable, the default is used. Three max doubles sum to infinity, so the expected
    // result is all zeros, not the default.
    const Case cases[] = {
        {{1, 2, 1}, {0.25, 0.5, 0.25}},
        {{0, 0, 0}, d},
        {{-1, -2, -3}, d},
        {{kNaN, kNaN, kNaN}, d},
        {{-1, 1, 1}, {0, 0.5, 0.5}},
        {{kInf, 1, 1}, {0, 0.5, 0.5}},
        {{big, big, big}, {0, 0, 0}},
    };
    for (const Case& c : cases)
        expectNear(c.in.normalized(), c.out);
}

TEST(MainSplitPreference, EqualityIsIeee)
{
    const MainSplitPreference withNaN{kNaN, 0.5, 0.5};
    EXPECT_FALSE(withNaN == withNaN);
    // IEEE rules: a NaN part is unequal even to itself, and -0.0 equals 0.0.
    EXPECT_TRUE((MainSplitPreference{0.0, 0.5, 0.5} == MainSplitPreference{-0.0, 0.5, 0.5}));
}

TEST(MainSplitPreference, Clamped)
{
    struct Case {
        MainSplitPreference in;
        double width;
        MainSplitPreference out;
    };
    const auto d = MainSplitPreference::defaultValue();
    // The minimums are 230, 560 and 330 px. At 2000 px, {0.1, 0.1, 0.8} raises the second part to
    // 560/2000 = 0.28 and the first to 230/2000 = 0.115, and the third keeps the rest, 0.605. At
    // 1500 the second and third sit at their minimums and the first takes what is left. At 1120
    // px, exactly 230 + 560 + 330, or narrower, the default is used.
    const Case cases[] = {
        {{0.5, 0.3, 0.2}, 2000, {0.5, 0.3, 0.2}},
        {{0.1, 0.1, 0.8}, 2000, {0.115, 0.28, 0.605}},
        {d, 1440, d},
        {{0.5, 0.3, 0.2}, 1120, d},
        {{0.5, 0.3, 0.2}, 800, d},
        {{0.6, 0.3, 0.1}, 1500, {1 - 560.0 / 1500 - 330.0 / 1500, 560.0 / 1500, 330.0 / 1500}},
    };
    for (const Case& c : cases)
        expectNear(c.in.clamped(c.width, 230, 560, 330), c.out);

    const MainSplitPreference odd{1, 2, 1};
    // A width of zero, NaN or below zero skips clamping and gives only the normalized fractions.
    EXPECT_EQ(odd.clamped(0, 230, 560, 330), odd.normalized());
    EXPECT_EQ(odd.clamped(kNaN, 230, 560, 330), odd.normalized());
    EXPECT_EQ(odd.clamped(-5, 230, 560, 330), odd.normalized());
}
