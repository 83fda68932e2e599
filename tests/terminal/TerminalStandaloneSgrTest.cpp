// Which SGRs the fast text path applies itself: only whole, plain sequences whose every parameter acts
// the same whatever the pen before it; anything else is left to the engine.
#include "terminal/TerminalStandaloneSgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kestrum::TerminalStandaloneSgr;

TEST(TerminalStandaloneSgrTest, ReadsWholePlainSequencesAndTellsWhichStandAlone) {
    struct Case {
        std::string bytes;
        size_t length; // 0: not read
        bool standsAlone;
        std::vector<int> values;
    };
    const Case cases[] = {
        {"\x1b[m", 3, true, {-1}},
        {"\x1b[0m", 4, true, {0}},
        {"\x1b[1;31mtext", 7, true, {1, 31}},
        {"\x1b[;1m", 5, true, {-1, 1}},
        {"\x1b[38;5;208m", 11, true, {38, 5, 208}},
        {"\x1b[48;2;1;2;3m", 13, true, {48, 2, 1, 2, 3}},
        {"\x1b[97;107m", 9, true, {97, 107}},
        // Left to the engine: fonts, conceal, codes it ignores, colours cut short or out of range.
        {"\x1b[11m", 5, false, {11}},
        {"\x1b[8m", 4, false, {8}},
        {"\x1b[2m", 4, false, {2}},
        {"\x1b[38;5;256m", 11, false, {38, 5, 256}},
        {"\x1b[48;5m", 7, false, {48, 5}},
        {"\x1b[48m", 5, false, {48}},
        {"\x1b[38;2;1;2m", 11, false, {38, 2, 1, 2}},
        {"\x1b[1;38m", 7, false, {1, 38}},
        // Not read at all: sub-parameters, leaders, intermediates, cut short, too long or too many.
        {"\x1b[4:3m", 0, false, {}},
        {"\x1b[?1m", 0, false, {}},
        {"\x1b[1 m", 0, false, {}},
        {"\x1b[1;3", 0, false, {}},
        {"\x1b]1m", 0, false, {}},
        {"\x1b[123456m", 0, false, {}},
        {"\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1m", 34, true, std::vector<int>(16, 1)},
        {"\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1m", 0, false, {}},
    };
    for (const Case& c : cases) {
        TerminalStandaloneSgr pen;
        EXPECT_EQ(pen.read(c.bytes.data(), c.bytes.size()), c.length) << c.bytes.substr(1);
        if (c.length == 0)
            continue;
        EXPECT_EQ(pen.standsAlone(), c.standsAlone) << c.bytes.substr(1);
        EXPECT_EQ(std::vector<int>(pen.values, pen.values + pen.count), c.values) << c.bytes.substr(1);
    }
}
