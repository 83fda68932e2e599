/*
 * Checks the overview's small building blocks one by one, offscreen and without a workspace: path
 * shortening, the copy button's clipboard write and its later return to the idle look, copyable
 * rows that show a short value but copy the whole one, a detail row's two-line value cut in the
 * middle, a figure that shrinks its font rather than lose characters, and captions that keep
 * markup as literal text. Each test builds its widgets directly, sizes and shows them, then reads
 * back shown text, tooltips, icon names, geometry or rendered pixels. The theme is installed once
 * for the suite, and each test's home override is dropped afterwards.
 */
#include "views/inspector/overview/CopyButton.h"
#include "views/inspector/overview/CopyableDetailRow.h"
#include "views/inspector/overview/CopyableInlineValue.h"
#include "views/inspector/overview/DetailRow.h"
#include "views/inspector/overview/Metric.h"
#include "views/inspector/overview/PathDisplay.h"
#include "views/inspector/overview/SectionHeader.h"
#include "views/kit/ClampedText.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/SymbolGlyph.h"

#include "support/ViewTestSupport.h"

#include "platform/AppPaths.h"
#include "platform/SymbolIcons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QTest>
#include <QTextDocument>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

class InspectorWidgetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }
    // Tests that set a home override rely on this to undo it, so a later test's expected shortened
    // paths are not computed against another test's home folder.
    void TearDown() override { AppPaths::clearOverrides(); }

    // Sizes a widget to the given width and the height it asks for at that width. Qt's default
    // heightForWidth is -1, so widgets without height-for-width fall back to the size hint's
    // height. Activating the layout at once places the children before the test reads their
    // geometry or shown text.
    static void fit(QWidget& widget, int width) {
        const int height = widget.heightForWidth(width);
        widget.resize(width, height > 0 ? height : widget.sizeHint().height());
        if (widget.layout())
            widget.layout()->activate();
    }

    // Tooltips can carry markup; loading one into a QTextDocument and taking its plain text lets
    // tests compare words only, so a tooltip of "<b>Copy</b>" compares equal to "Copy".
    static QString toolTipText(const QWidget& widget) {
        QTextDocument document;
        document.setHtml(widget.toolTip());
        return document.toPlainText();
    }
};

// Collects the resets a copy button starts, for the test to run when it likes.
struct ManualResets {
    // Filled in click order: the nth entry belongs to the nth click, and resets and delays stay
    // paired by index.
    QList<std::chrono::milliseconds> delays;
    QList<std::function<void()>> resets;
    // Hands the button a scheduler that records each delay and reset instead of starting a timer,
    // so the button stays in its copied state until the test runs a stored reset. The lambda
    // captures this, so the ManualResets must outlive the button's clicks.
    CopyButton::ResetScheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> reset) {
            delays.append(delay);
            resets.append(std::move(reset));
        };
    }
};

} // namespace

