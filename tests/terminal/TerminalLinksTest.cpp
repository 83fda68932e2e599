/*
 * Tests link handling in the terminal: plain addresses found in text, OSC 8 marked links kept
 * through split input, link ids reused and targets kept in the scroll-back, clicks that open links
 * according to the highlight mode, and the hover underline and cursor. One helper captures every
 * URL the view asks the desktop to open, and another shows a grid-sized view and reads the link
 * target under a given cell. Each test feeds output into the view or emulator, synthesizes mouse
 * events, then queries linkAt, the emulator's cells or the recorded URLs.
 */
#include "terminal/TerminalLinks.h"
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalView.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QImage>
#include <QPainter>
#include <QUrl>

using namespace kestrum;
using kestrum::terminaltest::cellCenter;
using kestrum::terminaltest::clickTimes;
using kestrum::terminaltest::moveMouse;
using kestrum::terminaltest::resizeToGrid;

namespace {

// Registers itself as the QDesktopServices handler for these four schemes and unregisters them on
// destruction, so opened links are appended to urls instead of reaching a real handler; it must
// outlive the clicks it records.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QStringList urls;
    OpenedUrls() {
        for (const char* scheme : {"https", "http", "file", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedUrls() override {
        for (const char* scheme : {"https", "http", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
public Q_SLOTS:
    // Qt invokes this slot by the name "open" given to setUrlHandler, so the name and its QUrl
    // parameter must stay in step with that string.
    void open(const QUrl& url) { urls.append(url.toString()); }
};

std::vector<std::string> addresses(const QString& text) {
    std::vector<std::string> found;
    for (const auto& [start, end] : TerminalLinks::findAddresses(text))
        found.push_back(text.mid(start, end - start).toStdString());
    return found;
}

struct LinkView {
    TerminalView view;
    // The view is shown and exposed before the resize so cell geometry is real before any test
    // feeds text or computes cell centres.
    explicit LinkView(int columns = 24, int rows = 5) {
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        resizeToGrid(view, columns, rows);
    }
    QPoint cell(int column, int row) const { return cellCenter(view, column, row); }
    // An empty string stands for no link at that cell.
    std::string linkAt(int column, int row) const {
        const std::optional<TerminalLink> link = view.linkAt(cell(column, row));
        return link ? link->target.toStdString() : "";
    }
};

} // namespace

TEST(TerminalLinksTest, AddressesAreFoundInText) {
    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    // The cases cover trailing punctuation being dropped, balanced parentheses kept, schemes
    // matched in any case, addresses ending at a space, quotes and angle brackets around them,
    // box-drawing characters on both sides, and schemes glued to a word or with nothing after
    // them.
    const Case cases[] = {
        {"see https://example.com/a?b=1&c=2#top.", {"https://example.com/a?b=1&c=2#top"}},
        {"(docs at http://x.org/wiki/A_(b)), then", {"http://x.org/wiki/A_(b)"}},
        {"mail mailto:me@example.org, ftp://host/f and FILE:///tmp/a b",
         {"mailto:me@example.org", "ftp://host/f", "FILE:///tmp/a"}},
        {"'https://quoted.example' <http://angle.example>",
         {"https://quoted.example", "http://angle.example"}},
        {"\xe2\x94\x82https://boxed.example/x\xe2\x94\x82", {"https://boxed.example/x"}},
        {"ssh://git@host:22/repo.git git://h/r", {"ssh://git@host:22/repo.git", "git://h/r"}},
        {"nohttps://glued.example https:// mailto: example.com", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addresses(QString::fromUtf8(c.text)), c.found) << c.text;
}

TEST(TerminalLinksTest, AnAddressOverAWrapIsOneLink) {
    LinkView shown;
    // With 24 columns, "go " fills columns 0-2 and the 36-character address fills columns 3-23 of
    // row 0 and columns 0-14 of row 1, so "ok" sits at columns 16-17 and "\r\n" puts the short
    // address on row 2.
    shown.view.feed("go https://example.com/a/very/long/path ok\r\nhttps://short.example");
    const std::string whole = "https://example.com/a/very/long/path";
    EXPECT_EQ(shown.linkAt(3, 0), whole);
    EXPECT_EQ(shown.linkAt(23, 0), whole);
    EXPECT_EQ(shown.linkAt(5, 1), whole);
    EXPECT_EQ(shown.linkAt(16, 1), "") << "the word after it";
    EXPECT_EQ(shown.linkAt(1, 0), "");
    EXPECT_EQ(shown.linkAt(2, 2), "https://short.example");
    // Explicit reporting leaves only links the program marked itself.
    shown.view.setLinkReporting(TerminalView::LinkReporting::Explicit);
    EXPECT_EQ(shown.linkAt(3, 0), "") << "found addresses only when implicit links are on";
}

TEST(TerminalLinksTest, MarkedLinksSurviveEverySplitAndIdsAreReused) {
    // Lays out "a " in columns 0-1, the marked "link" in columns 2-5 and " b" in columns 6-7, so
    // column 3 carries the link and column 7 does not.
    const QByteArray input = "a \x1b]8;id=x;https://marked.example/p\x1b\\link\x1b]8;;\x1b\\ b";
    // Every split point, including 0 and the full size where one feed is empty, checks that escape
    // parsing survives a break anywhere in the sequence.
    for (qsizetype split = 0; split <= input.size(); ++split) {
        TerminalEmulator emulator(3, 20);
        emulator.feed(input.left(split));
        emulator.feed(input.mid(split));
        ASSERT_EQ(emulator.rowText(0).toStdString(), "a link b") << split;
        const TerminalCell& marked = emulator.grid().cell(0, 3);
        EXPECT_EQ(emulator.linkTarget(marked.link()).toStdString(), "https://marked.example/p") << split;
        EXPECT_EQ(emulator.grid().cell(0, 7).link(), 0u) << split;
        EXPECT_TRUE(marked.foreground.isDefault() && marked.background.isDefault()) << split;
    }

    // Thousands of links through a screen without scroll-back: ids no cell carries any more are reused,
    // and cells still on screen keep their targets.
    TerminalEmulator emulator(3, 20, 0);
    emulator.feed("\x1b]8;;https://kept.example\x1b\\kept\x1b]8;;\x1b\\");
    // Each round homes to row 2, writes a new link over the previous one and erases the rest of
    // the line, so earlier ids stop being carried by any cell.
    for (int index = 0; index < 5000; ++index)
        emulator.feed(QByteArray("\x1b[2;1H\x1b]8;;https://x.example/" + QByteArray::number(index) +
                                 "\x1b\\" + QByteArray::number(index) + "\x1b]8;;\x1b\\\x1b[K"));
    EXPECT_EQ(emulator.linkTarget(emulator.grid().cell(0, 0).link()).toStdString(), "https://kept.example");
    EXPECT_EQ(emulator.linkTarget(emulator.grid().cell(1, 0).link()).toStdString(), "https://x.example/4999");
    // Colours stay what the program set, whatever link the cell carries.
    emulator.feed("\x1b[3;1H\x1b[31;44m\x1b]8;;https://c.example\x1b\\c\x1b]8;;\x1b\\");
    EXPECT_EQ(emulator.grid().cell(2, 0).foreground.kind(), TerminalColor::Indexed);
    EXPECT_EQ(emulator.grid().cell(2, 0).foreground.index(), 1);
    EXPECT_EQ(emulator.grid().cell(2, 0).background.index(), 4);
}

// Every line its own target, far more than cells have room for ids: links stay links on the screen, in
// the scroll-back, and on lines a taller window brings back; targets go with the lines that held them.
TEST(TerminalLinksTest, ManyDistinctTargetsStayLinks) {
    LinkView shown(24, 5);
    TerminalView& view = shown.view;
    // Each line is "nN" as a link, then " plain", so for N = 4999 the link fills columns 0-4 and
    // column 8 falls inside "plain".
    auto linked = [](int index) -> QByteArray {
        const QByteArray number = QByteArray::number(index);
        return "\x1b]8;;https://x.example/" + number + "\x1b\\n" + number + "\x1b]8;;\x1b\\ plain\r\n";
    };
    QByteArray output;
    for (int index = 0; index < 5000; ++index)
        output += linked(index);
    view.feed(output);
    EXPECT_EQ(shown.linkAt(1, 3), "https://x.example/4999");
    EXPECT_EQ(shown.linkAt(8, 3), "") << "the plain text after it";
    view.scrollLines(5000);
    EXPECT_EQ(shown.linkAt(1, 0), "https://x.example/0") << "the oldest line in the scroll-back";
    EXPECT_EQ(shown.linkAt(1, 4), "https://x.example/4");
    view.scrollToBottom();
    // A taller window brings lines back from the scroll-back onto the screen, links and all.
    resizeToGrid(view, 24, 9);
    ASSERT_EQ(view.lockedTerminal()->rows(), 9);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(shown.linkAt(1, row), "https://x.example/" + std::to_string(4992 + row)) << row;
    // The new line is written on row 8 and its "\r\n" scrolls it up to row 7, pushing 4999 to row
    // 6.
    view.feed(linked(5000));
    EXPECT_EQ(shown.linkAt(1, 7), "https://x.example/5000");
    EXPECT_EQ(shown.linkAt(1, 6), "https://x.example/4999");
    // Targets go with the last line that holds them: no more are kept than the scroll-back's lines and
    // the ids screen cells may carry.
    view.lockedTerminal()->grid().setScrollbackLimit(100);
    view.feed(output);
    EXPECT_EQ(shown.linkAt(1, 7), "https://x.example/4999");
    EXPECT_LE(view.lockedTerminal()->grid().links().targetCount(), size_t(100 + TerminalCell::LinkLimit));
}

TEST(TerminalLinksTest, ClicksOpenLinksAsTheHighlightModeSays) {
    OpenedUrls opened;
    LinkView shown(40, 4);
    TerminalView& view = shown.view;
    // "this text" spans columns 5-13 and the plain address starts at column 18, so column 25 lies
    // inside it and column 1 is in "open".
    view.feed("open \x1b]8;;https://marked.example/target\x1b\\this text\x1b]8;;\x1b\\ or "
              "https://plain.example/x");
    view.setLinkHighlight(TerminalView::LinkHighlight::HoverWithModifier);
    clickTimes(view.viewport(), shown.cell(6, 0), 1);
    EXPECT_TRUE(opened.urls.isEmpty()) << "a plain click needs Ctrl in this mode";
    clickTimes(view.viewport(), shown.cell(6, 0), 1, Qt::ControlModifier);
    clickTimes(view.viewport(), shown.cell(25, 0), 1, Qt::ControlModifier);
    // A Ctrl-click off any link opens nothing, so only two URLs are expected.
    clickTimes(view.viewport(), shown.cell(1, 0), 1, Qt::ControlModifier);
    EXPECT_EQ(opened.urls, QStringList({QStringLiteral("https://marked.example/target"),
                                        QStringLiteral("https://plain.example/x")}));

    opened.urls.clear();
    // In Hover mode a plain click opens the link.
    view.setLinkHighlight(TerminalView::LinkHighlight::Hover);
    clickTimes(view.viewport(), shown.cell(8, 0), 1);
    EXPECT_EQ(opened.urls, QStringList(QStringLiteral("https://marked.example/target")));
    // A drag that starts on a link selects instead.
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, shown.cell(6, 0));
    QTest::mouseMove(view.viewport(), shown.cell(12, 0));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, shown.cell(12, 0));
    EXPECT_EQ(opened.urls.size(), 1);
    EXPECT_TRUE(view.hasSelection());

    // With reporting off neither marked nor found links respond to clicks.
    view.setLinkReporting(TerminalView::LinkReporting::None);
    clickTimes(view.viewport(), shown.cell(8, 0), 1);
    EXPECT_EQ(opened.urls.size(), 1);
}

TEST(TerminalLinksTest, HoverUnderlinesTheLinkAndShowsAPointingHand) {
    LinkView shown(40, 3);
    TerminalView& view = shown.view;
    // The 22-character address fills columns 2-23, so column 4 and column 10 are on it and column
    // 30 is empty.
    view.feed("x \x1b[32mhttps://green.example/\x1b[0m y");
    // The underline is drawn in the link's own text colour, the green this palette gives SGR 32.
    const QRgb green = qRgb(0x00, 0xcd, 0x00);
    // Paints the view's contents into an image, then scans pixel rows of the bottom quarter of the
    // given column's cell on row 0.
    auto underlinedAt = [&](int column) {
        QImage image(view.viewport()->size(), QImage::Format_RGB32);
        {
            QPainter painter(&image);
            view.paintContents(painter, image.rect());
        }
        // Any pixel of the cell's lower quarter in the link colour across the whole cell width.
        for (int y = view.cellHeight() * 3 / 4; y < view.cellHeight(); ++y) {
            bool whole = true;
            for (int x = column * view.cellWidth(); x < (column + 1) * view.cellWidth(); ++x)
                whole = whole && image.pixel(x, y) == green;
            if (whole)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(underlinedAt(4));
    moveMouse(view.viewport(), shown.cell(10, 0));
    EXPECT_TRUE(underlinedAt(4));
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    moveMouse(view.viewport(), shown.cell(30, 0));
    EXPECT_FALSE(underlinedAt(4));
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::IBeamCursor);

    // In this mode links are underlined only while Ctrl is held, whatever cell the pointer is
    // over.
    view.setLinkHighlight(TerminalView::LinkHighlight::AlwaysWithModifier);
    EXPECT_FALSE(underlinedAt(4));
    moveMouse(view.viewport(), shown.cell(30, 0), Qt::NoButton, Qt::ControlModifier);
    EXPECT_TRUE(underlinedAt(4)) << "every link, wherever the pointer is, while Ctrl is held";
    view.setLinkHighlight(TerminalView::LinkHighlight::Always);
    moveMouse(view.viewport(), shown.cell(30, 0));
    EXPECT_TRUE(underlinedAt(4));
}

#include "TerminalLinksTest.moc"
