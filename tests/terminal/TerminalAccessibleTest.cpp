#include "terminal/TerminalView.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

using namespace kestrum;
using kestrum::terminaltest::resizeToGrid;

namespace {

struct ShownTerminal {
    TerminalView view;

    ShownTerminal() {
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        resizeToGrid(view, 20, 4);
    }

    QAccessibleInterface& accessible() { return *QAccessible::queryAccessibleInterface(&view); }
    QAccessibleTextInterface& text() { return *accessible().textInterface(); }
    QString line(int offset) {
        int start = 0;
        int end = 0;
        return text().textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
    }
};

} // namespace

// Assistive technology reads the screen in sight as a terminal's text, one line per row in order,
// the cursor as the caret (blanks before it count), under the name its owner gives.
TEST(TerminalAccessible, TheScreenInSightIsTheTextWithTheCursorAsTheCaret) {
    ShownTerminal terminal;
    terminal.view.setAccessibleName(QStringLiteral("Terminal: build"));
    // Wide characters take two cells and are one character of text.
    terminal.view.feed("one\r\n\xe6\xbc\xa2\xe5\xad\x97 two\r\n$ ");
    ASSERT_EQ(terminal.accessible().role(), QAccessible::Terminal);
    EXPECT_EQ(terminal.accessible().text(QAccessible::Name), u"Terminal: build");
    QAccessibleTextInterface& text = terminal.text();
    const QString expected = QStringLiteral("one\n\u6f22\u5b57 two\n$ \n");
    EXPECT_EQ(text.text(0, text.characterCount()), expected);
    EXPECT_EQ(text.cursorPosition(), expected.indexOf(u'$') + 2);
    EXPECT_EQ(terminal.line(5), QStringLiteral("\u6f22\u5b57 two\n"));

    int start = 0;
    int end = 0;
    EXPECT_EQ(text.textAtOffset(8, QAccessible::WordBoundary, &start, &end), QStringLiteral("two"));
    EXPECT_EQ(text.textBeforeOffset(5, QAccessible::LineBoundary, &start, &end), QStringLiteral("one\n"));
    EXPECT_EQ(text.textAfterOffset(0, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("\u6f22\u5b57 two\n"));

    // Each character has its cell's place on screen, and a point finds its character back.
    const QRect second = text.characterRect(1);
    EXPECT_EQ(second.size(), QSize(terminal.view.cellWidth(), terminal.view.cellHeight()));
    EXPECT_EQ(text.offsetAtPoint(second.center()), 1);

    // Output scrolled on: the screen's text follows at once.
    terminal.view.feed("\r\nfour\r\nfive");
    EXPECT_EQ(text.text(0, text.characterCount()), QStringLiteral("\u6f22\u5b57 two\n$\nfour\nfive"));
    EXPECT_EQ(text.cursorPosition(), text.characterCount());

    // Scrolled back, the older rows show, and no caret is in sight.
    terminal.view.scrollLines(1);
    EXPECT_TRUE(terminal.line(0).startsWith(u"one"));
    EXPECT_EQ(text.cursorPosition(), 0);
}
