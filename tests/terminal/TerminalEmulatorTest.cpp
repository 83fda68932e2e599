/*
 * Feeds byte streams into TerminalEmulator and checks the resulting grid cells, rows, scroll-back,
 * cursor and modes, along with what the emulator reports to its client. Terminal bundles an
 * emulator with a RecordingClient set as its client. Replies, titles, directory changes and
 * synchronized-output switches are collected in order for comparison. Many tests feed the same
 * stream split at every byte position, or one byte at a time, and require the same outcome as a
 * single feed, so parser state must carry over between feed calls. Every test builds its own
 * Terminal, so no state is shared between cases.
 */
#include "terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace kestrum;

namespace {

struct RecordingClient : TerminalEmulator::Client {
    QByteArray replies;
    QStringList titles;
    QStringList directories;
    QList<bool> synchronized;

    void emulatorReply(QByteArrayView bytes) override { replies.append(bytes); }
    void emulatorTitleChanged(const QString& title) override { titles.append(title); }
    void emulatorDirectoryChanged(const std::optional<QString>& directory) override {
        directories.append(directory.value_or(QStringLiteral("<none>")));
    }
    void emulatorSynchronizedOutputChanged(bool active) override { synchronized.append(active); }
};

struct Terminal {
    TerminalEmulator emulator;
    RecordingClient client;

    // The arguments are rows, columns and scroll-back limit. The defaults give a 5 by 20 screen
    // that keeps at most 100 lines.
    explicit Terminal(int rows = 5, int columns = 20, int scrollback = 100)
        : emulator(rows, columns, scrollback) {
        // Set before any feed, so replies and reports caused by the first bytes are recorded too.
        emulator.setClient(&client);
    }
    void feed(const QByteArray& bytes) { emulator.feed(bytes); }
    std::string row(int index) const { return emulator.rowText(index).toStdString(); }
    // Index 0 is the oldest kept line, so the vector runs from oldest to newest.
    std::vector<std::string> scrollback() const {
        std::vector<std::string> lines;
        const TerminalGrid& grid = emulator.grid();
        for (int index = 0; index < grid.scrollbackCount(); ++index)
            lines.push_back(emulator.lineText(grid.scrollbackLine(index)).toStdString());
        return lines;
    }
};

// Joins with '|' so an ordered list compares as one string, e.g. title|second|third.
std::string text(const QStringList& list) {
    return list.join(QLatin1Char('|')).toStdString();
}

} // namespace

// Each case writes A at row 0, column 0 of a fresh terminal. The expected values show 97 giving
// bright index 15, 21 giving underline style 2 and the colon form 4:3 giving style 3. An empty
// leading parameter and leading zeros still read as 8. 28, a bare reset, 22 and ESC c each undo
// the attribute set before them.
TEST(TerminalEmulatorTest, PenAttributesAndColoursReachTheCell) {
    using C = TerminalCell;
    struct Case {
        const char* input;
        TerminalColor foreground;
        TerminalColor background;
        uint32_t attributes;
    };
    const Case cases[] = {
        {"A", {}, {}, 0},
        {"\x1b[31mA", TerminalColor::indexed(1), {}, 0},
        {"\x1b[97mA", TerminalColor::indexed(15), {}, 0},
        {"\x1b[38;5;200mA", TerminalColor::indexed(200), {}, 0},
        {"\x1b[38;2;1;2;3mA", TerminalColor::rgb(1, 2, 3), {}, 0},
        {"\x1b[48;2;250;128;0mA", {}, TerminalColor::rgb(250, 128, 0), 0},
        {"\x1b[44mA", {}, TerminalColor::indexed(4), 0},
        {"\x1b[31m\x1b[39mA", {}, {}, 0},
        {"\x1b[1;3;5;7;9mA", {}, {}, C::Bold | C::Italic | C::Blink | C::Reverse | C::Strike},
        {"\x1b[4mA", {}, {}, 1u << C::UnderlineShift},
        {"\x1b[21mA", {}, {}, 2u << C::UnderlineShift},
        {"\x1b[4:3mA", {}, {}, 3u << C::UnderlineShift},
        {"\x1b[8mA", {}, {}, C::Conceal},
        {"\x1b[1;8;31mA", TerminalColor::indexed(1), {}, C::Bold | C::Conceal},
        {"\x1b[8m\x1b[28mA", {}, {}, 0},
        {"\x1b[8m\x1b[mA", {}, {}, 0},
        {"\x1b[38;5;8mA", TerminalColor::indexed(8), {}, 0},
        {"\x1b[38;2;8;8;8mA", TerminalColor::rgb(8, 8, 8), {}, 0},
        {"\x1b[38:5:8mA", TerminalColor::indexed(8), {}, 0},
        {"\x1b[;8mA", {}, {}, C::Conceal},
        {"\x1b[0008mA", {}, {}, C::Conceal},
        {"\x1b[8m\x1b"
         "cA",
         {},
         {},
         0},
        {"\x1b[1m\x1b[22mA", {}, {}, 0},
    };
    for (const Case& c : cases) {
        Terminal terminal;
        terminal.feed(c.input);
        // Only cell (0,0) is read, but its character, both colours and every attribute bit must
        // match, so a stray bit also fails.
        const TerminalCell& cell = terminal.emulator.grid().cell(0, 0);
        EXPECT_EQ(cell.character(), uint32_t('A')) << c.input;
        EXPECT_EQ(cell.foreground, c.foreground) << c.input;
        EXPECT_EQ(cell.background, c.background) << c.input;
        EXPECT_EQ(cell.attributes(), c.attributes) << c.input;
    }
}

