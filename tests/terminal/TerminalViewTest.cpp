/*
 * Drives TerminalView end to end, with real children run by /bin/sh on its pseudo-terminal, bytes
 * fed straight to the emulator with feed, and frames painted through paintContents into a QImage.
 * ViewFixture shows a PaintCountingView sized to a grid and hands it a RecordingDelegate, which
 * logs size, title and directory events and exit statuses. Its run() starts a script and waits for
 * one more termination. RawInputFixture adds a child that puts its terminal in raw mode and copies
 * every byte it reads into a file, so keys, pastes, focus reports and input-method commits can be
 * compared byte for byte.
 */
#include "terminal/TerminalView.h"
#include "terminal/TerminalEnvironment.h"
#include "terminal/TerminalPalette.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <limits>
#include <tuple>

#include <sys/ioctl.h>

using namespace kestrum;
using kestrum::terminaltest::processExists;
using kestrum::terminaltest::resizeToGrid;
using kestrum::terminaltest::waitUntil;

namespace {

// Keeps what the view reports: event strings in arrival order, raw exit statuses, and the window
// size read from the pseudo-terminal at each size event.
struct RecordingDelegate : TerminalViewDelegate {
    QStringList events;
    std::vector<int> terminated;
    // What the pseudo-terminal said its size was when the size event arrived.
    QList<QSize> windowSizesSeen;

    void terminalSizeChanged(TerminalView& source, int columns, int rows) override {
        // Reading TIOCGWINSZ inside the callback shows whether the child's window size was already
        // set when the event fired.
        winsize size{};
        ::ioctl(source.ptyDescriptor(), TIOCGWINSZ, &size);
        windowSizesSeen.append(QSize(size.ws_col, size.ws_row));
        events.append(QStringLiteral("size %1x%2").arg(columns).arg(rows));
    }
    void terminalTitleChanged(TerminalView&, const QString& title) override {
        events.append(QStringLiteral("title ") + title);
    }
    void terminalDirectoryChanged(TerminalView&, const std::optional<QString>& directory) override {
        events.append(QStringLiteral("directory ") + directory.value_or(QStringLiteral("<none>")));
    }
    void terminalProcessTerminated(TerminalView&, std::optional<int> status) override {
        // A termination without a status is stored as -1.
        terminated.push_back(status.value_or(-1));
    }
};

// Counts paints and remembers what the last ones covered.
class PaintCountingView : public TerminalView {
public:
    int paints = 0;
    QRegion painted;

protected:
    // Counts every paint and adds its region; tests reset painted to an empty region just before
    // the change they measure.
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        painted += event->region();
        TerminalView::paintEvent(event);
    }
};

struct ViewFixture {
    PaintCountingView view;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    // Registers the delegate before showing the view, waits until the window is exposed, then
    // resizes it to the requested grid.
    explicit ViewFixture(int columns = 80, int rows = 24) {
        view.setProcessDelegate(delegate);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        resizeToGrid(view, columns, rows);
    }

    std::string row(int index) const { return view.lockedTerminal()->rowText(index).toStdString(); }

    // Notes how many terminations were seen, so the wait ends only on this run's exit and not an
    // earlier one; false if the process does not start or the wait gives up.
    bool run(const QString& script) {
        const size_t before = delegate->terminated.size();
        if (!view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}))
            return false;
        return waitUntil([&] { return delegate->terminated.size() > before; });
    }

    // Paints the view's contents into an image the size of the viewport, so pixels can be checked
    // without reading the screen.
    QImage render() {
        QImage image(view.viewport()->size(), QImage::Format_RGB32);
        QPainter painter(&image);
        view.paintContents(painter, image.rect());
        return image;
    }
};

// Space-separated hex makes mismatched control bytes readable in failure messages.
std::string hex(const QByteArray& bytes) {
    return bytes.toHex(' ').toStdString();
}

} // namespace

