// Streams fed to a real view of each size in one read and in reads of one and three bytes, with the fast
// text path on and off: the screens, cursors and answers are xterm's (379), each checked there.
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalView.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace kestrum;

namespace {

// Checks the emulator against a table of results taken from xterm: each Case gives a grid size, a
// byte stream, and the rows, cursor and reply that stream must leave. expectAsInXterm replays one
// case on a fresh TerminalView for each pairing of fast path on or off with whole, one-byte and
// three-byte reads, unless wholeRead limits it to whole reads. Before any byte is fed, it sizes
// the view and, when a reply is expected, attaches a reply collector. It then compares the listed
// rows, the cursor, the collected replies and the emulator's own invariant check. The two tests
// only build case arrays and pass every element to expectAsInXterm, so a new behaviour is covered
// by adding one Case.
struct Case {
    // Begins every failure label, so the many cases in one table can be told apart in the output.
    const char* name;
    // columns and rows are the grid the view is resized to; a mismatch after resizing aborts the
    // case, since every expected row and cursor assumes this size.
    int columns;
    int rows;
    // Raw bytes, split into feeds by expectAsInXterm; in the one- and three-byte passes, escape
    // sequences and multi-byte UTF-8 characters are cut at arbitrary points.
    QByteArray input;
    // Only rows listed here are compared, numbered from zero; an empty text expects a row that
    // rowText gives as empty, and an empty list checks the cursor and reply alone.
    std::vector<std::pair<int, QByteArray>> screen; // row, text
    // Zero-based (row, column) after the whole stream. In "CSI s and CSI u", ab leaves column 2,
    // CSI s saves it, cd moves on, CSI u returns to column 2 and X lands there, so the cursor ends
    // at {0, 3}.
    std::pair<int, int> cursor;
    // Empty means no client is attached at all; otherwise it is the exact concatenation of every
    // answer in order, as ESC [0n for the CSI 5 n in the SGR-and-modes case.
    QByteArray reply = {};  // what the child is answered, when it asks
    // When set, only the single-read pass runs, still once with the fast path on and once with it
    // off; a case sets reply to {} to reach this field in its initializer.
    bool wholeRead = false; // xterm's own result depends on how the reads split the stream
};

// Client that keeps every answer the emulator produces, appending each one, so several answers in
// one stream arrive as one byte string in their original order.
struct Replies : TerminalEmulator::Client {
    QByteArray bytes;
    void emulatorReply(QByteArrayView reply) override { bytes.append(reply); }
};

// Each pass builds its own view, so no screen, mode or saved cursor carries from one pass to the
// next. An ASSERT failing here returns from this function, which ends the remaining passes of this
// case but not the cases after it.
void expectAsInXterm(const Case& c) {
    for (const bool fastPath : {true, false}) {
        // A read size of 0 means the whole input in one feed; 1 cuts the stream at every byte and
        // 3 at uneven points inside sequences.
        for (const qsizetype read : {qsizetype(0), qsizetype(1), qsizetype(3)}) {
            // Cases whose xterm result depends on how the stream is split run only as one whole
            // read.
            if (c.wholeRead && read > 0)
                continue;
            // The view is shown and sized before anything is fed, and the grid is then checked,
            // because every expectation assumes exactly columns by rows.
            TerminalView view;
            view.show();
            kestrum::terminaltest::resizeToGrid(view, c.columns, c.rows);
            ASSERT_EQ(view.terminal().columns(), c.columns) << c.name;
            ASSERT_EQ(view.terminal().rows(), c.rows) << c.name;
            // Set for each pass, so every case goes through both text paths with identical input.
            view.terminal().setFastPath(fastPath);
            // The answers, which would go to the child, come here instead.
            Replies replies;
            // With no expected reply no client is set, and replies.bytes stays empty to match the
            // empty expectation.
            if (!c.reply.isEmpty())
                view.terminal().setClient(&replies);
            // Example: a 10-byte input read 3 at a time goes in as slices of 3, 3, 3 and 1 at
            // offsets 0, 3, 6 and 9; with read 0 the single slice is the whole input.
            const qsizetype size = read > 0 ? read : c.input.size();
            for (qsizetype offset = 0; offset < c.input.size(); offset += size)
                view.feed(QByteArrayView(c.input).sliced(offset, std::min(size, c.input.size() - offset)));
            // Labels look like "DL in reads of 3 without the fast path"; a whole-stream pass shows
            // as reads of 0.
            const std::string label = std::string(c.name) + " in reads of " + std::to_string(read) +
                                      (fastPath ? "" : " without the fast path");
            const TerminalEmulator& terminal = view.terminal();
            // Compared as std::string so gtest prints both texts on a mismatch; rows not listed in
            // the case are not checked.
            for (const auto& [row, text] : c.screen)
                EXPECT_EQ(terminal.rowText(row).toStdString(), text.toStdString())
                    << label << ", row " << row;
            // Row first, then column, in the same order as Case::cursor.
            EXPECT_EQ(std::make_pair(terminal.cursorRow(), terminal.cursorColumn()), c.cursor) << label;
            // Both sides go through the same printable conversion, so control bytes in replies
            // compare and print alike.
            EXPECT_EQ(kestrum::terminaltest::printable(replies.bytes),
                      kestrum::terminaltest::printable(c.reply))
                << label;
            // The emulator's own consistency check must come back null after every pass, whatever
            // the screen showed.
            EXPECT_EQ(terminal.brokenInvariant(), nullptr) << label;
        }
    }
}

} // namespace