TEST(TerminalEmulatorTest, WideAndCombiningCharacters) {
    Terminal terminal;
    // A wide character, a, e with a combining acute, then |: four characters over five cells.
    terminal.feed("\xe4\xb8\xad"
                  "a"
                  "e\xcc\x81"
                  "|");
    const TerminalGrid& grid = terminal.emulator.grid();
    EXPECT_TRUE(grid.cell(0, 0).has(TerminalCell::Wide));
    EXPECT_EQ(grid.cell(0, 0).character(), 0x4e2du);
    EXPECT_TRUE(grid.cell(0, 1).has(TerminalCell::WideTail));
    EXPECT_EQ(grid.cell(0, 2).character(), uint32_t('a'));
    // A base with a mark does not fit in one code point, so the cell carries the Cluster flag and
    // its character() is the key passed to grid.cluster.
    ASSERT_TRUE(grid.cell(0, 3).has(TerminalCell::Cluster));
    EXPECT_EQ(grid.cluster(grid.cell(0, 3).character()), std::u32string_view(U"e\u0301"));
    EXPECT_EQ(grid.cell(0, 4).character(), uint32_t('|'));
    EXPECT_EQ(terminal.row(0), "\xe4\xb8\xad"
                               "ae\xcc\x81|");

    // The same cluster again is the same kind of cell, never an empty one.
    terminal.feed("e\xcc\x81");
    // Equal cells mean the repeated cluster received the same key as the first one.
    EXPECT_EQ(grid.cell(0, 5), grid.cell(0, 3));
    EXPECT_FALSE(grid.cell(0, 5).isEmpty());

    // A mark arriving in the next read still joins its base character.
    terminal.feed("\r\no");
    // The mark arrives in a separate feed after o and must still join o rather than take a cell of
    // its own.
    terminal.feed("\xcc\x88");
    EXPECT_EQ(terminal.row(1), "o\xcc\x88");

    // Writing over either half of a wide character leaves no half behind.
    terminal.feed("\x1b[1;2Hx");
    // Writing x at column 1, the tail, clears the head at column 0 as well.
    EXPECT_TRUE(grid.cell(0, 0).isEmpty());
    EXPECT_FALSE(grid.cell(0, 0).has(TerminalCell::Wide));
    EXPECT_EQ(grid.cell(0, 1).character(), uint32_t('x'));
    EXPECT_FALSE(grid.cell(0, 1).has(TerminalCell::WideTail));

    // A wide character that does not fit in the last column wraps to the next line.
    Terminal narrow(3, 5);
    // Five columns: abcd leaves one free column, too narrow for a two-cell character, so it moves
    // to row 1 and row 0 keeps only abcd.
    narrow.feed("abcd\xe4\xb8\xad");
    EXPECT_EQ(narrow.row(0), "abcd");
    EXPECT_EQ(narrow.row(1), "\xe4\xb8\xad");
}

