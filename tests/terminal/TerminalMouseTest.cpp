#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalView.h"
#include "terminal/TerminalWheelReporter.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

using namespace kestrum;
using kestrum::terminaltest::cellCenter;
using kestrum::terminaltest::printable;
using kestrum::terminaltest::RawInputRecorder;
using kestrum::terminaltest::resizeToGrid;
using kestrum::terminaltest::waitUntil;

namespace {

struct ReplyRecorder : TerminalEmulator::Client {
    QByteArray replies;
    void emulatorReply(QByteArrayView bytes) override { replies.append(bytes); }
};

struct ShownView {
    TerminalView view;
    explicit ShownView(int columns = 40, int rows = 10) {
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        resizeToGrid(view, columns, rows);
    }
    QWidget* surface() { return view.viewport(); }
    QPoint cell(int column, int row) const { return cellCenter(view, column, row); }
};

} // namespace

TEST(TerminalMouseTest, ButtonsAreEncodedInTheChildsChosenProtocol) {
    using E = TerminalEmulator;
    struct Case {
        const char* modes;
        int button;
        bool release, shift, meta, control;
        int column, row;
        const char* expected;
        int columns = 20;
    };
    const Case cases[] = {
        {"\x1b[?1000h\x1b[?1006h", 1, false, false, false, false, 2, 1, "ESC[<0;3;2M"},
        {"\x1b[?1000h\x1b[?1006h", 1, true, false, false, false, 2, 1, "ESC[<0;3;2m"},
        {"\x1b[?1000h\x1b[?1006h", 3, false, false, false, true, 0, 0, "ESC[<18;1;1M"},
        // The wheel: buttons 4 and 5, with Alt as meta and Ctrl as control.
        {"\x1b[?1000h\x1b[?1006h", 4, false, false, true, false, 9, 4, "ESC[<72;10;5M"},
        {"\x1b[?1000h\x1b[?1006h", 5, false, false, true, false, 9, 4, "ESC[<73;10;5M"},
        {"\x1b[?1000h\x1b[?1006h", 4, false, false, false, true, 0, 0, "ESC[<80;1;1M"},
        {"\x1b[?1000h\x1b[?1006h", 5, false, true, true, true, 0, 0, "ESC[<93;1;1M"},
        // Outside the grid: clamped to its edge cells.
        {"\x1b[?1000h\x1b[?1006h", 4, false, false, false, false, 500, -3, "ESC[<64;20;1M"},
        {"\x1b[?1000h\x1b[?1006h", 4, false, false, false, false, -1, 99, "ESC[<64;1;5M"},
        {"\x1b[?1000h", 4, false, false, false, false, 0, 0, "ESC[M`!!"},
        {"\x1b[?1000h", 1, true, false, false, false, 1, 2, "ESC[M#\"#"},
        // 1015: the X10 codes with their +32 offset, in decimal.
        {"\x1b[?1000h\x1b[?1015h", 5, false, false, false, false, 3, 2, "ESC[97;4;3M"},
        {"\x1b[?1000h\x1b[?1015h", 1, false, false, false, false, 9, 4, "ESC[32;10;5M"},
        {"\x1b[?1000h\x1b[?1015h", 1, true, false, false, true, 9, 4, "ESC[51;10;5M"},
        // X10 past column 223: NUL, where 223 itself still fits in the byte.
        {"\x1b[?1000h", 1, false, false, false, false, 222, 0, "ESC[M \\xff!", 300},
        {"\x1b[?1000h", 1, false, false, false, false, 223, 0, "ESC[M \\x00!", 300},
        {"\x1b[?1000h", 1, false, false, false, false, 299, 0, "ESC[M \\x00!", 300},
        {"\x1b[?1000h\x1b[?1005h", 1, false, false, false, false, 299, 0, "ESC[M \\xc5\\x8c!", 300},
        {"\x1b[?1000h\x1b[?1005h", 1, false, false, false, false, 0, 0, "ESC[M !!"},
        // X10 (mode 9): a press of buttons 1-3 in the encoding chosen, one with Alt as a plain press, and
        // nothing else.
        {"\x1b[?9h", 1, false, false, false, false, 0, 0, "ESC[M !!"},
        {"\x1b[?9h", 3, false, false, false, false, 2, 1, "ESC[M\"#\""},
        {"\x1b[?9h", 1, false, false, false, false, 223, 0, "ESC[M \\x00!", 300},
        {"\x1b[?9h\x1b[?1006h", 2, false, false, false, false, 0, 0, "ESC[<1;1;1M"},
        {"\x1b[?9h", 1, true, false, false, false, 0, 0, ""},
        {"\x1b[?9h", 1, false, true, false, false, 0, 0, ""},
        {"\x1b[?9h", 1, false, false, true, false, 0, 0, "ESC[M !!"},
        {"\x1b[?9h", 1, false, false, false, true, 0, 0, ""},
        {"\x1b[?9h", 4, false, false, false, false, 0, 0, ""},
        // One mouse mode replaces another, and resetting any of them, or a reset, turns reports off.
        {"\x1b[?1000h\x1b[?9h", 1, true, false, false, false, 0, 0, ""},
        {"\x1b[?9h\x1b[?1000h", 1, true, false, false, false, 0, 0, "ESC[M#!!"},
        {"\x1b[?1000h\x1b[?9l", 1, false, false, false, false, 0, 0, ""},
        {"\x1b[?9h\x1b[?1000l", 1, false, false, false, false, 0, 0, ""},
        {"\x1b[?9h\x1b"
         "c",
         1, false, false, false, false, 0, 0, ""},
        {"\x1b[?1000h\x1b[?1006h\x1b"
         "c\x1b[?9h",
         1, false, false, false, false, 0, 0, "ESC[M !!"},
        // The child asked for nothing: libvterm would still write, so nothing may reach it.
        {"", 1, false, false, false, false, 0, 0, ""},
        {"", 4, false, false, true, false, 0, 0, ""},
        {"\x1b[?1000h\x1b[?1006h\x1b[?1000l", 5, false, false, false, false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        TerminalEmulator emulator(5, c.columns);
        ReplyRecorder recorder;
        emulator.setClient(&recorder);
        emulator.feed(c.modes);
        if (c.release) // the engine reports a release only for a button it saw pressed
            emulator.sendMouseEvent(E::encodeMouseButton(c.button, false, false, false, false), c.column,
                                    c.row, 0, 0);
        recorder.replies.clear();
        emulator.sendMouseEvent(E::encodeMouseButton(c.button, c.release, c.shift, c.meta, c.control),
                                c.column, c.row, 0, 0);
        EXPECT_EQ(printable(recorder.replies), c.expected) << printable(c.modes) << " button " << c.button;
    }
}

TEST(TerminalMouseTest, MotionFollowsTheTrackingModeAndResetClearsModes) {
    TerminalEmulator emulator(5, 20);
    ReplyRecorder recorder;
    emulator.setClient(&recorder);
    const int press = TerminalEmulator::encodeMouseButton(1, false, false, false, false);
    const int release = TerminalEmulator::encodeMouseButton(1, true, false, false, false);
    const int motion = TerminalEmulator::MouseMotion | 3;
    auto gesture = [&] {
        recorder.replies.clear();
        emulator.sendMouseEvent(press, 1, 1, 0, 0);
        emulator.sendMouseEvent(motion, 4, 1, 0, 0);
        emulator.sendMouseEvent(release, 4, 1, 0, 0);
        emulator.sendMouseEvent(motion, 6, 2, 0, 0);
        return printable(recorder.replies);
    };
    emulator.feed("\x1b[?1000h\x1b[?1006h");
    EXPECT_EQ(emulator.mouseMode(), TerminalEmulator::MouseMode::Click);
    EXPECT_EQ(gesture(), "ESC[<0;2;2MESC[<0;5;2m");
    emulator.feed("\x1b[?1002h");
    EXPECT_EQ(emulator.mouseMode(), TerminalEmulator::MouseMode::Drag);
    EXPECT_EQ(gesture(), "ESC[<0;2;2MESC[<32;5;2MESC[<0;5;2m");
    emulator.feed("\x1b[?1003h");
    EXPECT_EQ(emulator.mouseMode(), TerminalEmulator::MouseMode::Move);
    EXPECT_EQ(gesture(), "ESC[<0;2;2MESC[<32;5;2MESC[<0;5;2mESC[<35;7;3M");

    // A child that died inside a string and with a button held leaves nothing behind.
    emulator.sendMouseEvent(press, 0, 0, 0, 0);
    emulator.feed("\x1b]0;unfinished");
    emulator.resetMouseModes();
    EXPECT_EQ(emulator.mouseMode(), TerminalEmulator::MouseMode::Off);
    EXPECT_EQ(gesture(), "");
    emulator.feed("\x1b[?1002h"); // the encoding is back to the default too
    EXPECT_EQ(gesture(), "ESC[M \"\"ESC[M@%\"ESC[M#%\"");
}

TEST(TerminalMouseTest, ViewReportsPressDragAndReleaseToTheChild) {
    ShownView shown;
    RawInputRecorder child(shown.view);
    ASSERT_TRUE(child.started());
    TerminalView& view = shown.view;
    view.feed("\x1b[2J\x1b[Hsome text to select here");
    auto drag = [&](Qt::KeyboardModifiers modifiers) {
        return printable(child.bytesFor(
            [&] {
                QTest::mousePress(shown.surface(), Qt::LeftButton, modifiers, shown.cell(2, 0));
                QTest::mouseMove(shown.surface(), shown.cell(5, 0));
                QTest::mouseMove(shown.surface(), shown.cell(12, 1));
                QTest::mouseRelease(shown.surface(), Qt::LeftButton, modifiers, shown.cell(12, 1));
            },
            view.isReportingMouse() && !(modifiers & Qt::ShiftModifier) ? 8 : 0));
    };

    view.feed("\x1b[?1002h\x1b[?1006h");
    EXPECT_EQ(drag(Qt::NoModifier), "ESC[<0;3;1MESC[<32;6;1MESC[<32;13;2MESC[<0;13;2m");
    EXPECT_FALSE(view.hasSelection());
    view.feed("\x1b[?1002l\x1b[?1000h");
    EXPECT_EQ(drag(Qt::NoModifier), "ESC[<0;3;1MESC[<0;13;2m");
    EXPECT_EQ(printable(child.bytesFor(
                  [&] {
                      QTest::mouseClick(shown.surface(), Qt::RightButton, Qt::ControlModifier,
                                        shown.cell(0, 2));
                  },
                  20)),
              "ESC[<18;1;3MESC[<18;1;3m");

    // Shift keeps the mouse for the view: it selects and the child hears nothing.
    EXPECT_EQ(drag(Qt::ShiftModifier), "");
    // From the boundary after "som" to the one before the 13th column of the next (empty) row.
    EXPECT_EQ(view.selectedText().toStdString(), "e text to select here\n");

    // Reporting not allowed, or no mode: the drag selects.
    view.clearSelection();
    view.setMouseReportingAllowed(false);
    EXPECT_FALSE(view.isReportingMouse());
    EXPECT_EQ(drag(Qt::NoModifier), "");
    EXPECT_TRUE(view.hasSelection());
    view.setMouseReportingAllowed(true);
    view.feed("\x1b[?1000l");
    view.clearSelection();
    EXPECT_EQ(drag(Qt::NoModifier), "");
    EXPECT_TRUE(view.hasSelection());
}

TEST(TerminalMouseTest, X10ModeReportsPressesAloneThroughTheView) {
    ShownView shown(30, 5);
    TerminalView& view = shown.view;
    RawInputRecorder child(view);
    ASSERT_TRUE(child.started());
    QByteArray lines;
    for (int line = 0; line < 40; ++line)
        lines += "line " + QByteArray::number(line) + "\r\n";
    lines += "\x1b[?9h";
    view.feed(lines);
    EXPECT_EQ(view.lockedTerminal()->mouseMode(), TerminalEmulator::MouseMode::Press);
    auto drag = [&](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, qsizetype expected) {
        return printable(child.bytesFor(
            [&] {
                QTest::mousePress(shown.surface(), button, modifiers, shown.cell(2, 0));
                QTest::mouseMove(shown.surface(), shown.cell(5, 1));
                QTest::mouseRelease(shown.surface(), button, modifiers, shown.cell(5, 1));
            },
            expected));
    };
    EXPECT_EQ(drag(Qt::LeftButton, Qt::NoModifier, 6), "ESC[M #!");
    EXPECT_EQ(drag(Qt::RightButton, Qt::NoModifier, 6), "ESC[M\"#!");
    EXPECT_FALSE(view.hasSelection());
    // With Alt xterm reports a plain press; with Control it sends nothing and the press is the view's
    // own: it selects.
    EXPECT_EQ(drag(Qt::LeftButton, Qt::AltModifier, 6), "ESC[M #!");
    EXPECT_FALSE(view.hasSelection());
    EXPECT_EQ(drag(Qt::LeftButton, Qt::ControlModifier, 0), "");
    EXPECT_TRUE(view.hasSelection());
    // The wheel reports nothing in X10 mode and, as in xterm, does not scroll either.
    TerminalWheelReporter reporter;
    reporter.setTerminalView(&view);
    const QPoint at = shown.cell(3, 1);
    QWheelEvent wheel(QPointF(at), QPointF(shown.surface()->mapToGlobal(at)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_EQ(printable(child.bytesFor([&] { QApplication::sendEvent(shown.surface(), &wheel); }, 0)), "");
    EXPECT_EQ(view.scrollOffset(), 0);
    // The child can ask whether the mode is set.
    EXPECT_EQ(printable(child.bytesFor([&] { view.feed("\x1b[?9$p"); }, 10)), "ESC[?9;1$y");
    view.feed("\x1b[?9l");
    EXPECT_EQ(printable(child.bytesFor([&] { view.feed("\x1b[?9$p"); }, 10)), "ESC[?9;2$y");
    EXPECT_EQ(drag(Qt::LeftButton, Qt::NoModifier, 0), "");
}

TEST(TerminalMouseTest, WheelReportsOrScrollsAndNewChildStartsWithoutMouseModes) {
    ShownView shown(30, 5);
    TerminalView& view = shown.view;
    auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
        const QPoint at = shown.cell(3, 1);
        QWheelEvent event(QPointF(at), QPointF(shown.surface()->mapToGlobal(at)), QPoint(), angle,
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(shown.surface(), &event);
    };
    {
        RawInputRecorder child(view);
        ASSERT_TRUE(child.started());
        view.feed("\x1b[?1000h\x1b[?1006h");
        // The view alone scrolls; reports are the reporter's, one per event whatever its size.
        EXPECT_EQ(printable(child.bytesFor([&] { wheel({0, 120}, Qt::NoModifier); }, 0)), "");
        TerminalWheelReporter reporter;
        reporter.setTerminalView(&view);
        view.scrollToBottom();
        EXPECT_EQ(printable(child.bytesFor([&] { wheel({0, 120}, Qt::NoModifier); }, 10)), "ESC[<64;4;2M");
        EXPECT_EQ(printable(child.bytesFor(
                      [&] {
                          wheel({0, -240}, Qt::ControlModifier);
                      },
                      10)),
                  "ESC[<81;4;2M");
        EXPECT_EQ(printable(child.bytesFor([&] { wheel({0, 60}, Qt::NoModifier); }, 10)), "ESC[<64;4;2M");
        EXPECT_EQ(view.scrollOffset(), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return !view.isProcessRunning(); }));

    // The next child on the same view has not asked for the mouse: the wheel scrolls, three lines a notch.
    RawInputRecorder next(view);
    ASSERT_TRUE(next.started());
    EXPECT_EQ(view.lockedTerminal()->mouseMode(), TerminalEmulator::MouseMode::Off);
    QByteArray lines;
    for (int line = 0; line < 40; ++line)
        lines += "line " + QByteArray::number(line) + "\r\n";
    view.feed(lines);
    EXPECT_EQ(printable(next.bytesFor([&] { wheel({0, 120}, Qt::NoModifier); }, 0)), "");
    EXPECT_EQ(view.scrollOffset(), TerminalView::WheelLines);
    wheel({0, -120}, Qt::NoModifier);
    EXPECT_EQ(view.scrollOffset(), 0);
    wheel({120, 0}, Qt::NoModifier);
    EXPECT_EQ(view.scrollOffset(), 0) << "a horizontal movement does not scroll";

    // Shift+PageUp and Shift+PageDown page through the scroll-back without reaching the child.
    EXPECT_EQ(next.bytesFor([&] { QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier); }, 0), "");
    EXPECT_EQ(view.scrollOffset(), 5);
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(view.scrollOffset(), 5);
    // Output keeps the lines the user reads in place; typing goes back to the live screen.
    view.feed("more\r\n");
    ASSERT_TRUE(waitUntil([&] { return view.scrollOffset() == 6; }));
    EXPECT_EQ(printable(next.bytesFor([&] { QTest::keyClick(&view, Qt::Key_X); }, 1)), "x");
    EXPECT_EQ(view.scrollOffset(), 0);
}