TEST(TerminalViewTest, ShellOutputLandsOnTheGrid) {
    ViewFixture fixture(40, 10);
    ASSERT_EQ(fixture.view.lockedTerminal()->columns(), 40);
    ASSERT_EQ(fixture.view.lockedTerminal()->rows(), 10);
    // The script writes a red word, a bold word on 256-colour background 22, a wide character and
    // an e with a combining accent, then 30 numbered lines, then switches to the alternate screen.
    ASSERT_TRUE(fixture.run(QStringLiteral(
        "printf '\\033[31mred\\033[0m \\033[1;48;5;22mbold\\033[0m \\344\\270\\255 e\\314\\201\\r\\n'; "
        "i=1; while [ $i -le 30 ]; do echo line $i; i=$((i+1)); done; "
        "printf '\\033[?1049h\\033[Hfull screen'")));

    const TerminalView::LockedTerminal locked = fixture.view.lockedTerminal();
    const TerminalEmulator& terminal = *locked;
    EXPECT_TRUE(terminal.grid().isAlternateScreen());
    EXPECT_EQ(fixture.row(0), "full screen");
    // Leaving the alternate screen brings back the main grid that the checks below read.
    fixture.view.feed("\x1b[?1049l");

    // 1 styled line and 30 numbered ones in 10 rows, the last row holding the cursor.
    const TerminalGrid& grid = terminal.grid();
    // Those 32 rows in a 10-row screen leave 22 in the scroll-back.
    ASSERT_EQ(grid.scrollbackCount(), 22);
    // In the first line "red " fills cells 0 to 3 and "bold" cells 4 to 7, with the background and
    // bold on cell 4, a blank at 8 and the wide character at 9.
    EXPECT_EQ(terminal.lineText(grid.scrollbackLine(0)).toStdString(), "red bold \xe4\xb8\xad e\xcc\x81");
    EXPECT_EQ(grid.scrollbackLine(0).cells[0].foreground, TerminalColor::indexed(1));
    EXPECT_EQ(grid.scrollbackLine(0).cells[4].background, TerminalColor::indexed(22));
    EXPECT_TRUE(grid.scrollbackLine(0).cells[4].has(TerminalCell::Bold));
    EXPECT_TRUE(grid.scrollbackLine(0).cells[9].has(TerminalCell::Wide));
    for (int index = 1; index < 22; ++index)
        EXPECT_EQ(terminal.lineText(grid.scrollbackLine(index)).toStdString(),
                  "line " + std::to_string(index));
    EXPECT_EQ(fixture.row(8), "line 30");
}

// A large chunk is parsed in pieces: characters, colours and line ends cut at any byte survive.
TEST(TerminalViewTest, LargeChunkKeepsEverySequenceWhole) {
    ViewFixture fixture(40, 10);
    QByteArray chunk;
    std::vector<std::string> expected;
    for (int line = 0; line < 2000; ++line) {
        // Lines of varying length, so that every kind of byte sits at some cut.
        const std::string number = std::to_string(line) + std::string(size_t(line % 7), '-');
        // Colour codes cycle from 31 to 36, the number carries line % 7 dashes, and each line ends
        // with a two-byte and a three-byte UTF-8 character before the reset.
        chunk += "\x1b[3" + QByteArray::number(1 + line % 6) + "m" + QByteArray::fromStdString(number) +
                 " \xc3\xa9\xe4\xb8\xad\x1b[0m\r\n";
        expected.push_back(number + " \xc3\xa9\xe4\xb8\xad");
    }
    fixture.view.feed(chunk);

    const TerminalView::LockedTerminal terminal = fixture.view.lockedTerminal();
    const TerminalGrid& grid = terminal->grid();
    const int stored = grid.scrollbackCount();
    ASSERT_GT(stored, 100);
    // The newest lines of the scroll-back and the screen, each as it was sent and in its colour.
    for (int index = 0; index < stored; ++index) {
        const size_t line = expected.size() - 9 - size_t(stored) + size_t(index);
        const TerminalLine storedLine = grid.scrollbackLine(index);
        ASSERT_EQ(terminal->lineText(storedLine).toStdString(), expected[line]) << "line " << line;
        // 1 + line % 6 is the colour that line was sent in, codes 31 to 36 mapping to indexed
        // colours 1 to 6.
        ASSERT_EQ(storedLine.cells[0].foreground, TerminalColor::indexed(1 + int(line) % 6))
            << "line " << line;
    }
    for (int row = 0; row < 9; ++row)
        EXPECT_EQ(terminal->rowText(row).toStdString(), expected[expected.size() - 9 + size_t(row)]);
}