TEST(TerminalEmulatorTest, ScrollbackKeepsLinesInOrderWithinItsLimit) {
    Terminal terminal(5, 20, 3);
    QByteArray input;
    for (int line = 1; line <= 10; ++line)
        input += "line " + QByteArray::number(line) + (line < 10 ? "\r\n" : "");
    terminal.feed(input);
    EXPECT_EQ(terminal.scrollback(), (std::vector<std::string>{"line 3", "line 4", "line 5"}));
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(terminal.row(row), "line " + std::to_string(row + 6));
    EXPECT_EQ(terminal.emulator.grid().scrollbackPushed(), 5u);
    EXPECT_EQ(terminal.emulator.grid().scrollbackDropped(), 2u);

    // A scroll region that does not start at the top feeds nothing into the scroll-back.
    Terminal region(5, 20);
    // 1-based rows 2 to 4, indices 1 to 3, form the region. a to e written from index 1 scroll a
    // and b out inside it, leaving c, d and e. Row 0 and index 4, which lies outside the region,
    // keep their own text.
    region.feed("top\x1b[2;4r\x1b[2Ha\r\nb\r\nc\r\nd\r\ne\x1b[5Hbottom");
    EXPECT_EQ(region.row(0), "top");
    EXPECT_EQ(region.row(1), "c");
    EXPECT_EQ(region.row(3), "e");
    EXPECT_EQ(region.row(4), "bottom");
    EXPECT_TRUE(region.scrollback().empty());
}

// Scrolled-off lines are reused for new ones: whatever wrote into a line, it must come back empty and
// its whole text must reach the scroll-back.
TEST(TerminalEmulatorTest, ReusedLinesComeBackEmptyWhateverWroteThem) {
    struct Case {
        const char* input;
        const char* kept;
    };
    // kept is the row's text without trailing blanks. Five inserted blanks push abc to column 5,
    // and x at column 4 followed by yz from column 2 gives '  yzx'.
    const Case cases[] = {
        {"abc", "abc"},
        {"abcdefghij", "abcdefghij"},
        {"abc\x1b[1;1H\x1b[5@", "     abc"}, // moved right by an insert
        {"\x1b[44m\x1b[K\x1b[0mab", "ab"},   // erased in a colour
        {"\x1b[44m\x1b[2@\x1b[0mab", "ab"},
        {"\x1b[1;9H\xe4\xb8\x96", "        \xe4\xb8\x96"},
        {"\x1b[1;5Hx\x1b[1;3Hyz", "  yzx"},
    };
    for (const Case& c : cases) {
        Terminal terminal(3, 10);
        // Cycle every line once first, so none is fresh from construction.
        terminal.feed(QByteArray("\r\n\r\n\r\n\r\n\r\n\x1b[H") + c.input + "\r\n\r\n\r\n\r\n\r\n\r\n");
        const std::vector<std::string> scrollback = terminal.scrollback();
        ASSERT_EQ(scrollback.size(), 7u) << c.input;
        EXPECT_EQ(scrollback[3], c.kept) << c.input;
        // Every cell left on screen must equal a default cell, whatever pen or content its line
        // once held.
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 10; ++column)
                EXPECT_EQ(terminal.emulator.grid().cell(row, column), TerminalCell{})
                    << c.input << " row " << row << " column " << column;
        }
    }
}

