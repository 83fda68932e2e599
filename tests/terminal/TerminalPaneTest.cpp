/*
 * Checks how TerminalPane hosts one TerminalView at a time: showSession reparents the view into
 * the pane and takes the previous one out without ending its process, restyles it for the
 * SessionKind and mouse flag, points the pane's TerminalWheelReporter at it and moves the focus to
 * it. PaneWindow gives each test a shown, active window whose line edit can hold the focus away
 * from the view. TouchCounter watches the view for layout, paint and focus events, and SizeEvents
 * counts size callbacks. Together they show that repeating an update with the same arguments
 * changes nothing visible.
 */
#include "terminal/TerminalPane.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalFindBar.h"
#include "terminal/TerminalWheelReporter.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

using namespace kestrum;
using kestrum::terminaltest::processExists;
using kestrum::terminaltest::RawInputRecorder;
using kestrum::terminaltest::resizeToGrid;
using kestrum::terminaltest::waitUntil;

namespace {

// A window with a pane and a text field to hold the focus elsewhere.
struct PaneWindow {
    QWidget window;
    // Both children take the window as parent as they are built, so the window must be declared
    // first; destroying the window deletes the field and the pane.
    QLineEdit* field = new QLineEdit(&window);
    TerminalPane* pane = new TerminalPane(&window);

    // The pane gets stretch 1, so it takes all the height the field leaves. The window must be
    // active, or the focus checks below could never succeed.
    PaneWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(field);
        layout->addWidget(pane, 1);
        window.resize(700, 400);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// The shell execs sleep, so the view gets a live child that prints nothing for 30 seconds; the
// result is whatever startProcess reports.
bool startSleeper(TerminalView& view) {
    return view.startProcess(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("exec sleep 30")});
}

// Counts what reaches a widget that a pane update must leave alone.
struct TouchCounter : QObject {
    int count = 0;
    QStringList seen;
    // Only the listed geometry, paint, parent, visibility, focus, font and palette events are
    // counted. Returning false lets every event still reach the view, and seen keeps each type's
    // number for the failure message.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::ParentChange:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::FontChange:
        case QEvent::PaletteChange:
            ++count;
            seen.append(QString::number(int(event->type())));
            break;
        default:
            break;
        }
        return false;
    }
};

// Only terminalSizeChanged is counted, so a pane update that resized the grid would show up as a
// nonzero sizes.
struct SizeEvents : TerminalViewDelegate {
    int sizes = 0;
    void terminalSizeChanged(TerminalView&, int, int) override { ++sizes; }
    void terminalTitleChanged(TerminalView&, const QString&) override {}
    void terminalDirectoryChanged(TerminalView&, const std::optional<QString>&) override {}
    void terminalProcessTerminated(TerminalView&, std::optional<int>) override {}
};

} // namespace

TEST(TerminalPaneTest, SwitchingSessionsMovesViewsWithoutEndingThem) {
    auto first = std::make_unique<KestrumTerminalView>();
    auto second = std::make_unique<KestrumTerminalView>();
    auto window = std::make_unique<PaneWindow>();
    TerminalPane& pane = *window->pane;

    pane.showSession(*first, SessionKind::terminal, false);
    ASSERT_TRUE(startSleeper(*first));
    EXPECT_EQ(first->parentWidget(), &pane);
    // The view sits LeadingInset pixels from the pane's left edge, is 8 pixels narrower than the
    // pane and is as tall as it.
    EXPECT_EQ(first->geometry(), QRect(TerminalPane::LeadingInset, 0, pane.width() - 8, pane.height()));
    // A pixel at x = 3 in the band left of the view is painted in the terminal background colour,
    // the one the next test reads from the view.
    EXPECT_EQ(pane.grab().toImage().pixel(3, pane.height() / 2), qRgb(6, 11, 16));
    EXPECT_EQ(pane.wheelReporter().terminalView(), first.get());

    pane.showSession(*second, SessionKind::claudeCode, false);
    ASSERT_TRUE(startSleeper(*second));
    // The view that was taken out has no parent at all, yet its sleeper keeps running.
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_EQ(second->parentWidget(), &pane);
    EXPECT_EQ(pane.findChildren<TerminalView*>().size(), 1);
    EXPECT_EQ(pane.wheelReporter().terminalView(), second.get());
    EXPECT_TRUE(first->isProcessRunning());
    EXPECT_TRUE(processExists(first->processId()));

    // Another pane takes a view from this one; then this pane goes: the view it showed stays.
    TerminalPane other;
    // Showing a view in a second pane takes it from the first pane, which then reports no view.
    other.showSession(*second, SessionKind::claudeCode, false);
    EXPECT_EQ(second->parentWidget(), &other);
    EXPECT_EQ(pane.terminalView(), nullptr);
    pane.showSession(*first, SessionKind::terminal, false);
    // QPointer turns null if the view is deleted, so it detects whether destroying the pane also
    // destroyed the view it showed.
    QPointer<KestrumTerminalView> watched(first.get());
    // Destroying the window destroys the pane. The view must come out unparented, because the
    // unique_ptr still owns it and would otherwise delete it a second time.
    window.reset();
    ASSERT_FALSE(watched.isNull());
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_TRUE(first->isProcessRunning());
    EXPECT_TRUE(second->isProcessRunning());
    // Ending both sleepers keeps them from outliving the test.
    first->terminate();
    second->terminate();
}