TEST(TerminalViewTest, ExitStatusArrivesRawAndTerminateStaysSilent) {
    ViewFixture fixture;
    EXPECT_EQ(fixture.view.processId(), 0);
    EXPECT_EQ(fixture.view.ptyDescriptor(), -1);
    // Exit code 1 arrives as the raw wait status 256, the code sitting in the second byte; a death
    // by SIGTERM arrives as 15, the signal number.
    ASSERT_TRUE(fixture.run(QStringLiteral("exit 1")));
    ASSERT_TRUE(fixture.run(QStringLiteral("kill -TERM $$")));
    EXPECT_EQ(fixture.delegate->terminated, (std::vector<int>{256, 15}));
    // The view keeps the last child's process id after that child has ended.
    const pid_t last = fixture.view.processId();
    EXPECT_GT(last, 0);

    ASSERT_TRUE(fixture.view.startProcess(QStringLiteral("/bin/sh"),
                                          {QStringLiteral("-c"), QStringLiteral("echo up; exec sleep 30")}));
    // A second start while a child is running is refused.
    EXPECT_FALSE(
        fixture.view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit")}));
    ASSERT_TRUE(waitUntil([&] { return fixture.row(0) == "up"; }));
    const pid_t child = fixture.view.processId();
    EXPECT_NE(child, last);
    // terminate closes the pseudo-terminal at once but keeps the process id; once the child is
    // gone and a short grace wait has passed, still only two terminations are on record.
    fixture.view.terminate();
    EXPECT_EQ(fixture.view.ptyDescriptor(), -1);
    EXPECT_EQ(fixture.view.processId(), child);
    EXPECT_TRUE(waitUntil([&] { return !processExists(child); }));
    QTest::qWait(30);
    EXPECT_EQ(fixture.delegate->terminated.size(), 2u);

    // The delegate is held weakly: once its owner lets go, events go nowhere.
    fixture.delegate.reset();
    ASSERT_TRUE(fixture.view.startProcess(QStringLiteral("/bin/sh"),
                                          {QStringLiteral("-c"), QStringLiteral("exit 2")}));
    const pid_t unwatched = fixture.view.processId();
    // With the delegate gone, the child still starts and exits; only its end is awaited.
    EXPECT_TRUE(waitUntil([&] { return !processExists(unwatched); }));
}

TEST(TerminalViewTest, TitleAndDirectoryReachTheDelegate) {
    ViewFixture fixture;
    // The titles use OSC 0 ended by BEL and OSC 2 ended by ST. The directory comes as an OSC 7
    // file URL whose %20, written %% for printf, must come out as a space, with the host dropped.
    ASSERT_TRUE(fixture.run(QStringLiteral(
        "printf '\\033]0;first title\\007'; printf '\\033]7;file://host/tmp/with%%20space\\033\\\\'; "
        "printf '\\033]2;second\\033\\\\'")));
    EXPECT_EQ(fixture.delegate->events.join(QLatin1Char('|')).toStdString(),
              "title first title|directory /tmp/with space|title second");
}

TEST(TerminalViewTest, DefaultEnvironmentIsExactlyTheListed) {
    // Each listed variable is saved, set to a known value or unset, and restored once the child
    // has finished.
    const QByteArray names[] = {"LOGNAME",
                                "USER",
                                "DISPLAY",
                                "LC_TYPE",
                                "HOME",
                                "WAYLAND_DISPLAY",
                                "XDG_RUNTIME_DIR",
                                "DBUS_SESSION_BUS_ADDRESS",
                                "PATH",
                                "SHELL"};
    std::vector<std::optional<QByteArray>> saved;
    for (const QByteArray& name : names)
        saved.push_back(qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                    : std::nullopt);
    qputenv("LOGNAME", "tester");
    qputenv("USER", "tester");
    qputenv("DISPLAY", ":7");
    qunsetenv("LC_TYPE");
    qputenv("HOME", "/home/tester");
    qputenv("WAYLAND_DISPLAY", "wayland-3");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/bus");
    qputenv("PATH", "/usr/bin:/bin");
    qputenv("SHELL", "/bin/zsh");

    ViewFixture fixture(100, 20);
    // env with no arguments prints the child's environment, one variable per row.
    ASSERT_TRUE(fixture.view.startProcess(QStringLiteral("/usr/bin/env"), {}));
    ASSERT_TRUE(waitUntil([&] { return !fixture.delegate->terminated.empty(); }));
    for (size_t index = 0; index < std::size(names); ++index) {
        if (saved[index])
            qputenv(names[index].constData(), *saved[index]);
        else
            qunsetenv(names[index].constData());
    }

    // LANG depends on whether the English UTF-8 locale is installed on this machine.
    const bool english = localeIsAvailable("en_US.UTF-8");
    // The list is exact and in order: PATH and SHELL, though set here, must not reach the child,
    // and the unset LC_TYPE and XDG_RUNTIME_DIR must not appear.
    const std::vector<std::string> expected = {
        "TERM=xterm-256color",
        "COLORTERM=truecolor",
        english ? "LANG=en_US.UTF-8" : "LANG=C.UTF-8",
        "LOGNAME=tester",
        "USER=tester",
        "DISPLAY=:7",
        "HOME=/home/tester",
        "WAYLAND_DISPLAY=wayland-3",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/bus",
    };
    std::vector<std::string> lines;
    // Empty rows are skipped so that only env's output is compared.
    for (int row = 0; row < fixture.view.lockedTerminal()->rows(); ++row) {
        if (!fixture.row(row).empty())
            lines.push_back(fixture.row(row));
    }
    EXPECT_EQ(lines, expected);
}

TEST(TerminalViewTest, WindowSizeReachesTheChildBeforeTheSizeEvent) {
    ViewFixture fixture(70, 20);
    ASSERT_TRUE(fixture.view.startProcess(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("stty size; read x; stty size")}));
    // stty size prints rows then columns, so the 70x20 grid reads "20 70"; starting the child
    // reports no size event.
    ASSERT_TRUE(waitUntil([&] { return fixture.row(0) == "20 70"; })) << fixture.row(0);
    EXPECT_TRUE(fixture.delegate->events.isEmpty());

    resizeToGrid(fixture.view, 90, 30);
    ASSERT_EQ(fixture.view.lockedTerminal()->columns(), 90);
    // After the resize, a size event arrived, and the pseudo-terminal already held 90x30 when it
    // did.
    EXPECT_EQ(fixture.delegate->events.last().toStdString(), "size 90x30");
    EXPECT_EQ(fixture.delegate->windowSizesSeen.last(), QSize(90, 30));
    // Enter ends the read, so the script prints the new size.
    fixture.view.send("\r");
    ASSERT_TRUE(waitUntil([&] { return !fixture.delegate->terminated.empty(); }));
    EXPECT_EQ(fixture.row(2), "30 90"); // after the echoed Enter

    // Once the child has ended, resizing reports nothing.
    const qsizetype events = fixture.delegate->events.size();
    resizeToGrid(fixture.view, 60, 15);
    EXPECT_EQ(fixture.delegate->events.size(), events);
}