TEST(TerminalEmulatorTest, AlternateScreenLeavesMainScreenAndScrollbackAlone) {
    Terminal terminal(3, 20);
    // Four lines on three rows scroll one line into the scroll-back before the alternate screen is
    // entered.
    terminal.feed("one\r\ntwo\r\nthree\r\nfour");
    ASSERT_EQ(terminal.scrollback(), (std::vector<std::string>{"one"}));

    terminal.feed("\x1b[?1049h");
    EXPECT_TRUE(terminal.emulator.grid().isAlternateScreen());
    EXPECT_EQ(terminal.row(0), "");
    // Five lines scroll within the alternate screen, yet the scroll-back still holds only one
    // line.
    terminal.feed("\x1b[Halt1\r\nalt2\r\nalt3\r\nalt4\r\nalt5");
    EXPECT_EQ(terminal.row(2), "alt5");
    EXPECT_EQ(terminal.scrollback(), (std::vector<std::string>{"one"}));

    // Leaving restores the main rows and puts the cursor back at the end of four, row 2, column 4.
    terminal.feed("\x1b[?1049l");
    EXPECT_FALSE(terminal.emulator.grid().isAlternateScreen());
    EXPECT_EQ(terminal.row(0), "two");
    EXPECT_EQ(terminal.row(2), "four");
    EXPECT_EQ(terminal.emulator.cursorRow(), 2);
    EXPECT_EQ(terminal.emulator.cursorColumn(), 4);

    // Entering again starts from a blank alternate screen.
    terminal.feed("\x1b[?1049h");
    EXPECT_EQ(terminal.row(2), "");
}

TEST(TerminalEmulatorTest, ClearScrollbackEmptiesItButEraseScreenDoesNot) {
    Terminal terminal(3, 20);
    terminal.feed("a\r\nb\r\nc\r\nd\r\ne");
    ASSERT_EQ(terminal.scrollback().size(), 2u);
    // ESC[2J blanks the screen and keeps the two scrolled lines.
    terminal.feed("\x1b[2J");
    EXPECT_EQ(terminal.scrollback().size(), 2u);
    EXPECT_EQ(terminal.row(2), "");

    // An agent's redraw: clear, clear history, home, content.
    terminal.feed("\x1b[2J\x1b[3J\x1b[Hredrawn");
    // ESC[3J empties the scroll-back, and its two lines are counted as dropped.
    EXPECT_TRUE(terminal.scrollback().empty());
    EXPECT_EQ(terminal.row(0), "redrawn");
    EXPECT_EQ(terminal.emulator.grid().scrollbackDropped(), 2u);

    // Lines that scroll off after the clear are kept again, in order.
    terminal.feed("\x1b[3;1Hx\r\ny\r\nz");
    // x lands on the last row, and the two line feeds scroll out redrawn and then the row left
    // blank by the clear, in that order.
    EXPECT_EQ(terminal.scrollback(), (std::vector<std::string>{"redrawn", ""}));
}

TEST(TerminalEmulatorTest, TitleAndDirectorySurviveEverySplit) {
    const QByteArray stream =
        "pre\x1b]0;T\xc3\xaftle\x07 mid \x1b]7;file://host/tmp/a%20b\x1b\\"
        " \x1b[1mpost\x1b]2;second\x1b\\\x1b]7;\x07\x1b]1;icon\x07\x1b]2;third\x1b\x05\\";
    // Every split point from 0 to the full length, so empty first and empty second feeds are both
    // covered.
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        Terminal terminal(3, 40);
        terminal.feed(stream.left(split));
        terminal.feed(stream.mid(split));
        EXPECT_EQ(text(terminal.client.titles), "T\xc3\xaftle|second|third") << "split at " << split;
        EXPECT_EQ(text(terminal.client.directories), "/tmp/a b|<none>") << "split at " << split;
        EXPECT_EQ(terminal.row(0), "pre mid  post") << "split at " << split;
        // Column 10 is the o of post, printed after ESC[1m, so bold must survive the split as
        // well.
        EXPECT_TRUE(terminal.emulator.grid().cell(0, 10).has(TerminalCell::Bold)) << "split at " << split;
    }

    Terminal byteByByte(3, 40);
    // Single-byte feeds split every sequence at every place at once.
    for (char c : stream)
        byteByByte.feed(QByteArray(1, c));
    EXPECT_EQ(text(byteByByte.client.titles), "T\xc3\xaftle|second|third");
    EXPECT_EQ(byteByByte.row(0), "pre mid  post");
}

