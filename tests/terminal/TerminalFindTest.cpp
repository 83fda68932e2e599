/*
 * Tests searching the terminal's text, from the plain search over scroll-back and wrapped lines up
 * to the view's find bar. The search tests feed an emulator directly and read matches as positions
 * counted from the oldest line. The view tests drive the bar with simulated key clicks and find
 * its controls by object name. They read the view's match list, current match, scroll offset and
 * painted pixels. A raw input recorder standing for the child program checks that keys typed into
 * the bar reach the program only after the bar closes, and the last test walks the bar's
 * accessibility tree.
 */
#include "terminal/TerminalFindBar.h"
#include "terminal/TerminalSearch.h"
#include "terminal/TerminalView.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include <functional>

using namespace kestrum;
using kestrum::terminaltest::printable;
using kestrum::terminaltest::RawInputRecorder;
using kestrum::terminaltest::resizeToGrid;

namespace {

// Matches as "line:start-end", lines counted from the oldest scroll-back line.
std::vector<std::string> described(const std::vector<TerminalRange>& matches, qint64 first) {
    // A match within one line prints as "2:6-11", and one that crosses a wrap adds the end line,
    // as "4:9-5:6". End columns are one past the last character, so "error" at column 0 gives 0-5.
    std::vector<std::string> result;
    for (const TerminalRange& match : matches)
        result.push_back(std::to_string(match.start.line - first) + ":" + std::to_string(match.start.column) +
                         "-" +
                         (match.end.line != match.start.line ? std::to_string(match.end.line - first) + ":"
                                                             : std::string()) +
                         std::to_string(match.end.column));
    return result;
}

} // namespace

TEST(TerminalFindTest, FindsEveryMatchInOrderAcrossScrollbackAndWraps) {
    // Four rows of twelve columns with room for 50 scroll-back lines: the early lines scroll off
    // the screen, and the 18-character line wraps over two lines, 4 and 5 in the results.
    TerminalEmulator emulator(4, 12, 50);
    emulator.feed("Error one\r\nok\r\nerror error\r\nfine\r\nan ERROR split err\r\n"
                  "last error");
    const TerminalLines lines(emulator);
    // Without scroll-back the first matches would lie on the screen, and the search would never
    // have to read past it.
    ASSERT_GT(emulator.grid().scrollbackCount(), 0);
    EXPECT_EQ(described(findInTerminal(lines, QStringLiteral("error"), Qt::CaseInsensitive), lines.first()),
              (std::vector<std::string>{"0:0-5", "2:0-5", "2:6-11", "4:3-8", "6:5-10"}));
    EXPECT_EQ(described(findInTerminal(lines, QStringLiteral("error"), Qt::CaseSensitive), lines.first()),
              (std::vector<std::string>{"2:0-5", "2:6-11", "6:5-10"}));
    // "split err" runs over the wrap after "an ERROR sp".
    EXPECT_EQ(described(findInTerminal(lines, QStringLiteral("split err"), Qt::CaseSensitive), lines.first()),
              (std::vector<std::string>{"4:9-5:6"}));
    // "fine" and "an" sit on lines split by a line break, not by a wrap, so a query spanning them
    // finds nothing; an empty query finds nothing either.
    EXPECT_TRUE(findInTerminal(lines, QStringLiteral("fine\nan"), Qt::CaseSensitive).empty());
    EXPECT_TRUE(findInTerminal(lines, QString(), Qt::CaseSensitive).empty());
}