namespace {

// A child that writes every byte it receives, untouched by the line discipline, into a file.
struct RawInputFixture : ViewFixture {
    // The temporary folder lives as long as the fixture, and the file inside it collects the
    // child's input.
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("input"));

    RawInputFixture() {
        // Raw mode passes control bytes through unchanged, and -echo keeps them off the screen.
        // "ready" appears only after stty has run, so waiting for it means later input is not
        // cooked.
        const QString script = QStringLiteral("stty raw -echo && printf ready && exec cat > '%1'").arg(path);
        EXPECT_TRUE(view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}));
        EXPECT_TRUE(waitUntil([&] { return row(0) == "ready"; }));
    }
    // The child is ended in the destructor body, which runs before the folder member is destroyed.
    ~RawInputFixture() { view.terminate(); }

    QByteArray received() const {
        QFile file(path);
        // Rereads the whole file each time; a file that cannot be opened counts as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The bytes the child got for an action, once they have all arrived.
    QByteArray bytesFor(const std::function<void()>& action, qsizetype expectedSize) {
        // Takes the size before the action, waits until at least expectedSize new bytes arrive or
        // 2000 ms pass, then waits 5 ms more so stray extra bytes also show in the result; with
        // expectedSize 0 the wait ends at once.
        const qsizetype before = received().size();
        action();
        waitUntil([&] { return received().size() >= before + expectedSize; }, 2000);
        QTest::qWait(5);
        return received().mid(before);
    }
};

} // namespace