TEST(TerminalEmulatorTest, OverlongStringsAreDroppedWithoutStallingOutput) {
    Terminal terminal(3, 40);
    // HoldLimit + 100 bytes of title, fed in two pieces, exceed what the emulator holds, so that
    // title is dropped. The BEL still ends it, and visible prints normally.
    const QByteArray longTitle = "\x1b]0;" + QByteArray(TerminalEmulator::HoldLimit + 100, 'x');
    terminal.feed(longTitle.left(5000));
    terminal.feed(longTitle.mid(5000));
    terminal.feed("\x07visible\x1b]2;short\x07");
    EXPECT_EQ(terminal.row(0), "visible");
    EXPECT_EQ(text(terminal.client.titles), "short");

    // Directory reports that are not file addresses are passed on as they came.
    terminal.feed("\x1b]7;/plain/path\x07\x1b]7;file:///with%2Fslash\x07");
    // The first report is not a file address and passes through as it came; the second has no
    // host, and its %2F decodes to a slash.
    EXPECT_EQ(text(terminal.client.directories), "/plain/path|/with/slash");
}

TEST(TerminalEmulatorTest, SynchronizedOutputIsTrackedAndAnswered) {
    Terminal terminal;
    // The mode query for 2026 answers 2 while the mode is off and 1 once it is on.
    terminal.feed("\x1b[?2026$p");
    EXPECT_EQ(terminal.client.replies, QByteArray("\x1b[?2026;2$y"));
    // Sets 25 and 2026 in one sequence, so 2026 must be recognised even when it is not the first
    // parameter.
    terminal.feed("\x1b[?25;2026h");
    EXPECT_TRUE(terminal.emulator.isSynchronizedOutput());
    terminal.client.replies.clear();
    // A query in the middle of printed text is answered and leaves x and y adjacent.
    terminal.feed("x\x1b[?2026$py");
    EXPECT_EQ(terminal.client.replies, QByteArray("\x1b[?2026;1$y"));
    EXPECT_EQ(terminal.row(0), "xy");
    terminal.feed("\x1b[?2026l");
    // The client hears the change to on and the change to off, once each.
    EXPECT_EQ(terminal.client.synchronized, (QList<bool>{true, false}));

    // The query split anywhere is answered once, by us, and nothing of it is shown.
    const QByteArray stream = "a\x1b[?2026$pb";
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        Terminal split_terminal;
        split_terminal.feed(stream.left(split));
        split_terminal.feed(stream.mid(split));
        // Across every split, the reply comes exactly once and only a and b reach the screen.
        EXPECT_EQ(split_terminal.client.replies, QByteArray("\x1b[?2026;2$y")) << "split at " << split;
        EXPECT_EQ(split_terminal.row(0), "ab") << "split at " << split;
    }
}

