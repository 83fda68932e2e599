// What a resize of a real view keeps. No reflow: a narrower screen cuts lines as xterm does, but a line
// that still shows what it showed then gets the cut text back when the screen widens, on the screen and
// in the scroll-back; a line written over, wrapped on or erased to its end does not.
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalView.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrum;
using kestrum::terminaltest::resizeToGrid;
using kestrum::terminaltest::waitUntil;

namespace {

// The scroll-back, then the screen down to its last row that is not empty.
std::vector<std::string> shownLines(const TerminalEmulator& terminal) {
    std::vector<std::string> lines;
    const TerminalGrid& grid = terminal.grid();
    for (int index = 0; index < grid.scrollbackCount(); ++index)
        lines.push_back(terminal.lineText(grid.scrollbackLine(index)).toStdString());
    for (int row = 0; row < terminal.rows(); ++row)
        lines.push_back(terminal.rowText(row).toStdString());
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// A resize to columns x rows, then bytes.
struct Step {
    int columns;
    int rows;
    QByteArray bytes = {};
};

struct Case {
    const char* name;
    QByteArray before; // at 40 x 6
    std::vector<Step> steps;
    std::vector<std::string> lines;
};

void expectShown(const Case& c) {
    for (const bool fastPath : {true, false}) {
        // One byte a read is how a shell echoes what is typed.
        for (const qsizetype read : {qsizetype(1), qsizetype(4096)}) {
            const std::string label = std::string(c.name) + " in reads of " + std::to_string(read) +
                                      (fastPath ? "" : " without the fast path");
            TerminalView view;
            view.show();
            resizeToGrid(view, 40, 6);
            view.terminal().setFastPath(fastPath);
            const auto feed = [&](const QByteArray& bytes) {
                for (qsizetype offset = 0; offset < bytes.size(); offset += read)
                    view.feed(QByteArrayView(bytes).sliced(offset, std::min(read, bytes.size() - offset)));
            };
            feed(c.before);
            for (const Step& step : c.steps) {
                resizeToGrid(view, step.columns, step.rows);
                ASSERT_EQ(view.terminal().columns(), step.columns) << label;
                ASSERT_EQ(view.terminal().rows(), step.rows) << label;
                EXPECT_EQ(view.terminal().brokenInvariant(), nullptr) << label;
                feed(step.bytes);
            }
            EXPECT_EQ(shownLines(view.terminal()), c.lines) << label;
            EXPECT_EQ(view.terminal().brokenInvariant(), nullptr) << label;
        }
    }
}

} // namespace

TEST(TerminalResizeTest, AWiderScreenShowsWhatANarrowerOneCutFromLinesLeftAsTheyWere) {
    const QByteArray command = "$ echo three four\r\nthree four\r\n$ ";
    const Case cases[] = {
        {"typed at a prompt", command, {{8, 6}, {40, 6}}, {"$ echo three four", "three four", "$"}},
        {"typed, then edited: a letter inserted, a typo rubbed out",
         "$ echo tree\b\b\b\x1b[1@h\x1b[C\x1b[C\x1b[C fxx\b\x1b[K\b\x1b[Kour\r\nthree four\r\n$ ",
         {{8, 6}, {40, 6}},
         {"$ echo three four", "three four", "$"}},
        {"narrower and wider in steps",
         command,
         {{30, 6}, {12, 6}, {5, 6}, {20, 6}, {40, 6}},
         {"$ echo three four", "three four", "$"}},
        {"wide characters, the edge through one",
         "$ \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\r\n$ ",
         {{5, 6}, {40, 6}},
         {"$ \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97", "$"}},
        {"a line that wrapped",
         "$ " + QByteArray(50, 'x') + "\r\n$ ",
         {{10, 6}, {40, 6}, {60, 6}},
         {"$ " + std::string(38, 'x'), std::string(12, 'x'), "$"}},
        {"into the scroll-back while narrow",
         command,
         {{8, 6, "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n$ "}, {40, 6}},
         {"$ echo three four", "three four", "$ a", "b", "c", "d", "e", "f", "$"}},
        {"into the scroll-back and back while narrow",
         command,
         {{8, 6}, {8, 2}, {8, 6}, {40, 6}},
         {"$ echo three four", "three four", "$"}},
        {"while the alternate screen shows",
         command + "\x1b[?1049hfull",
         {{8, 6}, {40, 6, "\x1b[?1049l"}},
         {"$ echo three four", "three four", "$"}},
        {"the alternate screen left while narrow",
         command + "\x1b[?1049hfull",
         {{8, 6, "\x1b[?1049l"}, {40, 6}},
         {"$ echo three four", "three four", "$"}},
    };
    for (const Case& c : cases)
        expectShown(c);
}

// A line a program changed while the screen was narrow stays as xterm shows it.
TEST(TerminalResizeTest, ALineChangedWhileNarrowGetsNothingBack) {
    const QByteArray command = "$ echo three four\r\nthree four\r\n$ ";
    // Nothing written before it: what stays on a narrow screen is empty cells.
    const QByteArray far = "\x1b[13Gfar\r\n";
    const Case cases[] = {
        {"written over",
         command,
         {{8, 6, "\x1b[1;1Hother\x1b[3;3H"}, {40, 6}},
         {"othero t", "three four", "$"}},
        {"the same text again, wrapped on",
         command,
         {{8, 6, "\x1b[1;1H$ echo three four\r\n"}, {40, 6}},
         {"$ echo t", "hree fou", "r"}},
        {"erased to its end where it showed nothing", far, {{8, 6, "\x1b[1;1H\x1b[K"}, {40, 6}}, {}},
        {"the screen erased", far, {{8, 6, "\x1b[2J"}, {40, 6}}, {}},
        {"scrolled out of a region, whose new row shows nothing either",
         "top\r\n" + far + "kept",
         {{8, 6, "\x1b[2;3r\x1b[3;1H\n\x1b[r"}, {40, 6}},
         {"top", "kept"}},
    };
    for (const Case& c : cases)
        expectShown(c);
}

// Keys typed one at a time into a real bash, whose window then narrows below its command lines and
// widens again: bash redraws the line it edits, the lines before stay whole.
TEST(TerminalResizeTest, TypedCommandsOfABashSurviveANarrowerWindow) {
    TerminalView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    resizeToGrid(view, 60, 8);
    QStringList environment = TerminalView::defaultEnvironment();
    environment << QStringLiteral("PS1=kestrum-test$ ") << QStringLiteral("INPUTRC=/dev/null")
                << QStringLiteral("HISTFILE=/dev/null");
    ASSERT_TRUE(view.startProcess(
        QStringLiteral("/bin/bash"),
        {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")}, environment));
    const auto row = [&](int index) { return view.lockedTerminal()->rowText(index).toStdString(); };
    ASSERT_TRUE(waitUntil([&] { return row(0) == "kestrum-test$"; })) << row(0);
    const std::string command = "echo three four";
    for (size_t typed = 1; typed <= command.size(); ++typed) {
        view.send(QByteArray(1, command[typed - 1]));
        // Blanks at the end of a row do not show in its text.
        const std::string echoed = "kestrum-test$ " + command.substr(0, typed);
        ASSERT_TRUE(waitUntil([&] { return row(0) == echoed.substr(0, echoed.find_last_not_of(' ') + 1); }))
            << row(0);
    }
    view.send("\r");
    ASSERT_TRUE(waitUntil([&] { return row(2) == "kestrum-test$"; })) << row(2);
    const std::vector<std::string> whole{"kestrum-test$ echo three four", "three four", "kestrum-test$"};

    resizeToGrid(view, 10, 8);
    // As in xterm: bash redraws its prompt over two rows.
    ASSERT_TRUE(waitUntil([&] { return row(3) == "st$"; })) << row(3);
    EXPECT_EQ(row(0), "kestrum-te");
    resizeToGrid(view, 60, 8);
    EXPECT_TRUE(waitUntil([&] { return shownLines(*view.lockedTerminal()) == whole; }))
        << row(0) << " / " << row(1) << " / " << row(2) << " / " << row(3);
    view.terminate();
}

// The screen's link ids go back into use once every one is taken: a link cut off keeps its own.
TEST(TerminalResizeTest, ALinkCutOffKeepsItsTarget) {
    TerminalView view;
    view.show();
    resizeToGrid(view, 40, 6);
    view.feed("$ open \x1b]8;;https://example.com/kept\x1b\\kept\x1b]8;;\x1b\\\r\n");
    resizeToGrid(view, 4, 6);
    // More links than there are ids, each scrolled away below the first row.
    QByteArray others = "\x1b[2;6r\x1b[6;1H";
    for (uint32_t index = 0; index < TerminalCell::LinkLimit + 10; ++index)
        others += "\x1b]8;;https://example.com/" + QByteArray::number(index) + "\x1b\\x\x1b]8;;\x1b\\\r\n";
    others += "\x1b[r";
    view.feed(others);
    resizeToGrid(view, 40, 6);
    const TerminalEmulator& terminal = view.terminal();
    ASSERT_EQ(terminal.rowText(0).toStdString(), "$ open kept");
    EXPECT_EQ(terminal.linkTarget(terminal.grid().cell(0, 7).link()).toStdString(),
              "https://example.com/kept");
}