TEST(TerminalViewTest, KeysArriveAsTheExpectedBytes) {
    RawInputFixture fixture;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        QByteArray expected;
    };
    // Modified cursor and function keys carry the parameter 1 + Shift 1 + Alt 2 + Ctrl 4, so Shift
    // gives 2, Alt 3 and Ctrl 5. Alt puts ESC before the key's bytes. Ctrl+Space sends NUL though
    // its text is empty, and Ctrl+Backspace sends BS where plain Backspace sends DEL.
    const Case cases[] = {
        {Qt::Key_A, none, "a", "a"},
        {Qt::Key_A, shift, "A", "A"},
        {Qt::Key_Eacute, none, "\xc3\xa9", "\xc3\xa9"},
        {Qt::Key_C, ctrl, "\x03", "\x03"},
        {Qt::Key_D, ctrl | shift, "\x04", "\x04"},
        {Qt::Key_BracketLeft, ctrl, "\x1b", "\x1b"},
        {Qt::Key_Space, ctrl, "", QByteArray(1, '\0')},
        {Qt::Key_Slash, ctrl, "\x1f", "\x1f"},
        {Qt::Key_I, ctrl, "\t", "\t"},
        {Qt::Key_B, alt, "b",
         "\x1b"
         "b"},
        {Qt::Key_F, ctrl | alt, "\x06", "\x1b\x06"},
        {Qt::Key_Period, alt, ".", "\x1b."},
        {Qt::Key_Up, none, "", "\x1b[A"},
        {Qt::Key_Down, none, "", "\x1b[B"},
        {Qt::Key_Up, ctrl, "", "\x1b[1;5A"},
        {Qt::Key_Right, shift, "", "\x1b[1;2C"},
        {Qt::Key_Left, alt, "", "\x1b[1;3D"},
        {Qt::Key_Home, none, "", "\x1b[H"},
        {Qt::Key_End, none, "", "\x1b[F"},
        {Qt::Key_End, ctrl, "", "\x1b[1;5F"},
        {Qt::Key_PageUp, none, "", "\x1b[5~"},
        {Qt::Key_PageDown, none, "", "\x1b[6~"},
        {Qt::Key_Insert, none, "", "\x1b[2~"},
        {Qt::Key_Delete, none, "", "\x1b[3~"},
        {Qt::Key_Delete, shift, "", "\x1b[3;2~"},
        {Qt::Key_F1, none, "", "\x1bOP"},
        {Qt::Key_F4, none, "", "\x1bOS"},
        {Qt::Key_F5, none, "", "\x1b[15~"},
        {Qt::Key_F12, none, "", "\x1b[24~"},
        {Qt::Key_F5, ctrl, "", "\x1b[15;5~"},
        {Qt::Key_Tab, none, "\t", "\t"},
        {Qt::Key_Backtab, shift, "", "\x1b[Z"},
        {Qt::Key_Backspace, none, "\x7f", "\x7f"},
        {Qt::Key_Backspace, ctrl, "", "\x08"},
        {Qt::Key_Backspace, alt, "", "\x1b\x7f"},
        {Qt::Key_Return, none, "\r", "\r"},
        {Qt::Key_Return, shift, "\r", "\r"},
        {Qt::Key_Return, alt, "\r", "\x1b\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {Qt::Key_Escape, none, "\x1b", "\x1b"},
        {Qt::Key_5, Qt::KeypadModifier, "5", "5"},
        {Qt::Key_Minus, Qt::KeypadModifier, "-", "-"},
    };
    for (const Case& c : cases) {
        // The text is what the platform would attach; it is empty for special keys, so the key
        // code alone decides.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf8(c.text));
        const QByteArray got =
            fixture.bytesFor([&] { QApplication::sendEvent(&fixture.view, &press); }, c.expected.size());
        EXPECT_EQ(hex(got), hex(c.expected))
            << "key " << c.key << " with " << int(c.modifiers) << " text " << c.text;
    }

    // Modes the child sets change what the same keys send.
    auto press = [&](int key, Qt::KeyboardModifiers modifiers, qsizetype size) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString());
        return hex(fixture.bytesFor([&] { QApplication::sendEvent(&fixture.view, &event); }, size));
    };
    // Mode ?1 puts the cursor keys, and ESC = the keypad, into application mode, so both send ESC
    // O sequences.
    fixture.view.feed("\x1b[?1h\x1b=");
    EXPECT_EQ(press(Qt::Key_Up, none, 3), hex("\x1bOA"));
    EXPECT_EQ(press(Qt::Key_Home, none, 3), hex("\x1bOH"));
    EXPECT_EQ(press(Qt::Key_1, Qt::KeypadModifier, 3), hex("\x1bOq"));
    EXPECT_EQ(press(Qt::Key_Enter, Qt::KeypadModifier, 3), hex("\x1bOM"));
    // Both modes are reset so the cases below start from normal mode.
    fixture.view.feed("\x1b[?1l\x1b>");
    EXPECT_EQ(press(Qt::Key_Up, none, 3), hex("\x1b[A"));

    // The keypad, as xterm sends it. With NumLock its keys send what they show, modifiers or not and in
    // application keypad mode too; Shift turns them into editing keys, which are the child's (not a paste
    // nor a scroll). Application codes only without NumLock. Keys as X delivers them to Qt.
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    struct KeypadCase {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool numLock;
        bool application;
        QByteArray expected;
    };
    const KeypadCase keypadCases[] = {
        {Qt::Key_0, keypad, true, true, "0"},
        {Qt::Key_Period, keypad, true, true, "."},
        {Qt::Key_Plus, keypad, true, true, "+"},
        {Qt::Key_Enter, keypad, true, true, "\r"},
        {Qt::Key_0, keypad | ctrl, true, false, "0"},
        {Qt::Key_Plus, keypad | ctrl, true, false, "+"},
        {Qt::Key_Asterisk, keypad | shift, true, false, "*"},
        {Qt::Key_0, keypad | alt, true, false, "0"},
        {Qt::Key_Enter, keypad | alt, false, false, "\r"},
        {Qt::Key_Insert, keypad | shift, true, false, "\x1b[2;2~"},
        {Qt::Key_PageUp, keypad | shift, true, false, "\x1b[5;2~"},
        {Qt::Key_Clear, keypad | shift, true, false, "\x1b[1;2E"},
        {Qt::Key_Insert, keypad, false, true, "\x1b[2~"},
        {Qt::Key_Insert, keypad | ctrl, false, false, "\x1b[2;5~"},
        {Qt::Key_Clear, keypad, false, false, "\x1b[E"},
        {Qt::Key_Clear, keypad | ctrl, false, true, "\x1b[1;5E"},
        {Qt::Key_Plus, keypad, false, false, "+"},
        {Qt::Key_Plus, keypad, false, true, "\x1bOk"},
        {Qt::Key_Plus, keypad | ctrl, false, true, "\x1bO5k"},
        {Qt::Key_Asterisk, keypad | shift, false, true, "\x1bO2j"},
        {Qt::Key_Enter, keypad, false, true, "\x1bOM"},
        {Qt::Key_Enter, keypad | alt, false, true, "\x1bO3M"},
    };
    // The clipboard holds a known word, so a Shift keypad key taken as a paste would send it and
    // fail the byte check; the old text is restored afterwards.
    const QString before = QGuiApplication::clipboard()->text();
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    for (const KeypadCase& c : keypadCases) {
        // Selects the application or the normal keypad for each case.
        fixture.view.feed(c.application ? "\x1b=" : "\x1b>");
        // NumLock reaches the view only through the native modifiers, 0x10 when the case has it
        // on.
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, 0, 0, c.numLock ? 0x10 : 0);
        EXPECT_EQ(
            hex(fixture.bytesFor([&] { QApplication::sendEvent(&fixture.view, &event); }, c.expected.size())),
            hex(c.expected))
            << "key " << c.key << " with " << int(c.modifiers) << (c.numLock ? " NumLock" : "")
            << (c.application ? " application keypad" : "");
    }
    QGuiApplication::clipboard()->setText(before);
    // Shift+PageUp on the keypad went to the child, so the view did not scroll.
    EXPECT_EQ(fixture.view.scrollOffset(), 0);
    // With the cursor keys in application mode, Begin is ESC O E like the arrows.
    fixture.view.feed("\x1b[?1h");
    EXPECT_EQ(press(Qt::Key_Clear, keypad, 3), hex("\x1bOE"));
    fixture.view.feed("\x1b[?1l\x1b>");

    // Pastes: line ends become Enter, other controls and DEL spaces (a paste never acts as keys), and the
    // bracket cannot be closed from inside.
    struct Paste {
        const char* modes;
        QString text;
        QByteArray expected;
    };
    // Modes persist between cases, so from the 2004 case on every paste is bracketed. Nine Latin-1
    // characters become six blanks for the controls and DEL, the tab, a blank and "!". NUL also
    // becomes a blank. Inside brackets the closing marker is cut out rather than blanked. In the
    // sixth case, cutting the inner marker joins the outer pieces into a second one, which must go
    // too, leaving "xz". In the last, ESC and ^C are blanked even inside brackets.
    const Paste pastes[] = {
        {"", QStringLiteral("a\nb\r\nc"), "a\rb\rc"},
        {"", QStringLiteral("a\x1b[Ab"), "a [Ab"},
        {"", QString::fromLatin1("\x03\x04\x1a\x7f\x08\x01\t\x1f!", 9), "      \t !"},
        {"", QString::fromLatin1("x\0y", 3), "x y"},
        {"\x1b[?2004h", QStringLiteral("x\r\ny\x1b[201~z"), "\x1b[200~x\ryz\x1b[201~"},
        // Removing the closing bracket must not leave one that the removal itself put together.
        {"", QStringLiteral("x\x1b[20\x1b[201~1~z"), "\x1b[200~xz\x1b[201~"},
        {"", QStringLiteral("\x1b[A\x03"), "\x1b[200~ [A \x1b[201~"},
    };
    for (const Paste& p : pastes) {
        fixture.view.feed(p.modes);
        EXPECT_EQ(hex(fixture.bytesFor([&] { fixture.view.paste(p.text); }, p.expected.size())),
                  hex(p.expected))
            << p.text.toStdString();
    }

    fixture.view.feed("\x1b[?1004h");
    QFocusEvent out(QEvent::FocusOut);
    QFocusEvent in(QEvent::FocusIn);
    EXPECT_EQ(hex(fixture.bytesFor([&] { QApplication::sendEvent(&fixture.view, &out); }, 3)), hex("\x1b[O"));
    EXPECT_EQ(hex(fixture.bytesFor([&] { QApplication::sendEvent(&fixture.view, &in); }, 3)), hex("\x1b[I"));
}