TEST(TerminalFindTest, FindBarWalksMatchesAndScrollsToThem) {
    TerminalView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    resizeToGrid(view, 40, 5);
    // This makes 33 lines on a 5-row screen. The first needle lies deep in scroll-back and the
    // other three on the live screen, so the four case-insensitive matches are indices 0 to 3.
    QByteArray output = "needle at the top\r\n";
    for (int line = 0; line < 30; ++line)
        output += "filler " + QByteArray::number(line) + "\r\n";
    output += "Needle near the end\r\nneedle needle";
    view.feed(output);

    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    TerminalFindBar* bar = view.findBar();
    ASSERT_TRUE(bar->isVisible());
    auto* field = bar->findChild<QLineEdit*>(QStringLiteral("terminalFindField"));
    auto* matchCase = bar->findChild<QCheckBox*>(QStringLiteral("terminalFindMatchCase"));
    auto* status = bar->findChild<QLabel*>(QStringLiteral("terminalFindStatus"));
    ASSERT_TRUE(field && matchCase && status);
    EXPECT_TRUE(field->hasFocus());

    QTest::keyClicks(field, QStringLiteral("needle"));
    ASSERT_EQ(view.findMatches().size(), 4u);
    // The first match from the top of what is shown: the live screen.
    EXPECT_EQ(view.currentFindMatch(), 1);
    // The status counts from one, so index 1 shows as "2 of 4".
    EXPECT_EQ(status->text().toStdString(), "2 of 4");
    EXPECT_EQ(view.scrollOffset(), 0);

    // Return steps forward from 1 to 2, then to 3, then round to 0 in scroll-back.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(view.currentFindMatch(), 2);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(view.currentFindMatch(), 0) << "next wraps around to the oldest";
    EXPECT_GT(view.scrollOffset(), 0) << "scrolled back to the match";
    // The line shown in the top row is the screen's first line moved back by the scroll offset;
    // the match must fall within the five rows from there.
    const qint64 top = TerminalLines(*view.lockedTerminal()).lineOfRow(0) - view.scrollOffset();
    const qint64 line = view.findMatches()[0].start.line;
    EXPECT_TRUE(line >= top && line < top + 5);

    // The current match is drawn in its own colour.
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        view.paintContents(painter, image.rect());
    }
    const int row = int(line - top);
    // Samples half a cell in and one pixel below the top of the match's row, where the match
    // colour rather than the background should show.
    EXPECT_NE(image.pixel(view.cellWidth() / 2, row * view.cellHeight() + 1), view.backgroundColor().rgb());

    // Shift+Return steps back from 0 to the last match, 3, which sits on the live screen, so the
    // view scrolls back to the bottom.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view.currentFindMatch(), 3);
    EXPECT_EQ(view.scrollOffset(), 0);

    matchCase->setChecked(true);
    // With match case on, "Needle near the end" no longer matches.
    EXPECT_EQ(view.findMatches().size(), 3u);
    // keyClicks appends, so the query becomes "needlexyz".
    QTest::keyClicks(field, QStringLiteral("xyz"));
    EXPECT_TRUE(view.findMatches().empty());
    EXPECT_EQ(status->text().toStdString(), "No matches");
    // New output is searched again once it settles.
    view.feed("\r\nneedlexyz");
    EXPECT_TRUE(kestrum::terminaltest::waitUntil([&] { return view.findMatches().size() == 1; }, 2000));
    EXPECT_EQ(status->text().toStdString(), "1 of 1");

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(view.findMatches().empty());
    EXPECT_TRUE(view.hasFocus());
}

TEST(TerminalFindTest, OutputWhileTheViewWasHiddenIsSearchedWhenItShowsAgain) {
    // Another session's tab in front hides the view; its open find bar must not keep stale matches.
    TerminalView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    resizeToGrid(view, 40, 5);
    view.feed("needle\r\n");
    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    auto* field = view.findBar()->findChild<QLineEdit*>(QStringLiteral("terminalFindField"));
    auto* status = view.findBar()->findChild<QLabel*>(QStringLiteral("terminalFindStatus"));
    ASSERT_TRUE(field && status);
    QTest::keyClicks(field, QStringLiteral("needle"));
    ASSERT_EQ(view.findMatches().size(), 1u);

    // This output arrives while the view is hidden; once it shows again, the matches must be
    // brought up to date rather than kept at one.
    view.hide();
    view.feed("needle again\r\n");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(kestrum::terminaltest::waitUntil([&] { return view.findMatches().size() == 2; }, 2000));
    // The current match is the first of the two.
    EXPECT_EQ(status->text().toStdString(), "1 of 2");
}