// Saving and restoring the cursor, margins and the moves they bound.
TEST(TerminalXtermTableTest, CursorSavesMarginsAndMovesShowAsInXterm) {
    // Row and column numbers in the streams are 1-based, and those in the expectations are
    // 0-based. In "DECSLRM with DECLRMM", CSI ?69h allows margins, CSI 3;8 s sets them to columns
    // 2 to 7, CUP 1;5 puts the cursor at column 4, CR returns to the left margin at column 2, and
    // X replaces c, leaving {0, 3}. In "margins go with DECLRMM", turning 69 off and on again
    // drops the margins, so the same CR reaches column 0 and the cursor ends at {0, 1}.
    const Case cases[] = {
        {"a prompt's save and restore",
         40,
         5,
         "first line\r\nprompt$ ab\x1b[scd\x1b[uX\r\nnext\r\n",
         {{0, "first line"}, {1, "prompt$ abXd"}, {2, "next"}},
         {3, 0}},
        {"CSI s and CSI u", 20, 4, "ab\x1b[scd\x1b[uX", {{0, "abXd"}}, {0, 3}},
        {"ESC 7 and CSI u",
         20,
         4,
         "ab\x1b"
         "7cd\x1b[uX",
         {{0, "abXd"}},
         {0, 3}},
        {"CSI s with parameters saves too", 20, 4, "ab\x1b[3;8scd\x1b[uX", {{0, "abXd"}}, {0, 3}},
        {"DECSLRM with DECLRMM",
         20,
         4,
         "abcdefghij\x1b[?69h\x1b[3;8s\x1b[1;5H\rX",
         {{0, "abXdefghij"}},
         {0, 3}},
        {"DECSLRM past the width",
         20,
         4,
         "abcdefghij\x1b[?69h\x1b[3;30s\x1b[1;5H\rX",
         {{0, "abXdefghij"}},
         {0, 3}},
        {"DECSLRM of one column", 20, 4, "\x1b[?69h\x1b[2;2H\x1b[5;5sX", {{1, " X"}}, {1, 2}},
        {"margins go with DECLRMM",
         20,
         4,
         "abcdefghij\x1b[?69h\x1b[3;8s\x1b[?69l\x1b[?69h\x1b[1;5H\rX",
         {{0, "Xbcdefghij"}},
         {0, 1}},
        {"CSI s before DECLRMM",
         80,
         24,
         "\x1b[100s\x1b[?69h\x1b[1;80H\x1b[?6hHELLO world",
         {{0, "HELLO world"}},
         {0, 11}},
        {"CSI s before DECLRMM on a small screen",
         5,
         5,
         "\x1b[31s\x1b[?69h\t\x1b[?6h\x1b[hHELLO world",
         {{0, "HELLO"}, {1, " worl"}, {2, "d"}},
         {2, 1}},
        {"a restore under origin mode left of the margins",
         13,
         7,
         "\x1b[?6h\x1b"
         "7\x1b[?69h\x1b[5;10s\x1b"
         "8y",
         {{0, "y"}},
         {0, 1}},
        {"the same with the alternate screen",
         13,
         7,
         "\x1b[?6h\x1b[?1049h\x1b[?69h\x1b[5;10s\x1b[?1049ly",
         {{0, "y"}},
         {0, 1}},
        {"a restore under origin mode past the margins",
         20,
         6,
         "\x1b[?6h\x1b[6;20H\x1b"
         "7\x1b[2;4r\x1b[?69h\x1b[3;10s\x1b"
         "8",
         {},
         {3, 9}},
        {"a restore without origin mode, then CNL in the region",
         23,
         5,
         "\x1b[1;4;7;35;46m\x1b"
         "7\x1b[1;4r\x1b[?6h\x1b[?1049l\x1b[4E \x1b[m",
         {},
         {3, 1}},
        {"an erase after a restore",
         5,
         4,
         "\x1b[?69h\x1b[5;5s\x1b[?6h\x1b"
         "7d\x1b[1;2s\x1b"
         "8\x1b[1K",
         {{0, ""}},
         {0, 0}},
        {"CUD stops at the bottom margin", 20, 6, "\x1b[2;4r\x1b[2;1H\x1b[10BX", {{3, "X"}}, {3, 1}},
        {"CUD from below the region", 20, 6, "\x1b[2;4r\x1b[5;1H\x1b[10BX", {{5, "X"}}, {5, 1}},
        {"CUU stops at the top margin", 20, 6, "\x1b[2;4r\x1b[4;1H\x1b[10AX", {{1, "X"}}, {1, 1}},
        {"CNL and CPL go to the left margin",
         20,
         5,
         "\x1b[?69h\x1b[3;10s\x1b[2;4r\x1b[3;15H\x1b[EX\x1b[FY",
         {{2, "  Y"}, {3, "  X"}},
         {2, 3}},
        {"CUF and CUB stop at the left and right margins",
         20,
         3,
         "\x1b[?69h\x1b[3;10s\x1b[1;5H\x1b[20CX\x1b[1;5H\x1b[20DY\x1b[1;2H\x1b[20DZ",
         {{0, "Z Y      X"}},
         {0, 1}},
        {"CR with a left margin",
         14,
         3,
         "abcdefghijkl\x1b[?69h\x1b[3;10s\x1b[1;5H\rX",
         {{0, "abXdefghijkl"}},
         {0, 3}},
        {"CR left of the left margin",
         14,
         3,
         "abcdefghijkl\x1b[?69h\x1b[3;10s\x1b[1;2H\rX",
         {{0, "Xbcdefghijkl"}},
         {0, 1}},
        {"NEL with a left margin",
         20,
         5,
         "\x1b[?69h\x1b[3;10s\x1b[3;5H\x1b"
         "EX",
         {{3, "  X"}},
         {3, 3}},
        {"DL", 20, 4, "abcdefgh\r\nijkl\x1b[1;5H\x1b[MX", {{0, "Xjkl"}}, {0, 1}},
        {"IL", 20, 4, "abcdefgh\r\nijkl\x1b[1;5H\x1b[LX", {{0, "X"}, {1, "abcdefgh"}, {2, "ijkl"}}, {0, 1}},
        {"IL within left and right margins",
         20,
         5,
         "aaa\r\nbbb\r\nccc\x1b[?69h\x1b[2;10s\x1b[2;5H\x1b[LX",
         {{0, "aaa"}, {1, "bX"}, {2, "cbb"}, {3, " cc"}},
         {1, 2}},
        {"IL outside them",
         20,
         5,
         "aaa\r\nbbb\r\nccc\x1b[?69h\x1b[2;10s\x1b[2;1H\x1b[LX",
         {{0, "aaa"}, {1, "Xbb"}, {2, "ccc"}},
         {1, 1}},
        {"BS stops at the left margin", 10, 4, "\x1b[?69h\x1b[3;6s\x1b[1;3H\bX", {{0, "  X"}}, {0, 3}},
        {"BS up to the left margin and left of it",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[1;5H\b\b\bY\x1b[1;2H\bX",
         {{0, "X Y"}},
         {0, 1}},
        {"DECSTR resets the margins and origin mode",
         10,
         4,
         "ab\x1b[2;3r\x1b[?6h\x1b[?69h\x1b[3;6s\x1b[4;8H\x1b[!p\x1b[HX\x1b[4;1H\x1b[AY\x1b[1;9HZ",
         {{0, "Xb      Z"}, {1, ""}, {2, "Y"}},
         {0, 9}},
        {"DECSTR resets insert mode, autowrap and the character sets",
         10,
         4,
         "abc\x1b[4h\x1b[?7l\x1b(0\x1b[!p\rX\x1b[1;9Hqrs",
         {{0, "Xbc     qr"}, {1, "s"}},
         {1, 1}},
        {"DECSTR keeps the cursor and a wrap pending there",
         10,
         4,
         "0123456789\x1b[!pX",
         {{0, "0123456789"}, {1, "X"}},
         {1, 1}},
        {"a save after DECSTR",
         10,
         4,
         "ab\x1b[?6h\x1b[?69h\x1b[3;6s\x1b[!p\x1b"
         "7\x1b[4;4H\x1b"
         "8X",
         {{0, "abX"}},
         {0, 3}},
        {"DECALN homes the cursor",
         10,
         4,
         "\x1b[2;4H\x1b#8X",
         {{0, "XEEEEEEEEE"}, {1, "EEEEEEEEEE"}},
         {0, 1}},
        {"DECALN resets the margins and origin mode",
         10,
         4,
         "\x1b[2;3r\x1b[?6h\x1b[?69h\x1b[3;6s\x1b#8\x1b[4;1H\n\x1b[1;5H\rX",
         {{0, "XEEEEEEEEE"}, {1, "EEEEEEEEEE"}, {2, "EEEEEEEEEE"}, {3, ""}},
         {0, 1}},
        {"DECALN keeps DECLRMM", 10, 4, "\x1b[?69h\x1b#8\x1b[3;6s\x1b[1;5H\rX", {{0, "EEXEEEEEEE"}}, {0, 3}},
        {"DECSC keeps a pending wrap",
         10,
         4,
         "0123456789\x1b"
         "7\x1b[3;1H\x1b"
         "8X",
         {{0, "0123456789"}, {1, "X"}},
         {1, 1}},
        {"CSI s keeps a pending wrap",
         10,
         4,
         "0123456789\x1b[sA\x1b[3;1H\x1b[uX",
         {{0, "0123456789"}, {1, "X"}},
         {1, 1}},
        {"1048 keeps a pending wrap",
         10,
         4,
         "0123456789\x1b[?1048h\x1b[3;1H\x1b[?1048lX",
         {{0, "0123456789"}, {1, "X"}},
         {1, 1}},
        {"1049 keeps a pending wrap",
         10,
         4,
         "0123456789\x1b[?1049h\x1b[3;1HY\x1b[?1049lX",
         {{0, "0123456789"}, {1, "X"}, {2, ""}},
         {1, 1}},
        {"a pending wrap after a wide character",
         10,
         4,
         "01234567\xe4\xb8\x80\x1b"
         "7\x1b[3;1H\x1b"
         "8X",
         {{0, "01234567\xe4\xb8\x80"}, {1, "X"}},
         {1, 1}},
        {"a pending wrap restored in insert mode",
         10,
         4,
         "0123456789\x1b"
         "7\x1b[4h\x1b[3;1H\x1b"
         "8X",
         {{0, "0123456789"}, {1, "X"}},
         {1, 1}},
        {"a pending wrap restored with autowrap off",
         10,
         4,
         "0123456789\x1b"
         "7\x1b[?7l\x1b"
         "8X",
         {{0, "012345678X"}, {1, ""}},
         {0, 9}},
        {"DECRC restores G0",
         10,
         4,
         "\x1b(0\x1b"
         "7\x1b(B\x1b"
         "8q",
         {{0, "\xe2\x94\x80"}},
         {0, 1}},
        {"DECRC restores the shift to G1",
         10,
         4,
         "\x1b)0\x0e\x1b"
         "7\x0f\x1b"
         "8q",
         {{0, "\xe2\x94\x80"}},
         {0, 1}},
        {"DECRC restores the shift to G0",
         10,
         4,
         "\x1b)0\x1b"
         "7\x0e\x1b"
         "8q",
         {{0, "q"}},
         {0, 1}},
        {"CSI u restores G2 shifted in and G0",
         10,
         4,
         "\x1b*0\x1bn\x1b[s\x1b(0\x1bo\x1b[uq",
         {{0, "\xe2\x94\x80"}},
         {0, 1}},
        {"text wraps at the right margin",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[1;3Habcdefgh",
         {{0, "  abcd"}, {1, "  efgh"}},
         {1, 5}},
        {"text from left of the margins wraps at the right one",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[1;1Habcdefgh",
         {{0, "abcdef"}, {1, "  gh"}},
         {1, 4}},
        {"text stops at the right margin without autowrap",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[?7l\x1b[1;3Habcdefgh",
         {{0, "  abch"}, {1, ""}},
         {0, 5}},
        {"text right of the margins wraps at the edge to the left margin",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[1;8Habcdefgh",
         {{0, "       abc"}, {1, "  defg"}, {2, "  h"}},
         {2, 3}},
        {"a wrap at the bottom margin scrolls the margins' columns",
         10,
         4,
         "aaaaaaaaaa\r\nbbbbbbbbbb\r\ncccccccccc\r\ndddddddddd\x1b[?69h\x1b[3;6s\x1b[2;3r\x1b[3;3Hwxyz12",
         {{0, "aaaaaaaaaa"}, {1, "bbwxyzbbbb"}, {2, "cc12  cccc"}, {3, "dddddddddd"}},
         {2, 4}},
        {"a save keeps a wrap pending at the right margin",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[1;3Habcd\x1b"
         "7\x1b[3;1H\x1b"
         "8e",
         {{0, "  abcd"}, {1, "  e"}},
         {1, 3}},
        {"a wide character that does not fit before the right margin wraps whole",
         10,
         4,
         "xxxxxxxxxx\x1b[?69h\x1b[3;6s\x1b[1;3Habc\xe4\xb8\x80"
         "d",
         {{0, "xxabcxxxxx"},
          {1, "  \xe4\xb8\x80"
              "d"}},
         {1, 5}},
        {"the same with the right margin one column short of the edge",
         10,
         4,
         "\x1b[?69h\x1b[3;9s\x1b[1;6Habc\xe4\xb8\x80"
         "d",
         {{0, "     abc"},
          {1, "  \xe4\xb8\x80"
              "d"}},
         {1, 5}},
        {"CUP ends a wrap pending at the right margin, also where the cursor stands",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[1;3Habcd\x1b[1;6Hefgh",
         {{0, "  abce"}, {1, "  fgh"}},
         {1, 5}},
        {"a wrap pending at the right margin outlives DECLRMM",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[1;3Habcd\x1b[?69lefgh",
         {{0, "  abcd"}, {1, "efgh"}},
         {1, 4}},
        {"a wrap pending at the right margin outlives DECSTR",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[1;3Habcd\x1b[!pef",
         {{0, "  abcd"}, {1, "ef"}},
         {1, 2}},
        {"LF and IND at the bottom margin scroll only between the margins",
         10,
         4,
         "aaaaaaaaaa\r\nbbbbbbbbbb\r\ncccccccccc\r\ndddddddddd\x1b[?69h\x1b[3;6s\x1b[4;2H\x1b"
         "DX\x1b[4;8H\nY\x1b[4;4H\x1b"
         "DZ",
         {{0, "aabbbbaaaa"}, {1, "bbccccbbbb"}, {2, "ccddddcccc"}, {3, "dX Z  dYdd"}},
         {3, 4}},
        {"RI at the top margin scrolls only between the margins",
         10,
         4,
         "aaaaaaaaaa\r\nbbbbbbbbbb\r\ncccccccccc\r\ndddddddddd\x1b[?69h\x1b[3;6s\x1b[1;4H\x1b"
         "MX\x1b[1;1H\x1b"
         "MY",
         {{0, "Ya X  aaaa"}, {1, "bbaaaabbbb"}, {2, "ccbbbbcccc"}, {3, "ddccccdddd"}},
         {0, 1}},
        {"TAB stops at the right margin",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[1;3H\tX\x1b[2;8H\tY",
         {{0, "     X"}, {1, "     Y"}},
         {1, 5}},
        {"CHA and HPA count from the left margin in origin mode",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[?6h\x1b[2GX\x1b[4`Y\x1b[9`Z",
         {{0, "   X Z"}},
         {0, 5}},
        {"LF in newline mode goes to the left margin",
         10,
         4,
         "\x1b[?69h\x1b[3;6s\x1b[20h\x1b[1;5H\nX\x1b[3;1H\nY",
         {{1, "  X"}, {3, "Y"}},
         {3, 1}},
        {"DECRC without a save resets the character sets",
         10,
         4,
         "\x1b(0\x1b"
         "8q",
         {{0, "q"}},
         {0, 1}},
    };
    // Each case runs through all its passes before the next one starts; a failed ASSERT ends only
    // that case's passes.
    for (const Case& c : cases)
        expectAsInXterm(c);
}

// The wrap pending at the right margin or the screen's edge: the controls that end it and those that keep
// it, what autowrap and the saves do with it; and what the edges do with wide characters, combining marks,
// insert mode, tabs, character edits and cursor reports.
TEST(TerminalXtermTableTest, PendingWrapAndEdgesShowAsInXterm) {
    // Ten characters that fill each 10-column grid they are used with, leaving the cursor on
    // column 9 with a wrap pending. In "EL", CSI K ends the wrap, so X overwrites column 9 in
    // place, the cursor stays at {0, 9} and row 1 stays empty; in "a mark after an SGR at the
    // edge" the SGR keeps the wrap, so the mark joins the 9 and X goes to row 1.
    const QByteArray full = "0123456789";
    // Repeated to build the expected rows where q was printed under the graphics set. In "a
    // designation with two intermediates", ESC ( ( B is ignored, so four q show as four copies and
    // the cursor ends at {0, 4}.
    const QByteArray line = "\xe2\x94\x80"; // what q is in the DEC graphics set
    // In "CPR after it", eight digits fill columns 0 to 7 and the wide character takes 8 and 9,
    // leaving the cursor on its second half at {0, 9}; CPR answers in 1-based numbers, row 1
    // column 10, as ESC [1;10R. In "CPR in origin mode", the region starts at row 1 and CUP 2;2
    // puts the cursor at {2, 1}, yet the answer counts from the region as ESC [2;2R.
    const Case cases[] = {
        // Designations with more intermediate bytes than one are ignored: G0 stays the graphics set.
        {"a designation with two intermediates",
         10,
         5,
         "\x1b(0\x1b((Bqqqq",
         {{0, line + line + line + line}},
         {0, 4}},
        {"one with a space", 10, 5, "\x1b(0\x1b( Bqqqq", {{0, line + line + line + line}}, {0, 4}},
        {"one with an exclamation mark",
         10,
         5,
         "\x1b(0\x1b(!Bqqqq",
         {{0, line + line + line + line}},
         {0, 4}},
        {"one of G1", 10, 5, "\x1b(0\x1b)(Bqqqq", {{0, line + line + line + line}}, {0, 4}},
        // ICH and DCH act outside the scroll region.
        {"DCH above the region", 10, 5, "\x1b[2;4rabc\x1b[1;2H\x1b[P", {{0, "ac"}}, {0, 1}},
        {"ICH below it", 10, 5, "\x1b[2;4r\x1b[5;1Habc\x1b[5;1H\x1b[2@", {{4, "  abc"}}, {4, 0}},
        // Erasing and editing end the wrap: the next character overwrites the last column.
        {"EL", 10, 5, full + "\x1b[KX", {{0, "012345678X"}, {1, ""}}, {0, 9}},
        {"ED", 10, 5, full + "\x1b[JX", {{0, "012345678X"}, {1, ""}}, {0, 9}},
        {"ECH", 10, 5, full + "\x1b[XX", {{0, "012345678X"}, {1, ""}}, {0, 9}},
        {"ICH", 10, 5, full + "\x1b[@X", {{0, "012345678X"}, {1, ""}}, {0, 9}},
        {"DCH", 10, 5, full + "\x1b[PX", {{0, "012345678X"}, {1, ""}}, {0, 9}},
        {"EL 2", 10, 5, full + "\x1b[2KX", {{0, "         X"}, {1, ""}}, {0, 9}},
        {"autowrap off", 10, 5, full + "\x1b[?7lX", {{0, "012345678X"}, {1, ""}}, {0, 9}},
        // So do a line feed that scrolls and a reverse index that scrolls, where the cursor stays.
        {"a bare LF at the bottom",
         10,
         5,
         "\x1b[5;1H" + full + "\nX",
         {{3, full}, {4, "         X"}},
         {4, 9}},
        {"the same after text the engine prints itself",
         10,
         5,
         "\x1b(0\x1b[5;1Hqqqqqqqqqq\nx",
         {{3, line + line + line + line + line + line + line + line + line + line},
          {4, "         \xe2\x94\x82"}},
         {4, 9}},
        {"the same after wide characters",
         10,
         5,
         "\x1b[5;1H\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\nX",
         {{3, "\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80"}, {4, "         X"}},
         {4, 9}},
        {"RI at the top", 10, 5, full + "\x1bMX", {{0, "         X"}, {1, full}}, {0, 9}},
        {"a bare LF at the bottom of a double-width line",
         20,
         4,
         "\x1b[4;1H\x1b#6" + full + "\nabc",
         {{2, full}, {3, "         abc"}},
         {3, 12}},
        {"DECSWL keeps it", 20, 4, "\x1b#6" + full + "\x1b#5abc", {{0, full}, {1, "abc"}}, {1, 3}},
        // Everything else keeps it.
        {"SGR, modes, strings, reports, shifts, tabs and saves",
         10,
         5,
         full + "\x1b[31m\x1b[?25l\x1b]2;t\x07\x1b[5n\x07\x0e\x0f\t\x1b[2 q\x1b"
                "7X",
         {{0, full}, {1, "X"}},
         {1, 1},
         "\x1b[0n"},
        {"autowrap off and on again",
         10,
         5,
         full + "\x1b[?7lX\x1b[?7hY",
         {{0, "012345678X"}, {1, "Y"}},
         {1, 1}},
        {"a saved wrap restored with autowrap off, on again before the next character",
         10,
         5,
         full + "\x1b"
                "7\x1b[?7l\x1b"
                "8\x1b[?7hX",
         {{0, full}, {1, "X"}},
         {1, 1}},
        // Cursor moves that cannot move the cursor still end a wrap pending at the right margin.
        {"CUF at the right margin", 10, 5, "\x1b[?69h\x1b[3;6s\x1b[1;3Habcd\x1b[Ce", {{0, "  abce"}}, {0, 5}},
        {"CUU at the top", 10, 5, "\x1b[?69h\x1b[3;6s\x1b[1;3Habcd\x1b[Ae", {{0, "  abce"}}, {0, 5}},
        {"CUD", 10, 5, "\x1b[?69h\x1b[3;6s\x1b[1;3Habcd\x1b[Be", {{0, "  abcd"}, {1, "     e"}}, {1, 5}},
        {"CUD at the bottom", 10, 5, "\x1b[?69h\x1b[3;6s\x1b[5;3Habcd\x1b[Be", {{4, "  abce"}}, {4, 5}},
        // A wide character at the edge leaves the cursor on its second half.
        {"BS after a wide character at the edge",
         10,
         5,
         "12345678\xe4\xb8\xad\bX",
         {{0, "12345678X"}},
         {0, 9}},
        {"CPR after it",
         10,
         5,
         "12345678\xe4\xb8\xad\x1b[6n",
         {{0, "12345678\xe4\xb8\xad"}},
         {0, 9},
         "\x1b[1;10R"},
        {"CPR in origin mode", 10, 5, "\x1b[2;4r\x1b[?6h\x1b[2;2H\x1b[6n", {}, {2, 1}, "\x1b[2;2R"},
        {"DECXCPR in origin mode with margins",
         10,
         5,
         "\x1b[?69h\x1b[3;6s\x1b[2;4r\x1b[?6h\x1b[2;2H\x1b[?6n",
         {},
         {2, 3},
         "\x1b[?2;2;1R"},
        // Without autowrap a wide character that does not fit is dropped.
        {"a wide character at the edge without autowrap",
         10,
         5,
         "\x1b[?7labcdefghi\xe6\x96\x87Z",
         {{0, "abcdefghiZ"}, {1, ""}},
         {0, 9}},
        {"the same at the right margin",
         10,
         5,
         "\x1b[?69h\x1b[2;7sk8yli6\x1b[?7l\xef\xbd\x86",
         {{0, "k8yli6"}, {1, ""}},
         {0, 6}},
        // Marks join the glyph whose wrap is pending, whatever came between.
        {"a mark after the right margin",
         10,
         5,
         "\x1b[?69h\x1b[3;8s\x1b[1;7Hxe\xcc\x81",
         {{0, "      xe\xcc\x81"}, {1, ""}},
         {0, 7}},
        {"the same without autowrap",
         10,
         5,
         "\x1b[?69h\x1b[3;8s\x1b[1;7H\x1b[?7lxyze\xcc\x81",
         {{0, "      xe\xcc\x81"}, {1, ""}},
         {0, 7}},
        {"a mark after an SGR at the edge",
         10,
         5,
         full + "\x1b[1m\xcc\x81X",
         {{0, full + "\xcc\x81"}, {1, "X"}},
         {1, 1}},
        // Tabs keep the wrap.
        {"HT at the right margin", 10, 5, "\x1b[?69h\x1b[1;4sabcd\tX", {{0, "abcd"}, {1, "X"}}, {1, 1}},
        {"HT at the edge right of the margins",
         10,
         5,
         "\x1b[?69h\x1b[3;8s\x1b[1;10HA\tX",
         {{0, "         A"}, {1, "  X"}},
         {1, 3}},
        {"CHT back onto the right margin from the edge",
         10,
         5,
         "\x1b[?69h\x1b[;2s\x1b[2a\xe4\xb8\x80xxxxxx\x1b[I",
         {{0, "  \xe4\xb8\x80xxxxxx"}},
         {0, 1}},
        {"the same, then a character",
         10,
         5,
         "\x1b[?69h\x1b[;2s\x1b[2a\xe4\xb8\x80xxxxxx\x1b[IX",
         {{1, "X"}},
         {1, 1}},
        {"DECLRMM reset keeps the wrap at the edge",
         10,
         5,
         "\x1b[?69h\x1b[3;10s\x1b[1;3Habcdefgh\x1b[?69lX",
         {{0, "  abcdefgh"}, {1, "X"}},
         {1, 1}},
        {"a wide character wrapped whole off half of another",
         10,
         4,
         "\x1b[1;5H\xe4\xb8\x80\x1b[?69h\x1b[3;6s\x1b[1;6H\xe4\xb8\x81X",
         {{0, "    \xe4\xb8\x80"}, {1, "  \xe4\xb8\x81X"}},
         {1, 5}},
        {"one saved cursor per screen",
         10,
         5,
         "ab\x1b"
         "7\x1b[?1049h\x1b[3;3H\x1b"
         "7\x1b[?1049l\x1b"
         "8X",
         {{0, "abX"}},
         {0, 3}},
        {"insert mode left of the margins", 10, 5, "\x1b[?69hx\x1b[4h\x1b[4;0st", {{0, "t"}}, {0, 1}},
        {"insert mode between them",
         10,
         5,
         "abcdefghij\x1b[?69h\x1b[3;6s\x1b[1;4H\x1b[4hXY",
         {{0, "abcXYdghij"}},
         {0, 5}},
        // A run ends with the read in xterm: in one read, room is made once, where the run begins.
        {"insert mode for a run that begins left of the margins",
         8,
         4,
         "\x1b[4h\x1b[?69habcd\x1b[2sXY",
         {{0, "XYcd"}},
         {0, 2},
         {},
         true},
        // Line and character edits where they do nothing keep the wrap; ICH ends it anywhere.
        {"DL above the region",
         10,
         5,
         "\x1b[2;4r\x1b[1;1H" + full + "\x1b[MX",
         {{0, full}, {1, "X"}},
         {1, 1}},
        {"DCH right of the margins",
         10,
         5,
         "\x1b[?69h\x1b[3;6s\x1b[1;10HA\x1b[PX",
         {{0, "         A"}, {1, "  X"}},
         {1, 3}},
        {"ICH right of the margins",
         10,
         5,
         "\x1b[?69h\x1b[3;6s\x1b[1;10HA\x1b[@X",
         {{0, "         X"}},
         {0, 9}},
        {"a wide character at the edge without autowrap, then a character",
         10,
         5,
         "\x1b[?7lxxxxxxxx\xe4\xb8\x80X",
         {{0, "xxxxxxxx X"}},
         {0, 9}},
        {"a mark after ASCII designated by name at the edge",
         10,
         5,
         "\x1b(B\x1b[8Gxxx\xcc\x81",
         {{0, "       xxx\xcc\x81"}, {1, ""}},
         {0, 9}},
        {"CHT under margins", 10, 5, "\x1b[?69h\x1b[2;7s\x1b[I", {}, {0, 6}},
        {"a wide character right of the margins at the edge",
         10,
         5,
         "\x1b[?69h\x1b[3;4s\x1b[12`\xe6\x96\x87",
         {{0, ""}, {1, "  \xe6\x96\x87"}},
         {1, 3}},
    };
    // The same runner as in the first test; the order of the table does not matter, since each
    // case builds its own view.
    for (const Case& c : cases)
        expectAsInXterm(c);
}