TEST(TerminalViewTest, PreeditIsDrawnAtTheCursorAndCommitIsWritten) {
    RawInputFixture fixture;
    // The cursor moves to row 3, column 5 (1-based), the cell at index 4 of row 2.
    fixture.view.feed("\x1b[3;5H");
    const QRect cell(4 * fixture.view.cellWidth(), 2 * fixture.view.cellHeight(), fixture.view.cellWidth(),
                     fixture.view.cellHeight());
    // The reported rectangle is in the view's coordinates, so the viewport's offset inside the
    // view is added.
    const QRect reported = fixture.view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(reported, cell.translated(fixture.view.viewport()->pos()));

    const QRgb background = fixture.view.backgroundColor().rgb();
    const QRgb foreground = fixture.view.foregroundColor().rgb();
    // The cell's bottom line shows the pre-edit underline only while there is a pre-edit string.
    const QPoint underline(cell.left() + cell.width() / 2, cell.bottom() - 1);
    // Looks down the lower half of the cursor cell, at its centre column, for any pixel in the
    // foreground colour.
    auto underlineColour = [&] {
        const QImage image = fixture.render();
        QRgb found = background;
        for (int y = cell.top() + cell.height() / 2; y <= cell.bottom(); ++y) {
            if (image.pixel(underline.x(), y) == foreground)
                found = foreground;
        }
        return found;
    };
    fixture.view.feed("\x1b[4 q"); // an underline cursor would look the same: use a bar
    fixture.view.feed("\x1b[6 q");
    EXPECT_EQ(underlineColour(), background);

    const QByteArray before = fixture.received();
    // A pre-edit string with no attributes; the child must not receive it.
    QInputMethodEvent preedit(QStringLiteral("\xe3\x81\x82"), {});
    QApplication::sendEvent(&fixture.view, &preedit);
    EXPECT_EQ(underlineColour(), foreground);
    QTest::qWait(20);
    EXPECT_EQ(fixture.received(), before) << "pre-edit text must not reach the child";

    QInputMethodEvent commit;
    // Two characters of three UTF-8 bytes each, six bytes in all.
    commit.setCommitString(QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac"));
    EXPECT_EQ(hex(fixture.bytesFor([&] { QApplication::sendEvent(&fixture.view, &commit); }, 6)),
              hex("\xe6\x97\xa5\xe6\x9c\xac"));
    // The commit leaves no pre-edit string, so the underline is gone.
    EXPECT_EQ(underlineColour(), background);
}

TEST(TerminalViewTest, DrawsColoursCursorAndDefaults) {
    ViewFixture fixture(20, 5);
    TerminalView& view = fixture.view;
    view.setForegroundColor(QColor(200, 210, 220));
    view.setBackgroundColor(QColor(10, 20, 30));
    // Two red cells, two 24-bit cells, two reverse-video cells with default colours, then the
    // cursor moves to row 2, column 3 (1-based), cell (2, 1).
    view.feed("\x1b[41m  \x1b[48;2;1;2;3m  \x1b[7m  \x1b[0m\x1b[2;3H");
    const QImage image = fixture.render();
    const int w = view.cellWidth();
    const int h = view.cellHeight();
    // Samples the centre of each cell.
    auto at = [&](int row, int column) { return image.pixel(column * w + w / 2, row * h + h / 2); };
    EXPECT_EQ(at(0, 0), xtermPalette()[1]);
    EXPECT_EQ(at(0, 2), qRgb(1, 2, 3));
    EXPECT_EQ(at(0, 4), qRgb(200, 210, 220)) << "reverse video swaps default colours";
    EXPECT_EQ(at(0, 7), qRgb(10, 20, 30));
    // Focused: a filled block; unfocused: a hollow one, its outline in the foreground colour.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(&view, &in);
    // A focused block cursor fills its cell with the foreground colour.
    EXPECT_EQ(fixture.render().pixel(2 * w + w / 2, h + h / 2), qRgb(200, 210, 220));
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&view, &out);
    const QImage unfocused = fixture.render();
    // x = 2 * w is the cell's left edge, on the hollow outline; the centre stays background.
    EXPECT_EQ(unfocused.pixel(2 * w, h + h / 2), qRgb(200, 210, 220));
    EXPECT_EQ(unfocused.pixel(2 * w + w / 2, h + h / 2), qRgb(10, 20, 30));

    // Screen-wide reverse video swaps the defaults everywhere.
    view.feed("\x1b[?5h");
    EXPECT_EQ(fixture.render().pixel(15 * w, 4 * h + h / 2), qRgb(200, 210, 220));
}

