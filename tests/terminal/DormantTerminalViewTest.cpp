// A view that was never needed holds nothing but its settings, answers as a made one would, and
// makes everything at once the first time something needs it.

#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalPane.h"
#include "terminal/TerminalPalette.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <functional>

using namespace kestrum;
using kestrum::terminaltest::waitUntil;

namespace {

// Its callbacks all do nothing. It exists only so the test can check that a dormant view keeps the
// delegate it was given.
struct NoEvents : TerminalViewDelegate {
    void terminalSizeChanged(TerminalView&, int, int) override {}
    void terminalTitleChanged(TerminalView&, const QString&) override {}
    void terminalDirectoryChanged(TerminalView&, const std::optional<QString>&) override {}
    void terminalProcessTerminated(TerminalView&, std::optional<int>) override {}
};

// What a caller can ask of a view without needing its terminal.
struct Answers {
    pid_t processId;
    int ptyDescriptor;
    bool running;
    int scrollOffset;
    bool hasSelection;
    QFont font;
    QColor foreground;
    QColor background;
    TerminalView::LinkReporting linkReporting;
    TerminalView::LinkHighlight linkHighlight;
    bool mouseReportingAllowed;
    size_t findMatches;
    int currentFindMatch;
    bool flashing;
    bool holdingRepaints;

    // All the answers go into one aggregate with a defaulted operator==, so one EXPECT_EQ compares
    // a dormant view with a made one. Find matches are kept as a count only.
    static Answers of(const TerminalView& view) {
        return {view.processId(),           view.ptyDescriptor(),        view.isProcessRunning(),
                view.scrollOffset(),        view.hasSelection(),         view.terminalFont(),
                view.foregroundColor(),     view.backgroundColor(),      view.linkReporting(),
                view.linkHighlight(),       view.allowsMouseReporting(), view.findMatches().size(),
                view.currentFindMatch(),    view.isFlashing(),           view.isHoldingRepaints()};
    }
    bool operator==(const Answers&) const = default;
};

} // namespace

TEST(DormantTerminalView, HoldsNothingAndAnswersAsAMadeViewUntilNeeded) {
    KestrumTerminalView dormant;
    KestrumTerminalView made;
    // Asking for the locked terminal is enough to make a view, which gives a reference to compare
    // the dormant view against.
    made.lockedTerminal();
    ASSERT_TRUE(made.isMaterialized());

    EXPECT_FALSE(dormant.isMaterialized());
    EXPECT_FALSE(dormant.hasFrame());
    // No process object, viewport, scroll bar or style of its own.
    EXPECT_TRUE(dormant.children().isEmpty());
    EXPECT_TRUE(dormant.styleSheet().isEmpty());
    EXPECT_EQ(Answers::of(dormant), Answers::of(made));
    // With no child, the view reports process id 0 and descriptor -1. These equal the made view's
    // answers, because neither view has started anything.
    EXPECT_EQ(dormant.processId(), 0);
    EXPECT_EQ(dormant.ptyDescriptor(), -1);

    // What the session wires and the pane styles before anything is shown keeps it dormant, and so
    // do the operations that have nothing to act on.
    auto delegate = std::make_shared<NoEvents>();
    QFont font = TerminalView::defaultFont();
    font.setPixelSize(21);
    const QColor foreground(250, 1, 2);
    // Each call goes to both views, so their answers can still be compared afterwards. send,
    // scrollToBottom, clearSelection and terminate have nothing to act on in either view.
    for (KestrumTerminalView* view : {&dormant, &made}) {
        view->setDiagnosticSessionId(QUuid::createUuid());
        view->setDiagnosticSessionKind(QStringLiteral("claude_code"));
        view->setOutputReceived([](qint64) {});
        view->setProcessDelegate(delegate);
        view->setTerminalFont(font);
        view->setForegroundColor(foreground);
        view->setLinkReporting(TerminalView::LinkReporting::None);
        view->setLinkHighlight(TerminalView::LinkHighlight::Always);
        view->setMouseReportingAllowed(false);
        view->setSynchronizedOutputTimeout(300);
        view->send("ignored");
        view->scrollToBottom();
        view->clearSelection();
        view->terminate();
        view->setAccessibleName(QStringLiteral("Claude Code"));
        view->hide();
    }
    EXPECT_FALSE(dormant.isMaterialized());
    EXPECT_TRUE(dormant.children().isEmpty());
    EXPECT_EQ(Answers::of(dormant), Answers::of(made));
    // The same shared pointer comes back, so the dormant view holds the delegate itself rather
    // than dropping it.
    EXPECT_EQ(dormant.processDelegate(), delegate);

    // Made, it measures and draws with what it was given meanwhile.
    EXPECT_EQ(dormant.cellWidth(), made.cellWidth());
    EXPECT_EQ(dormant.cellHeight(), made.cellHeight());
    // The cellWidth call on the line before was enough to make the view.
    EXPECT_TRUE(dormant.isMaterialized());
    // Mouse reporting stays off because setMouseReportingAllowed(false), given while the view was
    // dormant, was carried into the terminal that was made.
    EXPECT_FALSE(dormant.isReportingMouse());
    dormant.feed("x");
    // The image is exactly one cell, so the painted "x" is all it can hold. Any pixel exactly
    // equal to the foreground set while dormant shows the colour reached the made terminal.
    QImage image(dormant.cellWidth(), dormant.cellHeight(), QImage::Format_RGB32);
    QPainter painter(&image);
    dormant.paintContents(painter, image.rect());
    painter.end();
    bool foregroundDrawn = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            foregroundDrawn = foregroundDrawn || image.pixelColor(x, y) == foreground;
    }
    EXPECT_TRUE(foregroundDrawn);
}