TEST_F(InspectorWidgetsTest, PathsShortenUnderTheHomeFolderAndInTheMiddle) {
    AppPaths::setHomeOverride(QStringLiteral("/Users/me"));
    // Each row gives an input, its home-abbreviated form and its compact form. Going by the rows,
    // the compact form keeps "~" or the first two folders plus the last, with "..." for what lies
    // between: "/opt/work/repos/app" keeps "/opt/work", drops "repos" and keeps "app", while
    // "/tmp/a/b" has nothing between and stays whole. "/Users/meadow" shows the home prefix must
    // end at a folder boundary, "//opt//work" that empty parts collapse, and "a/b/c/d" that a
    // relative path gains a leading slash.
    const struct {
        QString input, abbreviated, compact;
    } table[] = {
        {"/Users/me", "~", "~"},
        {"/Users/me/src/app", "~/src/app", "~/src/app"},
        {"/Users/me/src/team/app", "~/src/team/app", "~/.../app"},
        {"/Users/meadow/x/y", "/Users/meadow/x/y", "/Users/meadow/.../y"},
        {"/opt/work/repos/app", "/opt/work/repos/app", "/opt/work/.../app"},
        {"/tmp/a/b", "/tmp/a/b", "/tmp/a/b"},
        {"/", "/", "/"},
        {"//opt//work/x/y", "//opt//work/x/y", "/opt/work/.../y"},
        {"a/b/c/d", "a/b/c/d", "/a/b/.../d"},
    };
    for (const auto& row : table) {
        // The input is streamed into each failure so a broken table row names itself.
        EXPECT_EQ(abbreviatingHomeDirectory(row.input), row.abbreviated) << row.input.toStdString();
        EXPECT_EQ(compactPathDisplay(row.input), row.compact) << row.input.toStdString();
    }

    // A home of "/" (service accounts, containers) would make every path a home path.
    for (const QString& home : {QStringLiteral("/"), QStringLiteral("//")}) {
        AppPaths::setHomeOverride(home);
        EXPECT_EQ(abbreviatingHomeDirectory(QStringLiteral("/opt/data/x")), QStringLiteral("/opt/data/x"));
        EXPECT_EQ(abbreviatingHomeDirectory(QStringLiteral("/")), QStringLiteral("/"));
        // With such a home nothing is abbreviated, yet compact shortening still keeps the first
        // two folders and the last.
        EXPECT_EQ(compactPathDisplay(QStringLiteral("/opt/data/x/y")), QStringLiteral("/opt/data/.../y"));
    }
    AppPaths::setHomeOverride(QStringLiteral("/Users/me/"));
    EXPECT_EQ(abbreviatingHomeDirectory(QStringLiteral("/Users/me/src")), QStringLiteral("~/src"))
        << "a trailing slash on the home folder changes nothing";
}

