// Output that libvterm 0.1.4 mishandles on its own: each case crashed, hung or drew wrongly before the
// emulator guarded against it. Expectations follow xterm.
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalView.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <random>

using namespace kestrum;
using kestrum::terminaltest::printable;

namespace {

struct Replies : TerminalEmulator::Client {
    QByteArray bytes;
    void emulatorReply(QByteArrayView reply) override { bytes.append(reply); }
};

struct Terminal {
    TerminalEmulator emulator;
    Replies replies;

    explicit Terminal(int rows = 5, int columns = 20, int scrollback = 100)
        : emulator(rows, columns, scrollback) {
        emulator.setClient(&replies);
    }
    // Fed in reads of the given size, as a pseudo-terminal might deliver it.
    void feed(const QByteArray& bytes, qsizetype chunk = 0) {
        if (chunk <= 0)
            chunk = bytes.size() + 1;
        for (qsizetype offset = 0; offset < bytes.size(); offset += chunk)
            emulator.feed(QByteArrayView(bytes).sliced(offset, std::min(chunk, bytes.size() - offset)));
    }
    std::string row(int index) const { return emulator.rowText(index).toStdString(); }
    const TerminalCell& cell(int row, int column) const { return emulator.grid().cell(row, column); }
    std::pair<int, int> cursor() const { return {emulator.cursorRow(), emulator.cursorColumn()}; }
    std::string broken() const {
        const char* problem = emulator.brokenInvariant();
        return problem ? problem : "";
    }
};

QByteArray repeated(const QByteArray& part, int times) {
    QByteArray out;
    for (int time = 0; time < times; ++time)
        out += part;
    return out;
}

// The modes a program can observe, after the input: the mouse mode with the report of a left press at
// column 3, row 2; the cursor; autowrap; the alternate screen; bracketed paste; focus reports;
// synchronized output.
std::string modes(Terminal& terminal) {
    TerminalEmulator& emulator = terminal.emulator;
    const char* mouse[] = {"off", "click", "drag", "move"};
    std::string state = std::string("mouse=") + mouse[int(emulator.mouseMode())];
    terminal.replies.bytes.clear();
    emulator.sendMouseEvent(TerminalEmulator::encodeMouseButton(1, false, false, false, false), 2, 1, 0, 0);
    state += ":" + printable(terminal.replies.bytes);
    state += emulator.isCursorVisible() ? " cursor=on" : " cursor=off";
    state += emulator.grid().isAlternateScreen() ? " alt=on" : " alt=off";
    terminal.replies.bytes.clear();
    emulator.beginPaste();
    state += terminal.replies.bytes.isEmpty() ? " paste=off" : " paste=on";
    emulator.endPaste();
    terminal.replies.bytes.clear();
    emulator.focusIn();
    state += terminal.replies.bytes.isEmpty() ? " focus=off" : " focus=on";
    state += emulator.isSynchronizedOutput() ? " sync=on" : " sync=off";
    terminal.feed("\x1b[1;1H" + QByteArray(emulator.columns() + 1, 'w'));
    state += emulator.cursorRow() == 1 ? " wrap=on" : " wrap=off";
    return state;
}

} // namespace

