// The fast path's reading of the engine's input: after each stream, whether the parser stands in its
// ground state and whether text printed now would be plain ASCII in plain cells, as libvterm 0.1.4 has it.
#include "terminal/TerminalEngineInput.h"

#include <gtest/gtest.h>

#include <QByteArray>

using kestrum::TerminalEngineInput;

TEST(TerminalEngineInputTest, FollowsTheEnginesParserAndPrintingModes) {
    struct Case {
        const char* input;
        bool ground;
        bool plain;
    };
    const Case cases[] = {
        {"", true, true},
        {"\x1b[1;31m", true, true},
        {"\x1b[", false, true},
        {"\x1b]2;title", false, true},
        {"\x1b]2;title\x07", true, true},
        // A string cut short by an escape: the escape begins a sequence of its own, read whole.
        {"\x1b]2;abc\x1b[1m", true, true},
        {"\x1b]2;abc\x1b[", false, true},
        {"\x1bP$qm\x1b[31", false, true},
        {"\x1b_apc\x1b]2;x", false, true},
        {"\x1b_apc\x1b\\", true, true},
        // The engine takes a string's introducer after intermediate bytes.
        {"\x1b ]h", false, true},
        {"\x1b (B", true, true},
        // Modes and sets that change how text prints.
        {"\x1b[4h", true, false},
        {"\x1b[4h\x1b[4l", true, true},
        {"\x1b[?69h", true, false},
        {"\x1b[?6h", true, false},
        {"\x1b[?6h\x1b[?6l", true, true},
        {"\x1b(0", true, false},
        {"\x1b(0\x1b(B", true, true},
        {"\x1b)0\x0e", true, false},
        {"\x1b)0\x0e\x0f", true, true},
        // Shifts act inside strings too: here G0 comes back into GL, after G2 was shifted there.
        {"\x1bn\x1b(0\x1b]2;\x0f\x07", true, false},
        {"\x1b)0\x1b]2;\x0e", false, false},
        {"\x1bN", true, false},
        // A single shift lasts until the shifted set decodes a character. A set designated by name folds
        // bytes past ASCII onto ASCII and decodes none from 0x80-0x9f and 0xff; the UTF-8 the engine
        // starts with decodes any byte, a character's lead byte with the rest of it.
        {"\x1bN\x1b*0\x80", true, false},
        {"\x1bO\x1b+A\x9f\xff", true, false},
        {"\x1bN\x1b*0\x80\xe1", true, true},
        {"\x1bO\x1b+B\xa0", true, true},
        {"\x1bN\x80", true, true},
        {"\x1bN\xc3", true, false},
        {"\x1bN\xc3\xa9", true, true},
        {"\x1bN\x1b*X\x80", true, true}, // a name the engine does not know leaves UTF-8 there
        {"\x1bO\x1b*0\x80", true, true}, // G2 was designated, the shift is to G3
        {"\x1bN\x1b*0\x1b"
         "c\x80",
         true, true},
        {"\x1bN\x1b*0\n\x1b[1m\x80", true, false}, // controls and sequences leave it pending
        {"\x1b[1\"q", true, false},
        {"\x1b[1\"q\x1b[0\"q", true, true},
        {"\x1b[1\"q\x1b[3\"q", true, false}, // a value the engine ignores
        {"\x1b[4h\x1b(0\x1b"
         "c",
         true, true},
        // The engine ignores a sequence with two leader or two intermediate bytes.
        {"\x1b[?6h\x1b[??6l", true, false},
        {"\x1b[4h\x1b[4  l", true, false},
        {"\x1b[1\"q\x1b[0\" q", true, false},
        // The engine reads no soft reset: what it would reset stays.
        {"\x1b[4h\x1b[!p", true, false},
    };
    for (const Case& c : cases) {
        TerminalEngineInput input;
        const QByteArray bytes(c.input);
        input.advance(bytes.constData(), size_t(bytes.size()));
        EXPECT_EQ(input.ground(), c.ground) << QByteArray(c.input).toPercentEncoding().toStdString();
        EXPECT_EQ(input.plain(), c.plain) << QByteArray(c.input).toPercentEncoding().toStdString();
    }
    // ASCII designated by name decodes apart from what follows it in the engine; the default does not.
    TerminalEngineInput input;
    EXPECT_FALSE(input.asciiDesignated());
    input.advance("\x1b(B", 3);
    EXPECT_TRUE(input.asciiDesignated());
    input.advance("\x1b"
                  "c",
                  2);
    EXPECT_FALSE(input.asciiDesignated());
}