TEST(TerminalFindTest, FindBarKeepsEveryKeyTypedIntoItFromTheProgram) {
    TerminalView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    resizeToGrid(view, 40, 5);
    RawInputRecorder child(view); // shows "ready"
    ASSERT_TRUE(child.started());
    // Gives "ready" a second occurrence, so the query "ready" set below finds two matches and
    // previous and next can act.
    view.feed("\r\nready again");
    // As the keyboard types: to whatever has the focus.
    auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    auto focused = [] { return QApplication::focusWidget(); };

    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    TerminalFindBar* bar = view.findBar();
    auto* field = bar->findChild<QLineEdit*>(QStringLiteral("terminalFindField"));
    auto* matchCase = bar->findChild<QCheckBox*>(QStringLiteral("terminalFindMatchCase"));
    auto* previous = bar->findChild<QToolButton*>(QStringLiteral("terminalFindPrevious"));
    auto* next = bar->findChild<QToolButton*>(QStringLiteral("terminalFindNext"));
    auto* close = bar->findChild<QToolButton*>(QStringLiteral("terminalFindClose"));
    ASSERT_TRUE(field && matchCase && previous && next && close);
    ASSERT_EQ(focused(), field);

    // Everything inside this callback is checked at the end to have sent the program no bytes at
    // all.
    const QByteArray received = child.bytesFor(
        [&] {
            // Tab goes round the bar, Shift+Tab back; buttons that cannot act are passed over.
            QTest::keyClicks(field, QStringLiteral("zzz"));
            press(Qt::Key_Tab);
            EXPECT_EQ(focused(), matchCase);
            press(Qt::Key_Tab);
            EXPECT_EQ(focused(), close) << "no matches: previous and next are skipped";
            press(Qt::Key_Tab);
            EXPECT_EQ(focused(), field);
            // setText replaces "zzz", where keyClicks would append to it.
            field->setText(QStringLiteral("ready"));
            ASSERT_EQ(view.findMatches().size(), 2u);
            std::vector<QWidget*> forward;
            for (int step = 0; step < 5; ++step) {
                press(Qt::Key_Tab);
                forward.push_back(focused());
            }
            EXPECT_EQ(forward, (std::vector<QWidget*>{matchCase, previous, next, close, field}));
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(focused(), close);
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(focused(), next);

            // Return presses the focused button; keys no control takes stop at the bar.
            const int current = view.currentFindMatch();
            // The focus is on next, so Return moves the current match.
            press(Qt::Key_Return);
            EXPECT_NE(view.currentFindMatch(), current);
            // Keys the bar has no use for, pressed from each kind of control; none may pass
            // through to the program.
            for (QWidget* control : std::vector<QWidget*>{field, matchCase, next}) {
                control->setFocus();
                for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_F5, Qt::Key_Insert})
                    press(key);
                press(Qt::Key_Tab, Qt::ControlModifier);
                press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
            }

            // Alt+M turns match case on and off, from the field too, without typing an "m".
            field->setFocus();
            press(Qt::Key_M, Qt::AltModifier);
            EXPECT_TRUE(matchCase->isChecked());
            press(Qt::Key_M, Qt::AltModifier);
            EXPECT_FALSE(matchCase->isChecked());
            EXPECT_EQ(field->text().toStdString(), "ready");
        },
        0);
    // printable spells bytes out as escapes, so an empty string means no byte reached the program.
    EXPECT_EQ(printable(received), "");

    // Escape, from any control, closes the bar and gives the keys back to the program.
    matchCase->setFocus();
    press(Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(focused(), &view);
    // With the bar closed, Tab goes to the program again, as a single 0x09 byte.
    EXPECT_EQ(printable(child.bytesFor([&] { press(Qt::Key_Tab); }, 1)), "\\x09");
}

TEST(TerminalFindTest, FindBarIsAToolBarWithEveryControlNamed) {
    TerminalView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.showFindBar();
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(view.findBar());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role(), QAccessible::ToolBar);
    EXPECT_EQ(bar->text(QAccessible::Name).toStdString(), "Find");

    // Every control below the bar, the line edit's own clear button included.
    std::vector<std::pair<QAccessible::Role, std::string>> controls;
    // The walk is depth-first, parent before children, so controls come out in child order with
    // nested ones, such as the line edit's clear button, right after their parent. Static text is
    // skipped.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QAccessibleInterface* child = parent->child(i);
            if (child->role() != QAccessible::StaticText)
                controls.emplace_back(child->role(), child->text(QAccessible::Name).toStdString());
            walk(child);
        }
    };
    walk(bar);
    EXPECT_EQ(controls, (std::vector<std::pair<QAccessible::Role, std::string>>{
                            {QAccessible::EditableText, "Find"},
                            {QAccessible::Button, "Clear"},
                            {QAccessible::CheckBox, "Match case"},
                            {QAccessible::Button, "Previous"},
                            {QAccessible::Button, "Next"},
                            {QAccessible::Button, "Close"}}));
}
