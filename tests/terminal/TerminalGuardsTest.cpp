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

namespace {

struct Terminal {
    TerminalEmulator emulator;

    explicit Terminal(int rows = 5, int columns = 20, int scrollback = 100)
        : emulator(rows, columns, scrollback) {}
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

TEST(TerminalGuardsTest, RepeatCopiesThePreviousCharacterUpToTheEndOfTheLine) {
    struct Case {
        QByteArray input;
        const char* row;
        int cursorColumn;
    };
    const Case cases[] = {
        {"\x1b[b", "", 0}, // nothing printed yet: nothing to repeat
        {"\x1b[5b", "", 0},
        {"ab\x1b[3b", "abbbb", 5},
        {"ab\x1b[b", "abb", 3},
        {"ab\x1b[0b", "abb", 3},
        {"x\x1b[99999b", "xxxxxxxxxx", 9},
        {"x\x1b[" + QByteArray(30, '9') + "b", "xxxxxxxxxx", 9},
        {"\xe4\xb8\xad\x1b[9b", "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad", 8},
        {"e\xcc\x81\x1b[2b",
         "e\xcc\x81"
         "e\xcc\x81"
         "e\xcc\x81",
         3},
        {"\x1b[31mq\x1b[32m\x1b[2b", "qqq", 3},
    };
    for (const Case& c : cases) {
        Terminal terminal(3, 10);
        terminal.feed(c.input);
        EXPECT_EQ(terminal.row(0), c.row) << c.input.toStdString();
        EXPECT_EQ(terminal.cursor(), std::make_pair(0, c.cursorColumn)) << c.input.toStdString();
        EXPECT_EQ(terminal.row(1), "") << c.input.toStdString();
    }
    // Repeated characters take the pen of the moment.
    Terminal terminal;
    terminal.feed("\x1b[31mq\x1b[32m\x1b[2b");
    EXPECT_EQ(terminal.cell(0, 0).foreground, TerminalColor::indexed(1));
    EXPECT_EQ(terminal.cell(0, 2).foreground, TerminalColor::indexed(2));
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
    struct Case {
        QByteArray input;
        QByteArray row;
    };
    const Case cases[] = {
        {"a\xc2\x9b"
         "b",
         "ab"}, // a C1 control written in UTF-8 is dropped
        {"a\xc2\x80\xc2\x9f"
         "b\xc2\xa9",
         "ab\xc2\xa9"},
        {"a\xc2\x10\x80"
         "b",
         "a" + replacement + replacement + "b"}, // a character cut by a control stays cut
        {"a\xd5\x07"
         "b",
         "a" + replacement + "b"},
        {"a\xc2\x1b[1m\x9b"
         "b",
         "a" + replacement + replacement + "b"},
        {"a\xf8\x88"
         "b",
         "a" + replacement + replacement + "b"},
    };
    for (const Case& c : cases) {
        for (const qsizetype chunk : {qsizetype(0), qsizetype(1)}) {
            Terminal terminal(3, 10);
            terminal.feed(c.input, chunk);
            EXPECT_EQ(terminal.row(0), c.row.toStdString()) << c.input.toPercentEncoding().toStdString();
            EXPECT_EQ(terminal.cursor(), std::make_pair(0, int(QString::fromUtf8(c.row).size())))
                << c.input.toPercentEncoding().toStdString();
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
            const TerminalEmulator& terminal = view.terminal();
            for (int row = 0; row < terminal.rows(); ++row) {
                if (terminal.rowText(row) == QLatin1String("the end"))
                    return true;
            }
            return false;
        },
        20000));
    const TerminalEmulator& terminal = view.terminal();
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