TEST(TerminalPaneTest, UpdatesStyleTheViewAndLeaveItAloneWhenNothingChanged) {
    PaneWindow window;
    KestrumTerminalView view;
    auto sizes = std::make_shared<SizeEvents>();
    view.setProcessDelegate(sizes);
    // The true flag with claudeCode is what allows mouse reporting in the checks below.
    window.pane->showSession(view, SessionKind::claudeCode, true);
    ASSERT_TRUE(startSleeper(view));
    // The focus is posted rather than given at once: it is absent straight after showSession and
    // arrives within 1000 ms.
    EXPECT_FALSE(view.hasFocus()) << "focus comes after the current event";
    EXPECT_TRUE(waitUntil([&] { return view.hasFocus(); }, 1000));

    EXPECT_EQ(view.terminalFont().pixelSize(), 12);
    EXPECT_EQ(view.terminalFont().weight(), QFont::Normal);
    EXPECT_EQ(view.foregroundColor(), QColor(220, 224, 229));
    EXPECT_EQ(view.backgroundColor(), QColor(6, 11, 16));
    EXPECT_EQ(view.linkReporting(), TerminalView::LinkReporting::Implicit);
    EXPECT_EQ(view.linkHighlight(), TerminalView::LinkHighlight::Hover);
    EXPECT_TRUE(view.allowsMouseReporting());

    // With the focus moved to the field, any update that took it back to the view would show up
    // below.
    window.field->setFocus();
    QTest::qWait(50);
    TouchCounter touches;
    view.installEventFilter(&touches);
    view.viewport()->installEventFilter(&touches);
    // Five identical updates must produce none of the counted events, leave the focus in the field
    // and cause no size callback.
    for (int update = 0; update < 5; ++update)
        window.pane->showSession(view, SessionKind::claudeCode, true);
    QTest::qWait(50);
    EXPECT_EQ(touches.count, 0) << touches.seen.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(window.field->hasFocus());
    EXPECT_EQ(sizes->sizes, 0);

    // The mouse-reporting flag takes effect at the next update, still without touching the view.
    struct Case {
        SessionKind kind;
        bool flag;
        bool allowed;
    };
    // Mouse reporting follows the flag only for claudeCode; terminal allows it whatever the flag
    // is, and codexCLI with false does not allow it.
    const Case cases[] = {
        {SessionKind::claudeCode, false, false}, {SessionKind::claudeCode, true, true},
        {SessionKind::codexCLI, false, false},   {SessionKind::terminal, false, true},
        {SessionKind::terminal, true, true},
    };
    for (const Case& c : cases) {
        window.pane->showSession(view, c.kind, c.flag);
        EXPECT_EQ(view.allowsMouseReporting(), c.allowed) << int(c.kind) << " " << c.flag;
    }
    // The wait lets any posted event arrive before the count is read.
    QTest::qWait(20);
    EXPECT_EQ(touches.count, 0) << touches.seen.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(window.field->hasFocus());
    view.terminate();
}