TEST(TerminalEmulatorTest, ResizeKeepsTheCursorLineAndRestoresScrollback) {
    Terminal terminal(5, 10);
    terminal.feed("1\r\n2\r\n3\r\n4\r\n5");
    // The cursor sits on the bottom row at 5, so shrinking to 3 rows moves 1 and 2 into the
    // scroll-back rather than dropping rows below the cursor.
    terminal.emulator.resize(3, 10);
    EXPECT_EQ(terminal.scrollback(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(terminal.row(0), "3");
    EXPECT_EQ(terminal.row(2), "5");
    EXPECT_EQ(terminal.emulator.cursorRow(), 2);
    terminal.feed("!");
    EXPECT_EQ(terminal.row(2), "5!");

    // Growing back to 5 rows pulls both lines out of the scroll-back. The 4 columns still hold
    // every short line, and each line is cut to 4 cells.
    terminal.emulator.resize(5, 4);
    EXPECT_TRUE(terminal.scrollback().empty());
    EXPECT_EQ(terminal.row(0), "1");
    EXPECT_EQ(terminal.row(4), "5!");
    EXPECT_EQ(terminal.emulator.cursorRow(), 4);
    EXPECT_EQ(terminal.emulator.grid().line(0).cells.size(), 4u);

    // Prompt near the top: shrinking drops blank rows below it and keeps everything else.
    Terminal top(10, 10);
    top.feed("prompt$ ");
    // The rows under the prompt are blank, so shrinking 10 rows to 4 removes them and pushes
    // nothing; the trailing space is not part of the row text.
    top.emulator.resize(4, 10);
    EXPECT_EQ(top.row(0), "prompt$");
    EXPECT_TRUE(top.scrollback().empty());
}

TEST(TerminalEmulatorTest, InsertAndDeleteCharactersMoveCellsWithinTheLine) {
    Terminal terminal(3, 10);
    // With the cursor at column 2, two blanks are inserted and XY fills them: abXYcdef.
    terminal.feed("abcdef\x1b[1;3H\x1b[2@XY");
    EXPECT_EQ(terminal.row(0), "abXYcdef");
    // From column 1, deleting three cells removes b, X and Y, giving acdef.
    terminal.feed("\x1b[1;2H\x1b[3P");
    EXPECT_EQ(terminal.row(0), "acdef");
    // ESC[L at row 0 inserts a blank line, which pushes acdef and line2 down one row each.
    terminal.feed("\x1b[2;1Hline2\x1b[1;1H\x1b[L");
    EXPECT_EQ(terminal.row(0), "");
    EXPECT_EQ(terminal.row(1), "acdef");
    EXPECT_EQ(terminal.row(2), "line2");
}

TEST(TerminalEmulatorTest, CursorAndModesFollowTheChild) {
    Terminal terminal;
    EXPECT_TRUE(terminal.emulator.isCursorVisible());
    // 4 q selects a steady underline and 1002 drag reporting. ESC[3;7H is a 1-based position that
    // reads back 0-based as row 2, column 6.
    terminal.feed("\x1b[?25l\x1b[4 q\x1b[?1002h\x1b[3;7H");
    EXPECT_FALSE(terminal.emulator.isCursorVisible());
    EXPECT_EQ(terminal.emulator.cursorShape(), TerminalEmulator::CursorShape::Underline);
    EXPECT_FALSE(terminal.emulator.isCursorBlinking());
    EXPECT_EQ(terminal.emulator.mouseMode(), TerminalEmulator::MouseMode::Drag);
    EXPECT_EQ(terminal.emulator.cursorRow(), 2);
    EXPECT_EQ(terminal.emulator.cursorColumn(), 6);
    terminal.feed("\x1b[5 q\x1b[?25h\x1b[?1002l");
    EXPECT_EQ(terminal.emulator.cursorShape(), TerminalEmulator::CursorShape::Bar);
    EXPECT_TRUE(terminal.emulator.isCursorBlinking());
    EXPECT_TRUE(terminal.emulator.isCursorVisible());
    EXPECT_EQ(terminal.emulator.mouseMode(), TerminalEmulator::MouseMode::Off);

    // Queries are answered through the client.
    terminal.client.replies.clear();
    // The position report is 1-based again, so row 2, column 6 answers 3;7.
    terminal.feed("\x1b[6n");
    EXPECT_EQ(terminal.client.replies, QByteArray("\x1b[3;7R"));
}

TEST(TerminalEmulatorTest, StringQueriesSplitAcrossReadsAreAnsweredAsWhole) {
    // A status request for the pen after bold is set, followed by text. The unsplit answer is the
    // reference that every split must match.
    const QByteArray stream = "\x1b[1m\x1bP$qm\x1b\\ok";
    Terminal whole;
    whole.feed(stream);
    ASSERT_FALSE(whole.client.replies.isEmpty());
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        Terminal terminal;
        terminal.feed(stream.left(split));
        terminal.feed(stream.mid(split));
        EXPECT_EQ(terminal.client.replies, whole.client.replies) << "split at " << split;
        EXPECT_EQ(terminal.row(0), "ok") << "split at " << split;
    }
}

TEST(TerminalEmulatorTest, StatusRequestsOutsideTheKnownOnesAreAnsweredAsInvalid) {
    // The answer every unknown request gets. The last cases instead show a request the engine
    // answers itself with 1;5r, and a DCS that is no status request, which gets no reply at all.
    const QByteArray invalid = "\x1bP0$r\x1b\\";
    struct Case {
        QByteArray request;
        QByteArray answer;
    };
    const Case cases[] = {
        {"\x1bP$qzz\x1b\\", invalid},
        {"\x1bP$q\x1b\\", invalid},
        {"\x1bP$qmm\x1b\\", invalid},
        {"\x1bP$q\"p\x1b\\", invalid},
        {"\x1bP$q" + QByteArray(3000, 'z') + "\x1b\\", invalid},
        // libvterm ends a DCS at BEL, xterm goes on to the ST.
        {"\x1bP$qm\x07XY\x1b\\", invalid},
        {"\x1bP$qzz\x07XY\x1b\\", invalid},
        // Controls between the escape and the backslash act, and the request still ends there.
        {"\x1bP$qzz\x1b\x05\x07\\", invalid},
        // The clean-up drops a C1 control before the engine reads the request.
        {"\x1bP$\xc2\x9bqzz\x1b\\", invalid},
        {"\x1bP$q\xc2\x9br\x1b\\", "\x1bP1$r1;5r\x1b\\"},
        // A C1 control between the escape and the backslash: the engine would read the request whole.
        {"\x1bP$qz\x1b\xc2\x9b\\", invalid},
        {"\x1bP$qr\x1b\\", "\x1bP1$r1;5r\x1b\\"}, // the ones the engine knows it answers itself
        {"\x1bPzz\x1b\\", ""},                    // not a status request
    };
    for (const Case& c : cases) {
        const QByteArray stream = "a" + c.request + "b";
        // Steps of 1 up to byte 8 cover every split around the request's start; after that, steps
        // of 997 keep the 3000-byte case to a few splits.
        for (qsizetype split = 0; split <= stream.size(); split += split < 8 ? 1 : 997) {
            Terminal terminal;
            terminal.feed(stream.left(split));
            terminal.feed(stream.mid(split));
            EXPECT_EQ(terminal.client.replies, c.answer)
                << c.request.left(10).toStdString() << " split at " << split;
            // Whatever the request, nothing of it is printed; only a and b appear.
            EXPECT_EQ(terminal.row(0), "ab") << c.request.left(10).toStdString() << " split at " << split;
        }
    }
}

TEST(TerminalEmulatorTest, CombiningMarksAttachAtTheRightMarginInALaterRead) {
    struct Case {
        std::vector<QByteArray> reads;
        std::string row;
        std::string afterZ; // the first two rows once a z follows
    };
    // On four columns, abce fills row 0, and a mark in a later read must join the last-column
    // character. The third case splits the mark's UTF-8 bytes across reads, and the fourth
    // attaches the mark to a wide character in columns 2 and 3. In the last case autowrap is off:
    // e replaces d in the last column and takes the mark, then z replaces it, so row 1 stays
    // empty.
    const Case cases[] = {
        {{"abce", "\xcc\x81"}, "abce\xcc\x81", "abce\xcc\x81|z"},
        {{"abce", "\xcc\x81", "\xcc\x82"}, "abce\xcc\x81\xcc\x82", "abce\xcc\x81\xcc\x82|z"},
        {{"abce\xcc", "\x81"}, "abce\xcc\x81", "abce\xcc\x81|z"},
        {{"ab\xe4\xb8\xad", "\xcc\x81"}, "ab\xe4\xb8\xad\xcc\x81", "ab\xe4\xb8\xad\xcc\x81|z"},
        {{"\x1b[?7labcde", "\xcc\x81"}, "abce\xcc\x81", "abcz|"},
    };
    for (const Case& c : cases) {
        Terminal terminal(3, 4);
        for (const QByteArray& read : c.reads)
            terminal.feed(read);
        const std::string label = c.reads.front().toStdString();
        EXPECT_EQ(terminal.row(0), c.row) << label;
        EXPECT_EQ(terminal.row(1), "") << label;
        // Only the next printable character wraps; the mark itself never moved the cursor to row
        // 1.
        terminal.feed("z");
        EXPECT_EQ(terminal.row(0) + "|" + terminal.row(1), c.afterZ) << label;
    }
}

// Runs of plain ASCII skip the engine's per-character path when a whole read holds them; one byte at a
// time they never do. Both must leave the same cells, line marks and cursor, wherever a run meets a
// margin, a wide character, a combining mark, another character set or a mode that changes printing.
TEST(TerminalEmulatorTest, PlainTextRunsLeaveWhatTheEngineWouldPrint) {
    struct Case {
        const char* name;
        QByteArray input;
    };
    const Case cases[] = {
        {"a run ending at the margin, then a wrap", "\x1b[31mabcdefghijklmnopqrst\x1b[0muvwxyz0123 next"},
        {"a run filling the margin exactly, then a line feed", "abcdefghijklmnopqrst\r\nsecond line here"},
        {"runs over both halves of wide characters",
         "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\x1b[1;2Habcdefghij\x1b[2;"
         "1H"
         "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\x1b[2;1Habcdefghi"},
        {"a combining mark after a run", "hello worlde\xcc\x81 and more"},
        {"a combining mark after a run and a colour", "plain text here\x1b[32m\xcc\x81 after"},
        {"a wide character pending at the margin", "abcdefghijklmnopqr\xe4\xb8\xad"
                                                   "abcdefghij"},
        {"the line-drawing set in G0", "\x1b(0lqqqqqqqqqqk\x1b(B plain again"},
        {"the line-drawing set shifted in from G1", "\x1b)0\x0elqqqqqqqqqqk\x0f text after it"},
        {"a single shift to G2", "\x1b*0\x1bNqqqqqqqqqqqq"},
        {"insert mode", "0123456789abcdefghi\r\x1b[4hINSERTED RUN\x1b[4l over"},
        {"left and right margins", "\x1b[?69h\x1b[5;15s\x1b[1;5Habcdefghijklmnopqrstuvw\x1b[s\x1b[?69l"},
        {"a double-width line", "\x1b#6abcdefghijklmnopqrstu"},
        {"autowrap off", "\x1b[?7labcdefghijklmnopqrstuvwxyz0123\x1b[?7h"},
        {"text inside a title and a device control string",
         "\x1b]0;a title with plenty of text\x07"
         "after the title \x1bPq some sixel text\x1b\\ after"},
        {"protected characters and a selective erase",
         "\x1b[1\"qprotected text\x1b[0\"q plain text\x1b[1;1H\x1b[?2K"},
        {"a run cut by an escape sequence and resumed",
         "abcdefgh\x1b[1;31mijklmnop\x1b[mqrstuvwxyz0123456789"},
        {"a reset after the line-drawing set", "\x1b(0qqqqqqqqq\x1b"
                                               "cabcdefghijkl"},
    };
    // A snapshot records each row's lineInfo, each cell's content and both colour values, the row
    // text, and finally the cursor. Any difference between the two feeding paths shows up as a row
    // mismatch.
    const auto snapshot = [](const TerminalEmulator& emulator) {
        std::vector<std::string> rows;
        const TerminalGrid& grid = emulator.grid();
        for (int row = 0; row < grid.rows(); ++row) {
            std::string text = std::to_string(grid.line(row).lineInfo) + ':';
            for (const TerminalCell& cell : grid.line(row).cells)
                text += std::to_string(cell.content) + '/' + std::to_string(cell.foreground.value) + '/' +
                        std::to_string(cell.background.value) + ' ';
            rows.push_back(text + emulator.rowText(row).toStdString());
        }
        rows.push_back("cursor " + std::to_string(emulator.cursorRow()) + ',' +
                       std::to_string(emulator.cursorColumn()));
        return rows;
    };
    for (const Case& c : cases) {
        // Both terminals are 4 by 20. whole gets the input in one feed, while bytewise gets one
        // byte per feed, which never takes the plain-run path.
        Terminal whole(4, 20);
        Terminal bytewise(4, 20);
        whole.feed(c.input);
        for (const char byte : c.input)
            bytewise.feed(QByteArray(1, byte));
        EXPECT_EQ(snapshot(whole.emulator), snapshot(bytewise.emulator)) << c.name;
        // The emulator fed in one piece must also report no broken invariant, which is a null
        // result.
        EXPECT_EQ(whole.emulator.brokenInvariant(), nullptr) << c.name;
    }
}