TEST(TerminalGuardsTest, ControlSequencesOfAnyShapeStayWithinTheirStorage) {
    using C = TerminalCell;
    struct Case {
        QByteArray input;
        uint32_t attributes; // of the "after" text; Any when the sequence's meaning is the engine's own
    };
    constexpr uint32_t Any = UINT32_MAX;
    const Case cases[] = {
        {"\x1b[;;;;;;;;;;;;;;;;mafter", 0},
        {"\x1b[" + repeated("0;", 40) + "1mafter", 0}, // the 41st parameter is past xterm's 30
        {"\x1b[" + repeated("0;", 29) + "1mafter", C::Bold},
        {"\x1b[" + repeated("0;", 16) + "1;3;38;2;1;2;3;4mafter",
         C::Bold | C::Italic | (1u << C::UnderlineShift)},
        {"\x1b[" + repeated(";", 100'000) + "mafter", 0},
        {"\x1b[1;" + repeated("4:", 40) + "3mafter", Any},
        {"\x1b[1m\x1b[" + QByteArray(20'000, '9') + "mafter", C::Bold},
        {"\x1b[1m\x1b[" + repeated("0", 20'000) + "4mafter", C::Bold | (1u << C::UnderlineShift)},
        {"\x1b[" + repeated(";", 20) + repeated("!", 50) + "pafter", 0},
        {"\x1b([" + repeated(";", 40) + "mafter", 0}, // the engine takes a CSI even after an intermediate
        {"\x1b\x7f\xc3\xa9[" + repeated(";", 40) + "mafter", 0}, // or after DEL and bytes past ASCII
        {"\x1b[?" + repeated("25;", 40) + "1hafter", 0},
        {"\x1b[" + repeated(";", 20) + "\x1b[1mafter", C::Bold},       // cut short by a new sequence
        {"\x1b[" + repeated(";", 20) + "\x18\x1b[3mafter", C::Italic}, // cut short by CAN
    };
    for (const Case& c : cases) {
        for (const qsizetype chunk : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            if (chunk == 1 && c.input.size() > 5000)
                continue;
            Terminal terminal(3, 20);
            terminal.feed("before\r\n" + c.input + "\r\n", chunk);
            const std::string label =
                c.input.left(24).toStdString() + " in reads of " + std::to_string(chunk);
            EXPECT_EQ(terminal.row(0), "before") << label;
            EXPECT_EQ(terminal.row(1), "after") << label;
            if (c.attributes != Any) {
                EXPECT_EQ(terminal.cell(1, 0).attributes(), c.attributes) << label;
            }
            EXPECT_EQ(terminal.broken(), "") << label;
        }
    }

    // A sequence that never reaches the engine does not leave it inside the one it cut short.
    Terminal cut(3, 40);
    cut.feed("x\x1b[3;\x1b[2b\r\n\x1b[3;\x1b[?2026$p" + repeated(";", 20) + "m");
    EXPECT_EQ(cut.row(0), "xxx");
    EXPECT_EQ(cut.row(1), repeated(";", 20).toStdString() + "m");

    // Values past xterm's largest are taken as the largest; controls inside a sequence still act.
    Terminal terminal(5, 20);
    terminal.feed("\x1b[99999999999999999999;3Hx\x1b[1;" + repeated("1;", 20) + "\r7mr");
    EXPECT_EQ(terminal.row(4), "r x");
    EXPECT_TRUE(terminal.cell(4, 0).has(TerminalCell::Bold));
    EXPECT_TRUE(terminal.cell(4, 0).has(TerminalCell::Reverse));
}

// libvterm applies only the first mode of a list: every mode must reach it, in order, and the modes kept
// outside it must follow the same order.
TEST(TerminalGuardsTest, ModeListsApplyEveryModeInOrder) {
    // htop's start, recorded at 80x24: it asks for SGR reports of clicks with one list.
    const QByteArray htop =
        "\x1b[?1049h\x1b[22;0;0t\x1b[1;24r\x1b(B\x1b[m\x1b[4l\x1b[?7h\x1b[?1h\x1b=\x1b[?25l"
        "\x1b[39;49m\x1b[?1006;1000h\x1b[39;49m\x1b(B\x1b[m\x1b[H\x1b[2J";
    const std::string none = " cursor=on alt=off paste=off focus=off sync=off wrap=on";
    struct Case {
        QByteArray input;
        std::string state;
    };
    const Case cases[] = {
        {"", "mouse=off:" + none},
        {htop, "mouse=click:ESC[<0;3;2M cursor=off alt=on paste=off focus=off sync=off wrap=on"},
        {"\x1b[?1000;1006h", "mouse=click:ESC[<0;3;2M" + none},
        {"\x1b[?25;7l", "mouse=off: cursor=off alt=off paste=off focus=off sync=off wrap=off"},
        {"\x1b[?1049;2004;1004;2026h", "mouse=off: cursor=on alt=on paste=on focus=on sync=on wrap=on"},
        {"\x1b[?1049;2004;1004;2026h\x1b[?2026;1004;2004;1049l", "mouse=off:" + none},
        {"\x1b[?25;7l\x1b[?1002;25;1006;7;1004h",
         "mouse=drag:ESC[<0;3;2M cursor=on alt=off paste=off focus=on sync=off wrap=on"},
        {"\x1b[?1049h\x1b[?1047;7l", "mouse=off: cursor=on alt=off paste=off focus=off sync=off wrap=off"},
        // A later mode of the same kind overrides an earlier one.
        {"\x1b[?1000;1003h", "mouse=move:ESC[M #\"" + none},
        {"\x1b[?1003;1000h", "mouse=click:ESC[M #\"" + none},
        {"\x1b[?1000;1006;1005h", "mouse=click:ESC[M #\"" + none},
        {"\x1b[?1000;1015;1006h", "mouse=click:ESC[<0;3;2M" + none},
        {"\x1b[?1000;1006h\x1b[?1006;1000l", "mouse=off:" + none},
    };
    for (const Case& c : cases) {
        for (const qsizetype chunk : {qsizetype(0), qsizetype(1)}) {
            Terminal terminal(5, 10);
            terminal.feed(c.input, chunk);
            EXPECT_EQ(modes(terminal), c.state) << printable(c.input) << " in reads of " << chunk;
        }
    }

    // Modes whose order shows on the screen, as xterm draws them.
    struct Screen {
        QByteArray input;
        const char* firstRow;
        std::pair<int, int> x; // where the X is
        std::pair<int, int> cursor;
    };
    const Screen screens[] = {
        // ANSI modes: insert and new-line mode in one list.
        {"abc\x1b[1;1H\x1b[4;20hX\nY", "Xabc", {0, 0}, {1, 1}},
        // Saved before origin mode was set: restored without it.
        {"\x1b[2;4r\x1b[5;3H\x1b[?1048;6h\x1b[?1048lX", "", {4, 2}, {4, 3}},
        // Saved after: restored with it, inside the margins.
        {"\x1b[2;4r\x1b[5;3H\x1b[?6;1048h\x1b[4;1H\x1b[?1048lX", "", {1, 0}, {1, 1}},
        {"\x1b[?25;7l0123456789AX", "012345678X", {0, 9}, {0, 9}},
        // Insert mode set or reset by a later mode of a list, then a run of plain text.
        {"0123456789\x1b[1;1H\x1b[20;4hABCDEFGX", "ABCDEFGX01", {0, 7}, {0, 8}},
        {"0123456789\x1b[1;1H\x1b[4h\x1b[20;4lABCDEFGX", "ABCDEFGX89", {0, 7}, {0, 8}},
    };
    for (const Screen& s : screens) {
        Terminal terminal(5, 10);
        terminal.feed(s.input);
        EXPECT_EQ(terminal.row(0), s.firstRow) << printable(s.input);
        EXPECT_EQ(terminal.cell(s.x.first, s.x.second).character(), uint32_t('X')) << printable(s.input);
        EXPECT_EQ(terminal.cursor(), s.cursor) << printable(s.input);
    }
}

TEST(TerminalGuardsTest, RepeatFollowsXterm) {
    // REP repeats a graphic character that came right before it, wrapping as printing would; after
    // anything else it does nothing. The screens are xterm's.
    const std::string wide = "\xe4\xb8\xad";
    struct Case {
        QByteArray input;
        std::vector<std::string> rows;
        std::pair<int, int> cursor;
    };
    const Case cases[] = {
        {"\x1b[b", {"", "", ""}, {0, 0}}, // nothing printed yet: nothing to repeat
        {"\x1b[5b", {"", "", ""}, {0, 0}},
        {"ab\x1b[3b", {"abbbb", "", ""}, {0, 5}},
        {"ab\x1b[b", {"abb", "", ""}, {0, 3}},
        {"ab\x1b[0b", {"abb", "", ""}, {0, 3}},
        {"a\x1b[2b\x1b[2b", {"aaa", "", ""}, {0, 3}},
        // At the margin the repeat wraps, from a pending wrap too.
        {"abcdefghi\x1b[3b", {"abcdefghii", "ii", ""}, {1, 2}},
        {"abcdefghij\x1b[2b", {"abcdefghij", "jj", ""}, {1, 2}},
        {"abcdefgh" + QByteArray::fromStdString(wide) + "\x1b[3b",
         {"abcdefgh" + wide, wide + wide + wide, ""},
         {1, 6}},
        {QByteArray::fromStdString(wide) + "\x1b[8b",
         {wide + wide + wide + wide + wide, wide + wide + wide + wide, ""},
         {1, 8}},
        // Counts stop at xterm's largest value: 65536 characters in all.
        {"x\x1b[99999b", {std::string(10, 'x'), std::string(10, 'x'), std::string(6, 'x')}, {2, 6}},
        {"x\x1b[" + QByteArray(30, '9') + "b",
         {std::string(10, 'x'), std::string(10, 'x'), std::string(6, 'x')},
         {2, 6}},
        // After a run of plain text, read whole (written into the grid directly) or byte by byte.
        {"abcdefgh\x1b[b", {"abcdefghh", "", ""}, {0, 9}},
        {"0123456789\x1b[2b", {"0123456789", "99", ""}, {1, 2}},
        {"x\x1b[2;2Habcdefgh\x1b[b", {"x", " abcdefghh", ""}, {1, 9}},
        {"\x1b[31mq\x1b[32mabcdefgh\x1b[15bZ", {"qabcdefghh", std::string(10, 'h'), "hhhhZ"}, {2, 5}},
        {"\x1b[2;1Habcdefghijklm\x1b[b\x1b[1;1H\x1b[b", {"", "abcdefghij", "klmm"}, {0, 0}},
        // The base character, without its combining marks.
        {"e\xcc\x81\x1b[2b",
         {"e\xcc\x81"
          "ee",
          "", ""},
         {0, 3}},
        // Anything between the character and the repeat cancels it.
        {"ab\n\x1b[2b", {"ab", "", ""}, {1, 2}},
        {"ab\r\x1b[2b", {"ab", "", ""}, {0, 0}},
        {"ab\x1b[C\x1b[2b", {"ab", "", ""}, {0, 3}},
        {"ab\x1b[1;1H\x1b[2b", {"ab", "", ""}, {0, 0}},
        {"\x1b[31mq\x1b[32m\x1b[2b", {"q", "", ""}, {0, 1}},
        {"a\x1b]0;title\x07\x1b[2b", {"a", "", ""}, {0, 1}},
        {"a\x07\x1b[2b", {"a", "", ""}, {0, 1}},
        {"a\x7f\x1b[2b", {"a", "", ""}, {0, 1}},
        {QByteArray("a\0\x1b[2b", 6), {"a", "", ""}, {0, 1}},
        {"x\x1b[3;\x18\x1b[2b", {"x", "", ""}, {0, 1}},
        // A sequence cut short by another counts for nothing, and controls inside one act apart.
        {"x\x1b[3;\x1b[2b", {"xxx", "", ""}, {0, 3}},
        {"x\x1b]0;t\x1b[2b", {"xxx", "", ""}, {0, 3}},
        {"x\x1b[3\r;\x1b[2b", {"xx", "", ""}, {0, 2}},
    };
    for (const Case& c : cases) {
        for (const qsizetype chunk : {qsizetype(0), qsizetype(1)}) {
            Terminal terminal(3, 10);
            terminal.feed(c.input, chunk);
            const std::string label = printable(c.input) + " in reads of " + std::to_string(chunk);
            EXPECT_EQ(std::vector<std::string>({terminal.row(0), terminal.row(1), terminal.row(2)}), c.rows)
                << label;
            EXPECT_EQ(terminal.cursor(), c.cursor) << label;
            EXPECT_EQ(terminal.broken(), "") << label;
        }
    }
}

TEST(TerminalGuardsTest, EveryCharacterSurvivesEverySplit) {
    const QByteArray stream =
        "ab\xe4\xb8\xad\xe6\x96\x87 \xe2\x94\x80\xe2\x94\x82 caf\xc3\xa9 \xf0\x9f\x98\x80!"
        "\x1b[31mx\xc3\xb1\x1b[0m\xe2\x94\x8c\x1b]0;t\xc3\xaftle\x07"
        "e\xcc\x81\xe4\xb8\xad\r\n\x1b[1;2;3;38;2;10;20;30m\xf0\x9f\x98\x80z\x1b[?2026$pq";
    Terminal whole(4, 30);
    whole.feed(stream);
    ASSERT_EQ(whole.row(0),
              "ab\xe4\xb8\xad\xe6\x96\x87 \xe2\x94\x80\xe2\x94\x82 caf\xc3\xa9 \xf0\x9f\x98\x80!"
              "x\xc3\xb1\xe2\x94\x8c"
              "e\xcc\x81\xe4\xb8\xad");
    const auto same = [&](const Terminal& terminal, const std::string& label) {
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 30; ++column)
                ASSERT_EQ(terminal.cell(row, column), whole.cell(row, column))
                    << label << " row " << row << " column " << column;
        }
        EXPECT_EQ(terminal.cursor(), whole.cursor()) << label;
    };
    for (qsizetype split = 1; split < stream.size(); ++split) {
        Terminal terminal(4, 30);
        terminal.emulator.feed(QByteArrayView(stream).first(split));
        terminal.emulator.feed(QByteArrayView(stream).sliced(split));
        same(terminal, "split at " + std::to_string(split));
    }
    for (qsizetype chunk = 1; chunk <= 7; ++chunk) {
        Terminal terminal(4, 30);
        terminal.feed(stream, chunk);
        same(terminal, "reads of " + std::to_string(chunk));
    }
}

TEST(TerminalGuardsTest, ResizeResetsTheScrollRegionToTheWholeScreen) {
    const QByteArray scrolls[] = {"\n\n\n\n\n\n\n\n\n\n\n\n",
                                  "\x1b"
                                  "D\x1b"
                                  "D\x1b"
                                  "D",
                                  "\x1bM\x1bM\x1bM", "\x1b[3S\x1b[2T", "\x1b[2L\x1b[3M"};
    for (const QByteArray& scroll : scrolls) {
        Terminal terminal(30, 20, 100);
        terminal.feed("top\x1b[20;24r\x1b[22;1Hx");
        terminal.emulator.resize(10, 12);
        EXPECT_EQ(terminal.broken(), "");
        terminal.feed("\x1b[10;1H" + scroll + "end");
        EXPECT_EQ(terminal.broken(), "") << scroll.toStdString();
        // The whole screen takes part now, the top row included.
        terminal.emulator.resize(6, 12);
        const uint64_t pushed = terminal.emulator.grid().scrollbackPushed();
        terminal.feed("\x1b[6;1H\n\n\n\n\n\n\n\n");
        EXPECT_EQ(terminal.emulator.grid().scrollbackPushed(), pushed + 8) << scroll.toStdString();
        EXPECT_EQ(terminal.broken(), "") << scroll.toStdString();
    }
    // The cursor stays where it was.
    Terminal terminal(10, 20);
    terminal.feed("\x1b[3;8r\x1b[5;7H");
    terminal.emulator.resize(6, 20);
    EXPECT_EQ(terminal.cursor(), std::make_pair(4, 6));
}

TEST(TerminalGuardsTest, RestoreWithoutSaveGivesTheDefaults) {
    const QByteArray restores[] = {"\x1b"
                                   "8",
                                   "\x1b[?1048l", "\x1b[?1049l"};
    for (const QByteArray& restore : restores) {
        Terminal terminal;
        terminal.feed("\x1b[3;4H\x1b[1;31;44m\x1b[?25h" + restore + "X");
        EXPECT_EQ(terminal.row(0), "X") << restore.toStdString();
        EXPECT_EQ(terminal.cell(0, 0).foreground, TerminalColor::defaultColor()) << restore.toStdString();
        EXPECT_EQ(terminal.cell(0, 0).background, TerminalColor::defaultColor()) << restore.toStdString();
        EXPECT_EQ(terminal.cell(0, 0).attributes(), 0u) << restore.toStdString();
        EXPECT_TRUE(terminal.emulator.isCursorVisible()) << restore.toStdString();
    }
    // What was saved comes back, and a reset forgets it.
    Terminal saved;
    saved.feed("\x1b[3;4H\x1b[32m\x1b"
               "7\x1b[H\x1b[0m\x1b"
               "8X");
    EXPECT_EQ(saved.row(2), "   X");
    EXPECT_EQ(saved.cell(2, 3).foreground, TerminalColor::indexed(2));
    saved.feed("\x1b[3;4H\x1b[32m\x1b"
               "7\x1b"
               "c\x1b[44m\x1b"
               "8Y");
    EXPECT_EQ(saved.row(0), "Y");
    EXPECT_EQ(saved.cell(0, 0).background, TerminalColor::defaultColor());
}

TEST(TerminalGuardsTest, RestoringACursorSavedBeforeTheScreenShrankKeepsItOnTheScreen) {
    const std::pair<QByteArray, QByteArray> forms[] = {{"\x1b"
                                                        "7",
                                                        "\x1b"
                                                        "8"},
                                                       {"\x1b[?1048h", "\x1b[?1048l"},
                                                       {"\x1b[?1049h", "\x1b[?1049l"},
                                                       {"\x1b[?1048;25h", "\x1b[?25;1048l"}};
    for (const auto& [save, restore] : forms) {
        Terminal terminal(30, 90);
        terminal.feed("\x1b[20;26H" + save);
        terminal.emulator.resize(5, 13);
        terminal.feed(restore);
        EXPECT_EQ(terminal.cursor(), std::make_pair(4, 12)) << printable(restore);
        EXPECT_EQ(terminal.broken(), "") << printable(restore);
        terminal.feed("X");
        EXPECT_EQ(terminal.cell(4, 12).character(), uint32_t('X')) << printable(restore);
    }
}

TEST(TerminalGuardsTest, WideCharactersInInsertModeAndCutByEditsStayWhole) {
    struct Case {
        QByteArray input;
        const char* row;
    };
    const Case cases[] = {
        {"abcdef\x1b[1;1H\x1b[4h\xe4\xb8\xad", "\xe4\xb8\xad"
                                               "abcdef"},
        {"abcdef\x1b[1;3H\x1b[4h\xe4\xb8\xad\xe6\x96\x87", "ab\xe4\xb8\xad\xe6\x96\x87"
                                                           "cdef"},
        {"abcdef\x1b[1;1H\x1b[4h\x1b[4l\xe4\xb8\xad", "\xe4\xb8\xad"
                                                      "cdef"},
        {"abcdef\x1b[1;3H\x1b[4h\xe4\xb8\xad\x1b[4l", "ab\xe4\xb8\xad"
                                                      "cdef"},          // the mode as it stood when printed
        {"\xe4\xb8\xad\xe6\x96\x87\x1b[1;2H\x1b[@", "   \xe6\x96\x87"}, // insert inside a wide one
        {"\xe4\xb8\xad\xe6\x96\x87\x1b[1;2H\x1b[P", " \xe6\x96\x87"},   // delete inside one
        {"abcdefgh\xe4\xb8\xad\x1b[1;1H\x1b[@", " abcdefgh"},           // pushed past the edge
        {"a\xe4\xb8\xad\x1b[1;1H\x1b[P", "\xe4\xb8\xad"},               // a whole one moves whole
        {"\xe4\xb8\xad\xe6\x96\x87\x1b[1;2H\x1b[X", "  \xe6\x96\x87"},  // erase inside one
    };
    for (const Case& c : cases) {
        Terminal terminal(3, 10);
        terminal.feed(c.input);
        EXPECT_EQ(terminal.row(0), c.row) << c.input.toStdString();
        EXPECT_EQ(terminal.broken(), "") << c.input.toStdString();
    }
}

TEST(TerminalGuardsTest, ScrollRegionsAndOriginModeAsXtermHasThem) {
    struct Case {
        const char* input;
        std::pair<int, int> cursor;
        int xRow; // where an X printed next lands
    };
    const Case cases[] = {
        {"\x1b[4;4H\x1b[5;5r", {3, 3}, 3},          // a one-line region is ignored
        {"\x1b[2;4r\x1b[4;4H\x1b[3;3r", {3, 3}, 3}, // and keeps the region before it
        {"\x1b[4;4H\x1b[9;5r", {3, 3}, 3},
        {"\x1b[4;4H\x1b[2;9r", {0, 0}, 0}, // a bottom past the screen is the last row
        {"\x1b[5;5H\x1b"
         "7\x1b[2;3r\x1b[?6h\x1b"
         "8\x1b[A",
         {3, 4},
         3}, // saved without origin mode: restored without it
        {"\x1b[?6h\x1b[6;1H\x1b"
         "7\x1b[2;3r\x1b"
         "8",
         {2, 0},
         2}, // saved with it: kept inside the margins
        {"\x1b[?6h\x1b[6;1H\x1b[?1048h\x1b[2;3r\x1b[?1048l", {2, 0}, 2},
    };
    for (const Case& c : cases) {
        Terminal terminal(6, 10);
        terminal.feed(c.input);
        EXPECT_EQ(terminal.cursor(), c.cursor) << c.input;
        terminal.feed("X");
        EXPECT_EQ(terminal.cell(c.xRow, c.cursor.second).character(), uint32_t('X')) << c.input;
    }
    // The region that stayed still scrolls alone.
    Terminal terminal(6, 10);
    terminal.feed("1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;4r\x1b[4;4H\x1b[5;5r\x1b[4;1H\n");
    EXPECT_EQ(terminal.row(0), "1");
    EXPECT_EQ(terminal.row(1), "3");
    EXPECT_EQ(terminal.row(3), "");
    EXPECT_EQ(terminal.row(4), "5");
}

TEST(TerminalGuardsTest, SelectiveEraseKeepsProtectedCharacters) {
    struct Case {
        const char* erase;
        const char* row0;
        const char* row1;
    };
    const Case cases[] = {
        {"\x1b[1;1H\x1b[?2K", "AB  EF", "GH"}, {"\x1b[1;3H\x1b[?K", "AB  EF", "GH"},
        {"\x1b[1;1H\x1b[?J", "AB  EF", ""},    {"\x1b[2;1H\x1b[?1J", "AB  EF", " H"},
        {"\x1b[1;1H\x1b[2K", "", "GH"}, // plain erase takes everything
        {"\x1b[1;1H\x1b[J", "", ""},
    };
    for (const Case& c : cases) {
        Terminal terminal(3, 10);
        terminal.feed(QByteArray("\x1b[1\"qAB\x1b[0\"qCD\x1b[1\"qEF\x1b[2\"q\r\nGH") + c.erase);
        EXPECT_EQ(terminal.row(0), c.row0) << c.erase;
        EXPECT_EQ(terminal.row(1), c.row1) << c.erase;
    }
}

TEST(TerminalGuardsTest, MalformedTextNeverMovesTheCursorOffTheScreen) {
    const QByteArray replacement = "\xef\xbf\xbd";
    // The screens are xterm's.
    struct Case {
        QByteArray input;
        QByteArray row;
        int cursorColumn;
    };
    const Case cases[] = {
        {"a\xc2\x9b"
         "b",
         "ab", 2}, // a C1 control written in UTF-8 is dropped
        {"a\xc2\x80\xc2\x9f"
         "b\xc2\xa9",
         "ab\xc2\xa9", 3},
        {"a\xc2\x10\x80"
         "b",
         "a" + replacement + replacement + "b", 4}, // a character cut by a control stays cut
        {"a\xd5\x07"
         "b",
         "a" + replacement + "b", 3},
        {"a\xc2\x1b[1m\x9b"
         "b",
         "a" + replacement + replacement + "b", 4},
        {"a\xf8\x88"
         "b",
         "a" + replacement + replacement + "b", 4},
        // Cut by anything else: one replacement for the cut character, and the rest as it is.
        {"\xc3"
         "A",
         replacement + "A", 2},
        {"\xe4\xb8"
         "A",
         replacement + "A", 2},
        {"\xe4\xe4\xb8\xad", replacement + "\xe4\xb8\xad", 3},
        {"\xf0\x9f\x98\xc3\xa9", replacement + "\xc3\xa9", 2},
        {"\xef\xef"
         "X",
         replacement + replacement + "X", 3},
        {";\xef\xef\x1b"
         "8X",
         "X" + replacement + replacement, 1},
        // The bytes left of a cut character never join into a control.
        {"\xc2\xc2\x9b\x9bXYZ", replacement + replacement + "XYZ", 5},
        // Next to a run of plain text long enough to go into the grid directly.
        {"\xc2\xc2\x9b\x9b"
         "ABCDEFGH",
         replacement + replacement + "ABCDEFGH", 9},
        {"\xe4\xb8"
         "ABCDEFGH",
         replacement + "ABCDEFGH", 9},
        {"abcdefgh\xef\xef", "abcdefgh" + replacement, 9},
    };
    for (const Case& c : cases) {
        for (const qsizetype chunk : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(3)}) {
            Terminal terminal(3, 10);
            terminal.feed(c.input, chunk);
            const std::string label =
                c.input.toPercentEncoding().toStdString() + " in reads of " + std::to_string(chunk);
            EXPECT_EQ(terminal.row(0), c.row.toStdString()) << label;
            EXPECT_EQ(terminal.cursor(), std::make_pair(0, c.cursorColumn)) << label;
            EXPECT_EQ(terminal.row(1), "") << label;
        }
    }

    // Double-width lines halve the width: a screen keeps room for one character on them.
    Terminal narrow(3, 1);
    narrow.feed("\x1b#6ab\x1b"
                "8\x1b#3x");
    EXPECT_EQ(narrow.emulator.columns(), TerminalEmulator::MinimumColumns);
    EXPECT_EQ(narrow.broken(), "");
}

// The whole road: a child's output read from a real pseudo-terminal in whatever pieces the reads make.
TEST(TerminalGuardsTest, CatOfTextAndHostileSequencesKeepsEveryCharacter) {
    const char32_t alphabet[] = {U'a',      U'Z',      U' ',          U'\u4e2d', U'\u6587',
                                 U'\u2500', U'\u2502', U'\u250c',     U'\u00e9', U'\u00f1',
                                 U'\u00df', U'\u20ac', U'\U0001f600', U'\u03a9'};
    std::mt19937 random(18);
    std::u32string text;
    for (int line = 0; line < 6000; ++line) {
        const int length = 1 + int(random() % 120);
        for (int index = 0; index < length; ++index)
            text.push_back(alphabet[random() % std::size(alphabet)]);
        text += U"\r\n";
    }
    const QByteArray hostile = "\x1b[;;;;;;;;;;;;;;;;m\x1b[b\x1b[31;44m\x1b"
                               "8\x1b[?1049l\r\n\x1b[2Kthe end";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("output")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString::fromStdU32String(text).toUtf8() + hostile);
    file.close();

    TerminalView view;
    view.show();
    kestrum::terminaltest::resizeToGrid(view, 200, 50);
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/cat"), {file.fileName()}));
    ASSERT_TRUE(kestrum::terminaltest::waitUntil(
        [&] {
            // The reader thread parses under the view's lock while this polls.
            const auto terminal = view.lockedTerminal();
            for (int row = 0; row < terminal->rows(); ++row) {
                if (terminal->rowText(row) == QLatin1String("the end"))
                    return true;
            }
            return false;
        },
        20000));
    const auto locked = view.lockedTerminal();
    const TerminalEmulator& terminal = *locked;
    const TerminalGrid& grid = terminal.grid();
    int replaced = 0;
    for (int index = 0; index < grid.scrollbackCount(); ++index)
        replaced += int(terminal.lineText(grid.scrollbackLine(index)).count(QChar(0xfffd)));
    for (int row = 0; row < terminal.rows(); ++row)
        replaced += int(terminal.rowText(row).count(QChar(0xfffd)));
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(terminal.brokenInvariant(), nullptr);
    // Text after the restore without a save is drawn in the default colours, not black on black.
    const int last = terminal.cursorRow();
    EXPECT_EQ(terminal.grid().cell(last, 0).foreground, TerminalColor::defaultColor());
    EXPECT_EQ(terminal.grid().cell(last, 0).background, TerminalColor::defaultColor());
}

// Where the fast text path and the engine once went apart, fed to a real view in one read and in reads
// of one and three bytes: the screens are xterm's.
TEST(TerminalGuardsTest, TextAfterStatesTheFastPathMustFollowShowsAsInXterm) {
    const QByteArray line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QByteArray second = "second line is here and it is a long one that goes past forty";
    struct Case {
        const char* name;
        QByteArray input;
        std::vector<std::pair<int, QByteArray>> rows; // row, text
        std::pair<int, int> cursor;
        QString title = {};
    };
    const Case cases[] = {
        {"a double-width line scrolled up",
         "\x1b[24;1H\x1b#6\n" + line + "\r\n" + second + "\r\n",
         {{20, ""}, {21, line}, {22, second}},
         {23, 0}},
        {"a double-width line scrolled down", "\x1b#6\x1bM" + line, {{0, line}, {1, ""}}, {0, 62}},
        {"a double-width line scrolled by SU", "\x1b[24;1H\x1b#6\x1b[S" + line, {{23, line}}, {23, 62}},
        {"an OSC cut by a CSI", "A\x1b]2;abc\x1b[1mBold", {{0, "ABold"}}, {0, 5}},
        {"an OSC cut by an OSC", "A\x1b]2;abc\x1b]2;def\x07X", {{0, "AX"}}, {0, 2}, QStringLiteral("def")},
        {"a DCS cut by a CSI", "\x1bP$qm\x1b[31mX", {{0, "X"}}, {0, 1}},
        {"an APC cut by a CSI", "\x1b_apc\x1b[2CX", {{0, "  X"}}, {0, 3}},
        {"an APC cut by a mode change", "abc\x1b[1;2H\x1b_apc\x1b[4hX", {{0, "aXbc"}}, {0, 2}},
        {"PM and SOS strings", "\x1b^pm\x1b\\A\x1bXsos\x1b\\B", {{0, "AB"}}, {0, 2}},
        {"a mark after the last column",
         QByteArray(79, 'x') + "e\xcc\x81",
         {{0, QByteArray(79, 'x') + "e\xcc\x81"}},
         {0, 79}},
        {"a keycap at the last column",
         QByteArray(79, 'x') + "#\xef\xb8\x8f\xe2\x83\xa3",
         {{0, QByteArray(79, 'x') + "#\xef\xb8\x8f\xe2\x83\xa3"}},
         {0, 79}},
        {"a mark after a character past the margin without autowrap",
         "\x1b[?7l" + QByteArray(80, 'x') + "f\xcc\x81",
         {{0, QByteArray(79, 'x') + "f\xcc\x81"}, {1, ""}},
         {0, 79}},
        {"an emoji presentation selector there",
         "\x1b[?7l" + QByteArray(80, 'x') + "#\xef\xb8\x8f",
         {{0, QByteArray(79, 'x') + "#\xef\xb8\x8f"}, {1, ""}},
         {0, 79}},
        {"a wide character in insert mode turned off after it",
         "abcdef\x1b[1;3H\x1b[4h\xe4\xb8\xad\x1b[4l",
         {{0, "ab\xe4\xb8\xad"
              "cdef"}},
         {0, 4}},
        {"a soft reset with a wrap pending",
         QByteArray(80, 'y') + "\x1b[!pX",
         {{0, QByteArray(80, 'y')}, {1, "X"}},
         {1, 1}},
        // The DEC graphics set decodes nothing from 0x80: the single shift waits for the a.
        {"a single shift over a stray byte",
         "\x1bN\x1b*0\x80"
         "ab",
         {{0, "\xe2\x96\x92"
              "b"}},
         {0, 2}},
    };
    for (const Case& c : cases) {
        for (const qsizetype read : {qsizetype(0), qsizetype(1), qsizetype(3)}) {
            TerminalView view;
            view.show();
            kestrum::terminaltest::resizeToGrid(view, 80, 24);
            ASSERT_EQ(view.terminal().columns(), 80);
            ASSERT_EQ(view.terminal().rows(), 24);
            const qsizetype size = read > 0 ? read : c.input.size();
            for (qsizetype offset = 0; offset < c.input.size(); offset += size)
                view.feed(QByteArrayView(c.input).sliced(offset, std::min(size, c.input.size() - offset)));
            const std::string label = std::string(c.name) + " in reads of " + std::to_string(read);
            const TerminalEmulator& terminal = view.terminal();
            for (const auto& [row, text] : c.rows)
                EXPECT_EQ(terminal.rowText(row).toStdString(), text.toStdString())
                    << label << ", row " << row;
            EXPECT_EQ(std::make_pair(terminal.cursorRow(), terminal.cursorColumn()), c.cursor) << label;
            EXPECT_EQ(terminal.title(), c.title) << label;
            EXPECT_EQ(terminal.brokenInvariant(), nullptr) << label;
        }
    }
    // The attributes of text after a cut string are the sequence's that cut it.
    TerminalView view;
    view.feed("A\x1b]2;abc\x1b[1mB\x1bP$qm\x1b[31mC");
    EXPECT_TRUE(view.terminal().grid().cell(0, 1).has(TerminalCell::Bold));
    EXPECT_EQ(view.terminal().grid().cell(0, 2).foreground, TerminalColor::indexed(1));
    // A colour code that ends its sequence alone sets nothing, whatever an earlier sequence left behind
    // (the fast path applies some sequences without the engine, so that differs between the two).
    TerminalView colours;
    colours.feed("\x1b[0;5;3;11mX\x1b[48mY\x1b[38;5;1;38mZ\x1b[0;5;3;11;1;1;1;1;1;1;1;1;1;1;1;1;48mW");
    const TerminalGrid& grid = colours.terminal().grid();
    EXPECT_EQ(grid.cell(0, 1).background, TerminalColor::defaultColor());
    EXPECT_TRUE(grid.cell(0, 1).has(TerminalCell::Blink));
    EXPECT_EQ(grid.cell(0, 2).foreground, TerminalColor::indexed(1));
    EXPECT_EQ(grid.cell(0, 3).background, TerminalColor::defaultColor());
    EXPECT_TRUE(grid.cell(0, 3).has(TerminalCell::Bold));
    // The screen alignment test fills rows without wrapping any, so text after it wraps none either.
    TerminalView aligned;
    aligned.feed("\x1b[1;50H\x1b#44\r\x1b#8ab");
    for (int row = 0; row < aligned.terminal().rows(); ++row)
        EXPECT_FALSE(aligned.terminal().grid().line(row).isWrapped()) << "row " << row;
}
