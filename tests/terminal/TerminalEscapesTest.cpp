/*
 * Checks OSC 52 clipboard handling at two levels: the emulator, through a client that records
 * clipboard writes and reply bytes, and the view, against the system clipboard and the bytes sent
 * to a child program. Writes are decoded from base64 and tagged with their selection targets. Read
 * requests and malformed, empty or oversized payloads produce neither a write nor a reply. The
 * view test also checks that a bell starts a visual flash that ends by itself.
 */
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalView.h"

#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

using namespace kestrum;
using kestrum::terminaltest::RawInputRecorder;
using kestrum::terminaltest::resizeToGrid;
using kestrum::terminaltest::waitUntil;

namespace {

// Records each write as "targets:text", so one string comparison checks both the selection number
// and the decoded text; replies are kept only to show that none are ever sent.
struct ClipboardRecorder : TerminalEmulator::Client {
    QByteArray replies;
    QStringList writes;
    void emulatorReply(QByteArrayView bytes) override { replies.append(bytes); }
    void emulatorClipboardWrite(const QString& text, int targets) override {
        writes.append(QString::number(targets) + QLatin1Char(':') + text);
    }
};

} // namespace

TEST(TerminalEscapesTest, ClipboardWritesAreTakenAndReadsRefused) {
    // Once base64-encoded this is about 266,668 bytes, so it spans many reads yet stays under the
    // bound that drops the 2 << 20 byte payload below.
    const QByteArray large = QByteArray(200'000, 'z');
    struct Case {
        QByteArray input;
        QString expected;
    };
    const Case cases[] = {
        {"\x1b]52;c;aGVsbG8gd29ybGQ=\x07", QStringLiteral("1:hello world")},
        {"\x1b]52;;4pyTIGRvbmU=\x1b\\", QStringLiteral("1:\u2713 done")},
        {"\x1b]52;p;cHJpbWFyeQ==\x07", QStringLiteral("2:primary")},
        {"\x1b]52;cs;Ym90aA==\x07", QStringLiteral("3:both")},
        {"\x1b]52;c;" + large.toBase64() + "\x07", QStringLiteral("1:") + QString::fromLatin1(large)},
        {"\x1b]52;c;?\x07", QString()},
        {"\x1b]52;c;not base64!\x07", QString()},
        {"\x1b]52;c;\x07", QString()},
        {"\x1b]52;7;Y3V0\x07", QString()},
        // Beyond the bound the write is dropped whole, not cut short.
        {"\x1b]52;c;" + QByteArray(2 << 20, 'A') + "\x07", QString()},
    };
    for (const Case& c : cases) {
        TerminalEmulator emulator(3, 20);
        ClipboardRecorder recorder;
        emulator.setClient(&recorder);
        // Split in three, as reads of a pseudo-terminal would.
        const qsizetype third = c.input.size() / 3;
        emulator.feed(c.input.left(third));
        emulator.feed(c.input.mid(third, third));
        emulator.feed(QByteArray(c.input.mid(2 * third) + "after"));
        EXPECT_EQ(recorder.writes.join(QLatin1Char('|')).left(40), c.expected.left(40))
            << c.input.left(20).toStdString();
        // The prefix check above stops at 40 characters, so only the length of the first write can
        // catch a cut-short large payload; no write counts as length 0.
        EXPECT_EQ(recorder.writes.isEmpty() ? 0 : recorder.writes.front().size(), c.expected.size());
        EXPECT_TRUE(recorder.replies.isEmpty()) << "nothing is ever answered";
        EXPECT_EQ(emulator.rowText(0).toStdString(), "after");
    }
}

TEST(TerminalEscapesTest, ViewSetsTheClipboardAnswersNoReadAndFlashesOnBell) {
    TerminalView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    resizeToGrid(view, 40, 5);
    RawInputRecorder child(view);
    ASSERT_TRUE(child.started());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("the user's secret"));

    // Two read requests, one ended by BEL and one by ESC backslash, send the child nothing and
    // leave the clipboard as the user set it.
    EXPECT_EQ(child.bytesFor([&] { view.feed("\x1b]52;c;?\x07\x1b]52;c;?\x1b\\"); }, 0), "");
    EXPECT_EQ(clipboard->text().toStdString(), "the user's secret");
    view.feed("\x1b]52;c;Y29waWVkIGJ5IHRoZSBwcm9ncmFt\x07");
    EXPECT_EQ(clipboard->text().toStdString(), "copied by the program");

    EXPECT_FALSE(view.isFlashing());
    view.feed("\a");
    EXPECT_TRUE(view.isFlashing());
    EXPECT_TRUE(waitUntil([&] { return !view.isFlashing(); }, 1000));
}