TEST(TerminalViewTest, RepaintsOnlyChangedRowsAndHoldsSynchronizedUpdates) {
    ViewFixture fixture(40, 10);
    PaintCountingView& view = fixture.view;
    // Lets the startup paints settle before the region is reset.
    QTest::qWait(50);
    const int h = view.cellHeight();

    view.painted = QRegion();
    view.feed("\x1b[4;1Hx");
    ASSERT_TRUE(waitUntil([&] { return !view.painted.isEmpty(); }));
    // A further short wait lets any extra paint land before the region is compared.
    QTest::qWait(30);
    // The cursor moved from row 0 to row 3: those two rows and nothing else.
    EXPECT_EQ(view.painted,
              QRegion(0, 0, view.viewport()->width(), h) + QRegion(0, 3 * h, view.viewport()->width(), h));

    const int before = view.paints;
    // Mode 2026 opens a synchronized update; the clear and redraw inside it must not be painted
    // until the mode ends.
    view.feed("\x1b[?2026h\x1b[2J\x1b[Hredrawn");
    EXPECT_TRUE(view.isHoldingRepaints());
    QTest::qWait(60);
    EXPECT_EQ(view.paints, before) << "painted half a synchronized update";
    view.feed("\x1b[?2026l");
    EXPECT_FALSE(view.isHoldingRepaints());
    EXPECT_TRUE(waitUntil([&] { return view.paints > before; }));

    // A child that never ends its update gets its screen shown after the safety limit.
    view.setSynchronizedOutputTimeout(40);
    const int held = view.paints;
    view.feed("\x1b[?2026hpending");
    // After 15 ms the 40 ms limit has not passed, so nothing has been painted yet.
    QTest::qWait(15);
    EXPECT_EQ(view.paints, held);
    EXPECT_TRUE(waitUntil([&] { return view.paints > held; }, 1000));
    EXPECT_FALSE(view.isHoldingRepaints());
}

