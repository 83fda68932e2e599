/*
 * Checks how the terminal marks rows that run on past the last column, and how word, line and
 * range selections turn grid cells back into text. The first tests work on a TerminalEmulator
 * directly, through TerminalLines and TerminalSelection. The later ones drive a shown TerminalView
 * with the mouse, keys and context menu. Positions pair a line number counted from
 * TerminalLines::first() with a column, and since scroll-back lines keep their number, a selection
 * can follow text as it scrolls. The view tests check that a selection goes when its cells change
 * or leave the scroll-back, and that copy and paste reach the clipboard and the child.
 */
#include "terminal/TerminalSelection.h"
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalView.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>

using namespace kestrum;
using kestrum::terminaltest::cellCenter;
using kestrum::terminaltest::clickTimes;
using kestrum::terminaltest::RawInputRecorder;
using kestrum::terminaltest::resizeToGrid;
using kestrum::terminaltest::waitUntil;

namespace {

// Builds one character per screen row, top to bottom, '1' where the grid marks the row as running
// on into the next; scroll-back lines are not included, so a 5-row emulator always gives five
// characters.
std::string wrapMarks(const TerminalEmulator& emulator) {
    std::string marks;
    for (int row = 0; row < emulator.rows(); ++row)
        marks += emulator.grid().line(row).isWrapped() ? '1' : '0';
    return marks;
}

// Builds a fresh TerminalLines over the emulator on each call, so the copied range reflects the
// grid as it stands at that moment.
std::string copied(const TerminalEmulator& emulator, TerminalRange range) {
    return TerminalLines(emulator).copyText(range).toStdString();
}

} // namespace

TEST(TerminalSelectionTest, RowsThatRunOnAreMarkedAsTheEngineWraps) {
    struct Case {
        std::vector<QByteArray> chunks;
        const char* marks;
    };
    // Each case feeds a new 5x10 emulator. Twelve characters overrun ten columns, so row 0 is
    // marked; a CR LF or a cursor move before the overrun leaves no mark, and a character written
    // into the last column alone does not wrap until another follows. Twenty-two characters wrap
    // twice, and erasing the row or the screen clears the mark again.
    const Case cases[] = {
        {{"0123456789AB"}, "10000"},
        {{"0123456789", "AB"}, "10000"},
        {{"0123456789\r\nAB"}, "00000"},
        {{"0123456789\x1b[2;1HAB"}, "00000"},
        {{"\x1b[1;10HX\x1b[2;1HY"}, "00000"},
        {{"012345678\xe4\xb8\xad"}, "10000"}, // the wide character does not fit the last column
        {{"0123456789ABCDEFGHIJKL"}, "11000"},
        {{"\x1b[5;1H0123456789AB"}, "00010"}, // wrapped at the bottom: the screen scrolled first
        {{"0123456789AB", "\x1b[1;1H\x1b[K"}, "00000"},
        {{"0123456789AB", "\x1b[1;1H\x1b[2J"}, "00000"},
    };
    for (const Case& c : cases) {
        TerminalEmulator emulator(5, 10);
        for (const QByteArray& chunk : c.chunks)
            emulator.feed(chunk);
        EXPECT_EQ(wrapMarks(emulator), c.marks) << c.chunks.front().toStdString();
    }

    // The mark goes along into the scroll-back.
    TerminalEmulator emulator(3, 10);
    // The overrun line takes two rows, and "next" plus three more line ends push three rows out of
    // the 3-row screen; scroll-back line first() is the wrapped half and first() + 1 its tail.
    emulator.feed("0123456789AB\r\nnext\r\n\r\n\r\n");
    ASSERT_EQ(emulator.grid().scrollbackCount(), 3);
    const TerminalLines lines(emulator);
    EXPECT_TRUE(lines.isWrapped(lines.first()));
    EXPECT_FALSE(lines.isWrapped(lines.first() + 1));
    // lineAt on the tail row still copies from the start of the wrapped half, so it takes the
    // whole logical line, not just the clicked row.
    EXPECT_EQ(copied(emulator, TerminalSelection::lineAt(lines, {lines.first() + 1, 0})), "0123456789AB");
}