TEST(TerminalPaneTest, WheelGivesOneReportAtTheCellUnderThePointer) {
    PaneWindow window;
    KestrumTerminalView view;
    window.pane->showSession(view, SessionKind::terminal, false);
    QTest::qWait(20);
    // The recorder runs a child in the view and hands back the raw bytes that child reads.
    RawInputRecorder child(view);
    ASSERT_TRUE(child.started());
    // 200 lines fill the scroll-back, so a wheel movement that is not reported has something to
    // scroll.
    QByteArray history;
    for (int line = 0; line < 200; ++line)
        history += "line\r\n";
    view.feed(history);
    const int columns = view.lockedTerminal()->columns();
    const int rows = view.lockedTerminal()->rows();
    const QSize area = view.viewport()->size();
    // This is the SGR suffix for the bottom-right cell, in 1-based numbers; for example, 80
    // columns by 24 rows gives ";80;24M".
    const QByteArray last = ";" + QByteArray::number(columns) + ";" + QByteArray::number(rows) + "M";

    struct Case {
        const char* name;
        const char* modes;
        bool allowed;
        QPointF position;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        // The number after the SGR prefix is 64 for wheel up or 65 for wheel down, plus 4 for
        // Shift, 8 for Alt and 16 for Control. For example, Shift with Control gives 64 + 4 + 16 =
        // 84. With Alt, the horizontal -120 is reported as wheel down: 65 + 8 = 73.
        QByteArray expected; // empty: passes through, and the view scrolls when the movement is vertical
    };
    // Half a pixel inside the bottom-right corner; the far-edge case checks that a point exactly
    // on the edge still maps to the last cell.
    const QPointF corner(area.width() - 0.5, area.height() - 0.5);
    const Case cases[] = {
        {"top left", "\x1b[?1000h\x1b[?1006h", true, {0, 0}, {0, 120}, Qt::NoModifier, "\x1b[<64;1;1M"},
        {"bottom right", "", true, corner, {0, -120}, Qt::NoModifier, "\x1b[<65" + last},
        {"on the far edge",
         "",
         true,
         QPointF(area.width(), area.height()),
         {0, 120},
         Qt::NoModifier,
         "\x1b[<64" + last},
        {"large delta", "", true, {0, 0}, {0, 960}, Qt::NoModifier, "\x1b[<64;1;1M"},
        {"modifiers", "", true, {0, 0}, {0, 120}, Qt::ShiftModifier | Qt::ControlModifier, "\x1b[<84;1;1M"},
        {"meta", "", true, {0, 0}, {0, 120}, Qt::AltModifier, "\x1b[<72;1;1M"},
        {"Alt on X11", "", true, {0, 0}, {-120, 0}, Qt::AltModifier, "\x1b[<73;1;1M"},
        {"horizontal", "", true, {0, 0}, {120, 0}, Qt::NoModifier, ""},
        {"X10 encoding", "\x1b[?1006l", true, {0, 0}, {0, 120}, Qt::NoModifier, "\x1b[M`!!"},
        {"not allowed", "\x1b[?1006h", false, {0, 0}, {0, 120}, Qt::NoModifier, ""},
        {"mode off", "\x1b[?1000l", true, {0, 0}, {0, 120}, Qt::NoModifier, ""},
    };
    // The modes carry over from case to case. The first case turns on click reporting and SGR
    // encoding, X10 encoding turns SGR off, not allowed turns it back on, and mode off ends
    // reporting. Reordering the cases changes what each one expects.
    for (const Case& c : cases) {
        view.feed(c.modes);
        view.setMouseReportingAllowed(c.allowed);
        // Scrolling back to the bottom resets the offset a previous case left, so the offset check
        // below sees only this event.
        view.scrollToBottom();
        const QByteArray got = child.bytesFor(
            [&] {
                // The X10 form writes each value plus 32 as one byte: 64 + 32 is '`', and column 1
                // + 32 is '!'.
                QWheelEvent event(c.position, view.viewport()->mapToGlobal(c.position), QPoint(), c.angle,
                                  Qt::NoButton, c.modifiers, Qt::NoScrollPhase, false);
                QApplication::sendEvent(view.viewport(), &event);
            },
            c.expected.size());
        EXPECT_EQ(got.toStdString(), c.expected.toStdString()) << c.name;
        // Only an unreported vertical movement scrolls, and it scrolls by exactly WheelLines. A
        // report or a horizontal movement leaves the offset at 0, and a delta of 960 still gives a
        // single report.
        const bool scrolls = c.expected.isEmpty() && c.angle.y() != 0;
        EXPECT_EQ(view.scrollOffset(), scrolls ? TerminalView::WheelLines : 0) << c.name;
    }

    // A view too small for one cell keeps its grid; every cell is then at least a pixel.
    TerminalView tiny;
    // A bare view smaller than one cell keeps a grid with more columns and rows than its viewport
    // has pixels, so each pixel maps to its own cell.
    tiny.resize(30, 12);
    tiny.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tiny));
    RawInputRecorder tinyChild(tiny);
    ASSERT_TRUE(tinyChild.started());
    ASSERT_LT(tiny.viewport()->height(), tiny.cellHeight());
    ASSERT_GT(tiny.lockedTerminal()->columns(), tiny.viewport()->width());
    ASSERT_GT(tiny.lockedTerminal()->rows(), tiny.viewport()->height());
    tiny.feed("\x1b[?1000h\x1b[?1006h");
    TerminalWheelReporter reporter;
    reporter.setTerminalView(&tiny);
    const QPointF inside(tiny.viewport()->width() - 1, tiny.viewport()->height() - 1);
    // Pixel x maps to column x + 1. For example, a viewport 20 by 4 pixels puts inside at (19, 3)
    // and expects ";20;4M".
    const QByteArray expected = "\x1b[<65;" + QByteArray::number(int(inside.x()) + 1) + ";" +
                                QByteArray::number(int(inside.y()) + 1) + "M";
    EXPECT_EQ(tinyChild
                  .bytesFor(
                      [&] {
                          QWheelEvent event(inside, tiny.viewport()->mapToGlobal(inside), QPoint(),
                                            QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                            false);
                          QApplication::sendEvent(tiny.viewport(), &event);
                      },
                      expected.size())
                  .toStdString(),
              expected.toStdString());
}