TEST(TerminalViewTest, ScrollbackThroughScrollBarAndWheel) {
    ViewFixture fixture(30, 10);
    TerminalView& view = fixture.view;
    QByteArray lines;
    for (int line = 1; line <= 100; ++line)
        lines += "line " + QByteArray::number(line) + "\r\n";
    view.feed(lines);
    // 100 lines plus the empty cursor row fill 101 rows of a 10-row screen, 91 of them in the
    // scroll-back; the bar at its maximum is the bottom.
    ASSERT_TRUE(waitUntil([&] { return view.verticalScrollBar()->maximum() == 91; }));
    EXPECT_EQ(view.verticalScrollBar()->value(), 91);
    EXPECT_EQ(view.scrollOffset(), 0);

    view.verticalScrollBar()->setValue(0);
    // scrollOffset counts lines up from the bottom, so bar value 0 is an offset of 91.
    EXPECT_EQ(view.scrollOffset(), 91);

    // New output does not move what the user is reading.
    view.feed("more 1\r\nmore 2\r\n");
    ASSERT_TRUE(waitUntil([&] { return view.verticalScrollBar()->maximum() == 93; }));
    // Two more lines raise the maximum to 93. The offset grows with it while the bar stays at 0,
    // so the same text stays in view.
    EXPECT_EQ(view.scrollOffset(), 93);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);

    view.scrollToBottom();
    // An angle delta of +120, one wheel notch away from the user, scrolls up by WheelLines.
    QWheelEvent wheel(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_EQ(view.scrollOffset(), TerminalView::WheelLines);

    // Typing returns to the live screen; clearing the history empties the scroll bar.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&view, &key);
    EXPECT_EQ(view.scrollOffset(), 0);
    view.verticalScrollBar()->setValue(10);
    // ED 3 erases the scroll-back, which also resets the offset although the view was scrolled by
    // 10.
    view.feed("\x1b[3J");
    ASSERT_TRUE(waitUntil([&] { return view.verticalScrollBar()->maximum() == 0; }));
    EXPECT_EQ(view.scrollOffset(), 0);
}

// Without the preferred font, and with a monospace family that has no bold face of its own, bold text
// still has more ink than plain text and an accent sits over its letter. Fonts are chosen once per
// process, so the check runs in a child of this program with a fontconfig that hides the preferred
// family and every bold face.
TEST(TerminalViewTest, FallbackFontKeepsBoldAndMarks) {
    // The run started by the parent branch below takes this branch, marked by the variable the
    // parent sets.
    if (qEnvironmentVariableIsSet("KESTRUM_FALLBACK_FONT_CHILD")) {
        ASSERT_NE(QFontInfo(TerminalView::defaultFont()).family(), QStringLiteral("JetBrains Mono"));
        ViewFixture fixture(20, 3);
        TerminalView& view = fixture.view;
        view.feed("MMMM \x1b[1mMMMM\x1b[m\r\ne\xcc\x81 \x1b[1m\xc3\xa9\x1b[m");
        const QImage image = fixture.render();
        const QRgb background = view.backgroundColor().rgb();
        const int cell = view.cellWidth();
        // Counts non-background pixels over the given columns of a row, plus half a cell past the
        // last to catch overhang, and records the leftmost and rightmost inked x.
        auto ink = [&](int firstColumn, int lastColumn, int row) {
            int count = 0;
            int left = std::numeric_limits<int>::max();
            int right = -1;
            for (int y = row * view.cellHeight(); y < (row + 1) * view.cellHeight(); ++y) {
                for (int x = firstColumn * cell; x < (lastColumn + 1) * cell + cell / 2; ++x) {
                    if (image.pixel(x, y) != background) {
                        ++count;
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
            }
            return std::tuple{count, left, right};
        };
        const auto [plain, plainLeft, plainRight] = ink(0, 3, 0);
        const auto [bold, boldLeft, boldRight] = ink(5, 8, 0);
        // Bold needs more than 10 % more ink: with 400 plain pixels, over 440.
        EXPECT_GT(bold, plain + plain / 10) << "plain " << plain << " bold " << bold;
        // The decomposed accent inks no more than the cell of its letter.
        const auto [accented, accentLeft, accentRight] = ink(0, 0, 1);
        EXPECT_GT(accented, 0);
        // The scan runs to 1.5 cells, so a mark drifting into column 1 would push accentRight to
        // cell or beyond.
        EXPECT_LT(accentRight, cell) << "ink from " << accentLeft << " to " << accentRight;
        return;
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile config(folder.filePath(QStringLiteral("fonts.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The config includes the system one, keeps its cache in the temporary folder, and rejects the
    // preferred family and every bold-weight face.
    config.write(
        QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                       "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                       "<cachedir>%1</cachedir>\n<selectfont><rejectfont>\n"
                       "<pattern><patelt name=\"family\"><string>JetBrains Mono</string></patelt></pattern>\n"
                       "<pattern><patelt name=\"weight\"><const>bold</const></patelt></pattern>\n"
                       "</rejectfont></selectfont>\n</fontconfig>\n")
            .arg(folder.filePath(QStringLiteral("cache")))
            .toUtf8());
    config.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), config.fileName());
    environment.insert(QStringLiteral("KESTRUM_FALLBACK_FONT_CHILD"), QStringLiteral("1"));
    // The child runs this same binary limited to this test, offscreen, with the new config and the
    // marker variable; merged output goes into the failure messages.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TerminalViewTest.FallbackFontKeepsBoldAndMarks")});
    // The child gets up to 60 s, and passes only if it exits with 0 and gtest reports one passed
    // test.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}