TEST(TerminalSelectionTest, WordsAndLinesCopyTheirText) {
    TerminalEmulator emulator(4, 30);
    emulator.feed("cd ~/src/kestrum && make -j3\r\n"
                  "foo.cpp:12: error:   (x)\r\n"
                  "abc defghijklmnopqrstuvwxyz0123456789 tail");
    const TerminalLines lines(emulator);
    // Positions are absolute, so each case adds its screen row to first(); nothing has scrolled
    // yet, so first() is screen row 0.
    const qint64 top = lines.first();
    struct Case {
        int row, column;
        const char* word;
    };
    // The third line is 42 characters in 30 columns: row 2 ends with "012" and row 3 starts with
    // "3456789 tail", so (2, 8) and (3, 2) select the same word. Dots, colons, slashes, tildes,
    // ampersands and dashes stay inside a word, while brackets split one: "(" and "x" come out
    // apart.
    const Case cases[] = {
        {0, 0, "cd"},
        {0, 5, "~/src/kestrum"},
        {0, 17, "&&"},
        {0, 26, "-j3"},
        {1, 3, "foo.cpp:12:"},
        {1, 13, "error:"},
        {1, 19, ""}, // a run of blanks copies as nothing
        {1, 21, "("},
        {1, 22, "x"},
        {2, 8, "defghijklmnopqrstuvwxyz0123456789"}, // runs on over the wrap
        {3, 2, "defghijklmnopqrstuvwxyz0123456789"},
        {3, 10, "tail"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(copied(emulator, TerminalSelection::wordAt(lines, {top + c.row, c.column})), c.word)
            << c.row << ":" << c.column;

    EXPECT_EQ(copied(emulator, TerminalSelection::lineAt(lines, {top + 3, 0})),
              "abc defghijklmnopqrstuvwxyz0123456789 tail");
    // Column 29 lies past the end of the text, yet the whole line is still taken.
    EXPECT_EQ(copied(emulator, TerminalSelection::lineAt(lines, {top + 1, 29})), "foo.cpp:12: error:   (x)");
    // Across lines: blanks before each break dropped, wrapped rows joined.
    EXPECT_EQ(copied(emulator, {{top, 20}, {top + 3, 12}}),
              "make -j3\nfoo.cpp:12: error:   (x)\nabc defghijklmnopqrstuvwxyz0123456789 tail");
    // The range ends at column 0 of row 2 and yields only the line break, so the end position's
    // own cell contributes nothing.
    EXPECT_EQ(copied(emulator, {{top + 1, 11}, {top + 2, 0}}), " error:   (x)\n");

    TerminalSelection selection;
    // In Word units the anchor is the whole word "error:"; extending backwards into
    // "~/src/kestrum" moves the other end to that word's start while the anchor word stays fully
    // selected.
    selection.start(lines, {top + 1, 13}, TerminalSelection::Unit::Word);
    selection.extend(lines, {top, 5});
    EXPECT_EQ(selection.text(lines).toStdString(), "~/src/kestrum && make -j3\nfoo.cpp:12: error:");
    // selectAll spans every line, joining the last line's two wrapped rows without a break between
    // them.
    selection.selectAll(lines);
    EXPECT_EQ(
        selection.text(lines).toStdString(),
        "cd ~/src/kestrum && make -j3\nfoo.cpp:12: error:   (x)\nabc defghijklmnopqrstuvwxyz0123456789 tail");
}

namespace {

// Shows a TerminalView, waits until it is exposed and sizes it to a 30x6 grid by default, so the
// pixel points from cell and leftEdge fall on known cells.
struct SelectionView {
    TerminalView view;
    explicit SelectionView(int columns = 30, int rows = 6) {
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        resizeToGrid(view, columns, rows);
    }
    QWidget* surface() { return view.viewport(); }
    QPoint cell(int column, int row) const { return cellCenter(view, column, row); }
    // A point one pixel inside the cell's left edge, at half height. A drag between such points
    // runs along cell boundaries: from (6, 0) to (6, 1) it takes column 6 of row 0 but not column
    // 6 of row 1.
    QPoint leftEdge(int column, int row) const {
        return {column * view.cellWidth() + 1, row * view.cellHeight() + view.cellHeight() / 2};
    }
    std::string selected() const { return view.selectedText().toStdString(); }
    // Press, one move and release, the press and release carrying the same modifiers.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mousePress(surface(), Qt::LeftButton, modifiers, from);
        QTest::mouseMove(surface(), to);
        QTest::mouseRelease(surface(), Qt::LeftButton, modifiers, to);
    }
};

} // namespace

TEST(TerminalSelectionTest, ClicksAndDragsSelectAndFollowScrolledText) {
    SelectionView shown;
    TerminalView& view = shown.view;
    view.feed("first line here\r\nsecond: some/path.txt  \r\n"
              "a wrapped line that goes past thirty columns");
    // Two clicks select the word under column 12 of row 1, three the whole logical line including
    // its wrapped second row.
    clickTimes(shown.surface(), shown.cell(12, 1), 2);
    EXPECT_EQ(shown.selected(), "some/path.txt");
    clickTimes(shown.surface(), shown.cell(3, 3), 3);
    EXPECT_EQ(shown.selected(), "a wrapped line that goes past thirty columns");
    clickTimes(shown.surface(), shown.cell(3, 0), 1);
    EXPECT_FALSE(view.hasSelection()) << "a click clears the selection";

    shown.drag(shown.leftEdge(6, 0), shown.leftEdge(6, 1));
    EXPECT_EQ(shown.selected(), "line here\nsecond");
    // Shift-click moves the free end; the anchor stays.
    clickTimes(shown.surface(), shown.leftEdge(4, 0), 1, Qt::ShiftModifier);
    // The anchor sits at the boundary before column 6, so the free end at column 4 selects columns
    // 4 and 5: "t" and a blank that is dropped.
    EXPECT_EQ(shown.selected(), "t");
    clickTimes(shown.surface(), shown.leftEdge(8, 1), 1, Qt::ShiftModifier);
    // The free end at column 8 of row 1 takes columns 0 to 7 there; the trailing blank at column 7
    // is dropped from the text.
    EXPECT_EQ(shown.selected(), "line here\nsecond:");

    // The highlight is drawn under the selected cells only.
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        view.paintContents(painter, image.rect());
    }
    const QRgb background = view.backgroundColor().rgb();
    // Both probes sit near the cell's bottom edge: column 7 is inside the selection, though its
    // blank was left out of the text, and column 9 is outside it.
    EXPECT_NE(image.pixel(shown.leftEdge(7, 1) + QPoint(0, view.cellHeight() / 2 - 1)), background);
    EXPECT_EQ(image.pixel(shown.leftEdge(9, 1) + QPoint(1, view.cellHeight() / 2 - 1)), background);

    // Output scrolls the text away; the selection stays on it, then goes when it leaves the scroll-back.
    const TerminalRange before = view.selection().range();
    // Seven line ends push the selected rows into the scroll-back of the 6-row screen; since the
    // range is in absolute lines, it compares equal afterwards.
    view.feed("\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    EXPECT_EQ(view.selection().range(), before);
    EXPECT_EQ(shown.selected(), "line here\nsecond:");
    // With room for only two scroll-back lines, the next line end discards the rows that held the
    // selection.
    view.lockedTerminal()->grid().setScrollbackLimit(2);
    view.feed("7\r\n");
    EXPECT_FALSE(view.hasSelection());
}

// As in xterm, a selection goes when the text under it is written over or cleared; output elsewhere,
// on the same row beside it, or scrolling it up leaves it.
TEST(TerminalSelectionTest, SelectionGoesWhenItsCellsChange) {
    SelectionView shown;
    TerminalView& view = shown.view;
    struct Case {
        const char* name;
        const char* output;
        bool kept;
    };
    // In the kept cases no output lands on columns 8 to 20 of row 1: the erase starts at column 24
    // (1-based), index 23, and the scroll only moves the rows up.
    const Case cases[] = {
        {"a row below", "\x1b[4;1Hmore output", true},
        {"beside it on its row", "\x1b[2;25Hzz\x1b[2;24H\x1b[K", true},
        {"scrolled up", "\x1b[6;1H\r\n\r\n", true},
        {"a cell written over", "\x1b[2;12HX", false},
        {"the same character in another colour", "\x1b[2;12H\x1b[31mm\x1b[m", false},
        {"its row erased", "\x1b[2;1H\x1b[2K", false},
        {"the screen cleared", "\x1b[H\x1b[2J", false},
        {"a line inserted above", "\x1b[1;1H\x1b[L", false},
        {"the alternate screen", "\x1b[?1049h", false},
    };
    for (const Case& c : cases) {
        // Each round leaves the alternate screen, homes the cursor, clears, rewrites both lines
        // and selects "some/path.txt" (columns 8 to 20 of row 1), so every case starts from the
        // same state whatever the one before did.
        view.feed("\x1b[?1049l\x1b[H\x1b[2Jfirst line here\r\nsecond: some/path.txt\r\n");
        clickTimes(shown.surface(), shown.cell(12, 1), 2);
        ASSERT_EQ(shown.selected(), "some/path.txt") << c.name;
        view.feed(c.output);
        EXPECT_EQ(view.hasSelection(), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(shown.selected(), "some/path.txt") << c.name;
        }
    }
}

TEST(TerminalSelectionTest, KeysAndMenuCopyAndPaste) {
    SelectionView shown;
    TerminalView& view = shown.view;
    RawInputRecorder child(view);
    ASSERT_TRUE(child.started());
    QClipboard* clipboard = QGuiApplication::clipboard();
    view.feed("\x1b[2J\x1b[Hcopy me   \r\nand me");

    clickTimes(shown.surface(), shown.cell(1, 0), 3);
    // Clearing first means the text checked below can only have come from this copy.
    clipboard->clear();
    // Ctrl+Shift+C is expected to send no bytes at all; the trailing blanks of row 0 are dropped
    // from the copied text.
    EXPECT_EQ(child.bytesFor(
                  [&] { QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier); }, 0),
              "")
        << "copying sends nothing to the child";
    EXPECT_EQ(clipboard->text().toStdString(), "copy me");
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shown.selected(), "copy me\nand me");

    // Pastes are bracketed once the child asks for it.
    clipboard->setText(QStringLiteral("echo 1\necho 2"));
    // A plain paste turns the newline into a carriage return: 13 bytes.
    EXPECT_EQ(child.bytesFor(
                  [&] { QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier); }, 13),
              "echo 1\recho 2");
    view.feed("\x1b[?2004h");
    // Once mode 2004 is on, Shift+Insert pastes the same text between the 6-byte bracket markers:
    // 6 + 13 + 6 = 25 bytes.
    EXPECT_EQ(child.bytesFor([&] { QTest::keyClick(&view, Qt::Key_Insert, Qt::ShiftModifier); }, 25),
              "\x1b[200~echo 1\recho 2\x1b[201~");

    // The context menu: Copy with a selection, Paste, Select All.
    // The menu is open once the event returns.
    auto chooseFromMenu = [&](const QString& action) {
        // The event is sent synchronously. The action is then looked up on the open popup by
        // object name and must be enabled before it is triggered, and the menu is closed so the
        // next call opens a fresh one.
        QContextMenuEvent event(QContextMenuEvent::Mouse, shown.cell(2, 2),
                                shown.surface()->mapToGlobal(shown.cell(2, 2)));
        QApplication::sendEvent(shown.surface(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        auto* chosen = menu->findChild<QAction*>(action);
        ASSERT_NE(chosen, nullptr);
        ASSERT_TRUE(chosen->isEnabled());
        chosen->trigger();
        menu->close();
    };
    clickTimes(shown.surface(), shown.cell(1, 1), 2);
    chooseFromMenu(QStringLiteral("terminalCopyAction"));
    EXPECT_EQ(clipboard->text().toStdString(), "and");
    // Bracketed paste is still on from above: 6 + 3 + 6 = 15 bytes.
    EXPECT_EQ(child.bytesFor([&] { chooseFromMenu(QStringLiteral("terminalPasteAction")); }, 15),
              "\x1b[200~and\x1b[201~");
    chooseFromMenu(QStringLiteral("terminalSelectAllAction"));
    EXPECT_EQ(shown.selected(), "copy me\nand me");
}