// Each need runs on a fresh view, so each one alone must make the whole terminal: frame, scroll
// bar, viewport and grid.
TEST(DormantTerminalView, EachNeedMakesTheWholeTerminal) {
    struct Need {
        const char* name;
        std::function<void(KestrumTerminalView&)> act;
    };
    const Need needs[] = {
        {"shown", [](KestrumTerminalView& view) { view.show(); }},
        {"started",
         [](KestrumTerminalView& view) {
             // A failed ASSERT inside the lambda only returns from the lambda. The loop's checks
             // still run and report against this need's name.
             ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/sh"),
                                           {QStringLiteral("-c"), QStringLiteral("printf started")}));
             ASSERT_TRUE(waitUntil([&] { return view.lockedTerminal()->rowText(0) == u"started"; }));
         }},
        {"fed",
         [](KestrumTerminalView& view) {
             view.feed("fed\r\n");
             view.selectAll();
             EXPECT_TRUE(view.selectedText().startsWith(u"fed"));
         }},
        {"its terminal read", [](KestrumTerminalView& view) { view.terminal(); }},
        {"searched", [](KestrumTerminalView& view) { view.showFindBar(); }},
        {"asked for its text",
         [](KestrumTerminalView& view) {
             QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
             ASSERT_TRUE(accessible && accessible->textInterface());
             accessible->textInterface()->characterCount();
         }},
        {"asked for its scroll bar", [](KestrumTerminalView& view) { view.verticalScrollBar(); }},
        {"scrolled", [](KestrumTerminalView& view) { view.scrollLines(3); }},
    };
    for (const Need& need : needs) {
        KestrumTerminalView view;
        // The view is sized before any need acts. The checks below then show the grid uses this
        // size: 500 pixels wide minus the 8-pixel scroll bar leaves a 492-pixel viewport.
        view.resize(500, 300);
        need.act(view);
        EXPECT_TRUE(view.isMaterialized()) << need.name;
        ASSERT_TRUE(view.hasFrame()) << need.name;
        EXPECT_EQ(view.verticalScrollBar()->width(), 8) << need.name;
        EXPECT_EQ(view.viewport()->geometry(), QRect(0, 0, 492, 300)) << need.name;
        EXPECT_EQ(view.viewport()->isVisible(), view.isVisible()) << need.name;
        // The grid follows the size the view was given before it was made.
        EXPECT_EQ(view.lockedTerminal()->columns(), 492 / view.cellWidth()) << need.name;
        // Exactly one viewport child exists, so making the terminal does not add a second one.
        EXPECT_EQ(view.findChildren<QObject*>(QStringLiteral("qt_scrollarea_viewport")).size(), 1) << need.name;
        // This stops the child started by the "started" need before the view is destroyed. The
        // other views have no process to stop.
        view.terminate();
    }
}

// A dormant view first shown by a TerminalPane is made at that moment. It gets the pane's scroll
// bar effect, font and grid size, just as a view made earlier would.
TEST(DormantTerminalView, ThePaneStylesTheScrollBarOfAViewItIsFirstToShow) {
    QWidget window;
    auto* pane = new TerminalPane(&window);
    window.resize(600, 300);
    pane->resize(600, 300);
    window.show();
    KestrumTerminalView view;
    ASSERT_FALSE(view.isMaterialized());
    // Showing the session in a pane whose window is already visible is the step that makes the
    // view here.
    pane->showSession(view, SessionKind::claudeCode, false);
    ASSERT_TRUE(view.isMaterialized());
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(qobject_cast<QGraphicsOpacityEffect*>(view.verticalScrollBar()->graphicsEffect()));
    EXPECT_EQ(view.terminalFont(), TerminalPane::terminalFont());
    // The grid follows the pane's size, as it does for a view that ran before it was shown.
    EXPECT_EQ(view.lockedTerminal()->columns(),
              (600 - TerminalPane::LeadingInset - view.verticalScrollBar()->width()) / view.cellWidth());
}