TEST(TerminalPaneTest, SwitchingSessionsHandsTheFocusStraightToTheShownTerminal) {
    // Focus that goes nowhere first (the view leaving cleared as it is hidden) is what makes Qt announce
    // the hidden view focused once more to assistive technology.
    struct Case {
        const char* name;
        bool inFindBar;
    };
    // The loop runs once with the focus on the terminal and once with it inside the terminal's
    // find bar.
    for (const Case& row : {Case{"the terminal", false}, Case{"its find bar", true}}) {
        SCOPED_TRACE(row.name);
        KestrumTerminalView first;
        KestrumTerminalView second;
        PaneWindow window;
        window.pane->showSession(first, SessionKind::terminal, false);
        ASSERT_TRUE(waitUntil([&] { return first.hasFocus(); }));
        if (row.inFindBar)
            first.showFindBar();
        QWidget* leaving = QApplication::focusWidget();
        ASSERT_TRUE(leaving == &first || first.findBar()->isAncestorOf(leaving));

        QList<std::pair<QWidget*, QWidget*>> moves;
        // Every focus change is recorded while the session switches, so a step through no widget
        // would appear as a pair with a null end.
        const QMetaObject::Connection watch = QObject::connect(
            qApp, &QApplication::focusChanged, [&](QWidget* from, QWidget* to) { moves.append(std::make_pair(from, to)); });
        window.pane->showSession(second, SessionKind::terminal, false);
        // Unlike a first show, switching gives the focus at once.
        EXPECT_TRUE(second.hasFocus());
        QTest::qWait(20);
        QObject::disconnect(watch);
        // There is exactly one move, straight from the widget that held the focus to the new view.
        EXPECT_EQ(moves, (QList<std::pair<QWidget*, QWidget*>>{{leaving, &second}}));
    }
}