TEST_F(InspectorWidgetsTest, CopyButtonCopiesEveryClickAndTheFirstResetEndsTheCheckMark) {
    ManualResets manual;
    CopyButton button;
    button.setResetScheduler(manual.scheduler());
    button.setValue(QStringLiteral("/srv/repos/kestrum"));
    // The copied state shows in three places at once, the flag, the plain tooltip "Copied" and the
    // checkmark icon, and all three must agree.
    const auto looksCopied = [&] {
        return button.didCopy() && toolTipText(button) == u"Copied" &&
               button.icon().name() == Symbol::checkmark;
    };
    // Before any click: a fixed 18 by 18 button with the tooltip "Copy" and the copy icon.
    EXPECT_EQ(button.size(), QSize(18, 18));
    EXPECT_EQ(toolTipText(button), QStringLiteral("Copy"));
    EXPECT_EQ(button.icon().name(), Symbol::copy);

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/srv/repos/kestrum"));
    EXPECT_TRUE(looksCopied());
    // Half a second later the user pastes elsewhere and clicks again: copied again, a second reset.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/srv/repos/kestrum"));
    // Each click schedules a reset of its own with the same one-second delay, and the second click
    // does not cancel the first.
    ASSERT_EQ(manual.resets.size(), 2) << "none cancelled";
    EXPECT_EQ(manual.delays,
              (QList<std::chrono::milliseconds>{CopyButton::resetDelay, CopyButton::resetDelay}));
    EXPECT_EQ(CopyButton::resetDelay, std::chrono::seconds(1));

    // Running the first reset ends the check mark even though a later click is still pending; the
    // second reset then finds the button already idle and leaves it idle.
    manual.resets[0]();
    EXPECT_FALSE(button.didCopy()) << "one second after the first click";
    EXPECT_EQ(toolTipText(button), QStringLiteral("Copy"));
    EXPECT_EQ(button.icon().name(), Symbol::copy);
    manual.resets[1]();
    EXPECT_FALSE(button.didCopy());

    // An empty value still replaces what the clipboard held and shows the check mark.
    CopyButton empty;
    ManualResets emptyResets;
    empty.setResetScheduler(emptyResets.scheduler());
    // No value was ever set, yet the click writes an empty string to the clipboard.
    QTest::mouseClick(&empty, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_TRUE(empty.didCopy());

    // Without a scheduler of its own the button resets on a timer; gone buttons are not touched.
    auto* timed = new CopyButton;
    QTest::mouseClick(timed, Qt::LeftButton);
    delete timed;
    QTest::qWait(0);
}

TEST_F(InspectorWidgetsTest, CopyableRowsShowShortPathsButCopyAndExplainTheWholeValue) {
    AppPaths::setHomeOverride(QStringLiteral("/home/me"));
    const QString path = QStringLiteral("/home/me/src/team/kestrum");
    // Path style abbreviates home and then compacts: "/home/me/src/team/kestrum" becomes
    // "~/src/team/kestrum", then "~/.../kestrum".
    CopyableDetailRow row(QStringLiteral("Working directory"), CopyableDetailRow::DisplayStyle::path);
    row.setValue(path);
    row.resize(360, row.sizeHint().height());
    row.show();
    EXPECT_EQ(row.shownValue(), QStringLiteral("~/.../kestrum"));
    // The short form sits in an ElidedLabel whose tooltip holds the full path, and the copy button
    // puts the full path on the clipboard, so nothing is lost by shortening.
    auto* shown = row.findChild<ElidedLabel*>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(toolTipText(*shown), path);
    QTest::mouseClick(&row.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);

    // Value style does no path shortening; at 600 wide the whole path fits on one line.
    CopyableDetailRow plain(QStringLiteral("Branch"), CopyableDetailRow::DisplayStyle::value);
    plain.setValue(path);
    plain.resize(600, plain.sizeHint().height());
    plain.show();
    EXPECT_EQ(plain.shownValue(), path) << "the value style shows the value unchanged";
    // At 200 wide the value no longer fits; activating the layout applies the width before
    // reading, and a single ellipsis replaces the middle while the last folder name stays.
    plain.resize(200, plain.height());
    plain.layout()->activate();
    EXPECT_EQ(plain.shownValue().count(u'…'), 1) << "one line, cut in the middle";
    EXPECT_TRUE(plain.shownValue().endsWith(u"kestrum"));

    // The inline value: icon column only when asked, 12 wide; shown and copied texts apart.
    CopyableInlineValue folder;
    // setValue takes the shown text and the copied text as separate arguments, here the compact
    // path and the full one.
    folder.setValue(compactPathDisplay(path), path);
    folder.resize(folder.sizeHint());
    folder.show();
    // Built without a symbol there is no glyph, and the label starts at x 0.
    EXPECT_FALSE(folder.findChild<SymbolGlyph*>());
    EXPECT_EQ(folder.findChild<ElidedLabel*>()->x(), 0);
    EXPECT_EQ(folder.shownValue(), QStringLiteral("~/.../kestrum"));
    EXPECT_EQ(toolTipText(*folder.findChild<ElidedLabel*>()), path);
    QTest::mouseClick(&folder.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);

    CopyableInlineValue branch(Symbol::branch);
    branch.setValue(QStringLiteral("main"), QStringLiteral("main"));
    branch.resize(branch.sizeHint());
    branch.show();
    ASSERT_TRUE(branch.findChild<SymbolGlyph*>());
    EXPECT_EQ(branch.findChild<SymbolGlyph*>()->width(), CopyableInlineValue::iconColumn);
    // With a symbol the glyph takes the 12-wide column and the label starts 5 pixels after it, at
    // x 17.
    EXPECT_EQ(branch.findChild<ElidedLabel*>()->x(), CopyableInlineValue::iconColumn + 5);
    // A fixed vertical policy keeps the line at its hint height when a layout offers it more room.
    EXPECT_EQ(branch.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

TEST_F(InspectorWidgetsTest, DetailRowValueTakesTwoLinesAtTheTrailingEdgeAndLosesItsMiddle) {
    DetailRow row(QStringLiteral("Status"));
    // A colour that nothing else in the row uses lets the rendered image be searched for the
    // value's pixels.
    row.setValueColor(KestrumTheme::worktreeTeal());
    row.setValue(QStringLiteral("Running"));
    fit(row, 300);
    row.show();
    const QImage picture = render(row, QStringLiteral("detail-row-short"));
    // Scans every pixel and keeps the largest x whose colour is within 60 of the teal, which is
    // the right edge of the drawn value.
    int rightmost = -1;
    for (int x = 0; x < picture.width(); ++x) {
        for (int y = 0; y < picture.height(); ++y) {
            if (near(picture.pixelColor(x, y), KestrumTheme::worktreeTeal(), 60))
                rightmost = x;
        }
    }
    // In a 300-wide row an edge past x 292 shows the value is aligned to the trailing edge rather
    // than placed right after the label.
    EXPECT_GT(rightmost, 300 - 8) << "the value ends at the trailing edge";

    // A value far too long for two lines at 300 wide: a 300-character run between a readable head
    // and tail.
    const QString longValue = QStringLiteral("/home/user/projects/kestrum/") + QString(u'x').repeated(300) +
                              QStringLiteral("/tail-folder");
    row.setValue(longValue);
    fit(row, 300);
    const QString shown = row.shownValue();
    // One ellipsis in the middle keeps both the leading folders and the final name.
    EXPECT_EQ(shown.count(u'…'), 1);
    EXPECT_TRUE(shown.startsWith(u"/home/user")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u"tail-folder")) << shown.toStdString();
    // The row is exactly as tall as its ClampedText needs at its current width, so it grows with
    // the value's lines and no further.
    EXPECT_EQ(row.height(),
              row.findChild<ClampedText*>()->heightForWidth(row.findChild<ClampedText*>()->width()));
}

// Given less than it needs, a figure is drawn smaller, never cut: "11:56 PM" does not become "1:56 P".
TEST_F(InspectorWidgetsTest, AFigureInANarrowCardIsDrawnSmallerNotCut) {
    Metric metric(QStringLiteral("Updated"));
    const QString time = QStringLiteral("11:56 PM");
    metric.setValue(time);
    metric.resize(metric.sizeHint());
    metric.show();
    QApplication::processEvents();
    // 15 is the figure's size when it is given its preferred width.
    EXPECT_EQ(metric.shownValueSize(), 15);
    // One pixel under the hint is the first width too narrow for size 15; 60 and 48 narrow it
    // further.
    for (const int width : {metric.sizeHint().width() - 1, 60, 48}) {
        metric.resize(width, metric.height());
        QApplication::processEvents();
        const int size = metric.shownValueSize();
        EXPECT_LT(size, 15) << width;
        // At each width the chosen monospaced demi-bold size must draw the whole time within the
        // width, while value() still returns the unchanged text.
        EXPECT_LE(QFontMetrics(KestrumFonts::monospaced(size, QFont::DemiBold)).horizontalAdvance(time), width)
            << width;
        EXPECT_EQ(metric.value(), time);
    }
    // The minimum size hint must allow 48, or a layout would never squeeze the metric that far.
    EXPECT_LE(metric.minimumSizeHint().width(), 48);
}

TEST_F(InspectorWidgetsTest, CaptionsAndFiguresKeepTheirTextsPlain) {
    SectionHeader header(QStringLiteral("GIT SUMMARY"));
    EXPECT_EQ(header.text(), QStringLiteral("GIT SUMMARY"));
    // Caption font and spacing: 9 pixel text, letter spacing about 1.1 and a top margin of 3.
    EXPECT_EQ(header.font().pixelSize(), 9);
    EXPECT_NEAR(header.font().letterSpacing(), 1.1, 0.01);
    EXPECT_EQ(header.contentsMargins().top(), 3);

    Metric metric(QStringLiteral("Changed"));
    // Markup in a figure's value stays literal: value() returns the tags unchanged.
    metric.setValue(QStringLiteral("<b>12</b>"));
    EXPECT_EQ(metric.value(), QStringLiteral("<b>12</b>"));
    EXPECT_EQ(metric.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    // One string with an image tag and bold markup serves as label and value for every widget, so
    // a widget that interpreted rich text would show it differently.
    const QString markup = QStringLiteral("<img src=\"/etc/hosts\"> <b>x</b>");
    CopyableDetailRow row(markup, CopyableDetailRow::DisplayStyle::value);
    row.setValue(markup);
    DetailRow detail(markup);
    detail.setValue(markup);
    CopyableInlineValue inline_(Symbol::branch);
    inline_.setValue(markup, markup);
    // richTextOffenders must report nothing for any of the five widget trees; its findings are
    // joined into the failure message.
    for (QWidget* widget : std::initializer_list<QWidget*>{&header, &metric, &row, &detail, &inline_})
        EXPECT_TRUE(richTextOffenders(*widget).isEmpty())
            << richTextOffenders(*widget).join(u", ").toStdString();
}
