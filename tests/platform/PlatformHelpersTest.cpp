/*
 * Tests small platform helpers one at a time: strict UUID text, file URLs and path normalisation,
 * whole-second UTC dates, shell quoting, atomic file writes, locale-independent number text, a
 * move-only connection guard, the open-descriptor limit, and the wait for background thread pools.
 * Several tests change process-wide state such as resource limits, the C numeric locale and the
 * environment, then set it back so later tests see the usual values. The atomic-write tests
 * provoke real failures through the kernel: a file-size limit makes one write fail and kills a
 * child process in the middle of another.
 */
#include "platform/AtomicFile.h"
#include "platform/DescriptorLimit.h"
#include "platform/FileUrl.h"
#include "platform/IsoDate.h"
#include "platform/MainThread.h"
#include "platform/Numbers.h"
#include "platform/ScopedConnection.h"
#include "platform/ShellQuote.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace kestrum;

// Only the bare 36-character hyphenated form is accepted, in either case, and text comes back in
// upper case. Braces, a short or long last group, a wrong separator, a non-hex letter, plain words
// and empty text are refused.
TEST(Uuid, StrictText) {
    const QString upper = u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"_qs;
    ASSERT_TRUE(parseUuid(upper));
    EXPECT_EQ(uuidText(*parseUuid(upper)), upper);
    EXPECT_EQ(parseUuid(upper.toLower()), parseUuid(upper));
    EXPECT_EQ(parseUuid(u"00000000-0000-0000-0000-000000000000"_qs), QUuid());

    for (const char* bad : {"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F",
                            "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9A", "0A1B2C3D04E5F-6071-8293-A4B5C6D7E8F9",
                            "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8G9", "garbage", ""})
        EXPECT_FALSE(parseUuid(QString::fromLatin1(bad))) << bad;
    // U+0660 is a Unicode decimal digit outside ASCII, which QChar::isDigit accepts. The parser
    // must take only ASCII hex here.
    EXPECT_FALSE(parseUuid(u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F\u0660"_qs));
}

// A folder URL ends in a slash, so it differs from the same path as a file. Its text
// percent-encodes spaces and UTF-8 bytes, while urlPath gives the plain path back without the
// slash. Empty or relative text gives an invalid URL.
TEST(FileUrl, TextAndPaths) {
    const QUrl folder = fileUrl(u"/tmp/my repo/Ünïcode"_qs, true);
    EXPECT_EQ(urlText(folder), u"file:///tmp/my%20repo/%C3%9Cn%C3%AFcode/"_qs);
    EXPECT_EQ(urlPath(folder), u"/tmp/my repo/Ünïcode"_qs);
    EXPECT_EQ(urlFromText(urlText(folder)), folder);
    EXPECT_EQ(urlText(fileUrl(u"/tmp/x.txt"_qs)), u"file:///tmp/x.txt"_qs);
    EXPECT_FALSE(urlFromText(u""_qs).isValid());
    EXPECT_FALSE(urlFromText(u"relative/path"_qs).isValid());
    EXPECT_NE(fileUrl(u"/a"_qs), fileUrl(u"/a"_qs, true));
}

// The temporary folder can itself sit behind a link, so its canonical path is the base for
// comparing against fully resolved results.
TEST(FileUrl, NormalizedPathResolvesLinksForMissingPaths) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(real).mkpath(u"target/inner"_qs));
    ASSERT_TRUE(QFile::link(real + u"/target", real + u"/link"));

    EXPECT_EQ(normalizedPath(real + u"/link/inner"), real + u"/target/inner");
    // Only the existing prefix can be resolved: link becomes target, and the missing rest is kept
    // as written.
    EXPECT_EQ(normalizedPath(real + u"/link/missing/deeper"), real + u"/target/missing/deeper");
    EXPECT_EQ(normalizedPath(real + u"/link/inner/../missing/./x"), real + u"/target/missing/x");
    // Under a root that does not exist nothing resolves, and the path is only folded lexically, so
    // a/../b becomes b.
    EXPECT_EQ(normalizedPath(u"/nonexistent-root-kestrum/a/../b"_qs), u"/nonexistent-root-kestrum/b"_qs);
    EXPECT_EQ(normalizedFileUrl(fileUrl(real + u"/link/new", true)), fileUrl(real + u"/target/new", true));
}

// The input carries 734 ms and a +01:00 offset; its text drops the milliseconds and moves the hour
// back by one to UTC with a Z. Parsing keeps a fraction when one is given: ":07Z" is the input
// less 734 ms, and ":07.5Z" is 500 ms later, so 234 ms less. The offset form parses to the same
// instant. A missing zone, a bare date, a word, empty text and month 13 fail.
TEST(IsoDate, WholeSecondsUtc) {
    const QDateTime date = QDateTime::fromString(u"2026-12-14T06:11:07.734+01:00"_qs, Qt::ISODateWithMs);
    EXPECT_EQ(isoDateText(date), u"2026-12-14T05:11:07Z"_qs);
    ASSERT_TRUE(parseIsoDate(u"2026-12-14T05:11:07Z"_qs));
    EXPECT_EQ(*parseIsoDate(u"2026-12-14T05:11:07Z"_qs), date.addMSecs(-734));
    EXPECT_EQ(*parseIsoDate(u"2026-12-14T05:11:07.5Z"_qs), date.addMSecs(-234));
    EXPECT_EQ(*parseIsoDate(u"2026-12-14T06:11:07+01:00"_qs), date.addMSecs(-734));
    for (const char* bad : {"2026-12-14T05:11:07", "2026-12-14", "yesterday", "", "2026-13-14T05:11:07Z"})
        EXPECT_FALSE(parseIsoDate(QString::fromLatin1(bad))) << bad;
}

// Each text is quoted into a /bin/sh command line and printed back with printf %s, which adds
// nothing. The output must therefore match exactly, including empty text, quotes, $, backticks,
// backslashes and a newline.
TEST(ShellQuote, RoundTripsThroughShell) {
    for (const QString& text :
         {u""_qs, u"plain"_qs, u"it's"_qs, u"a b $HOME `id` \\ \"q\"\nline"_qs, u"''"_qs}) {
        QProcess sh;
        sh.start(u"/bin/sh"_qs, {u"-c"_qs, u"printf %s " + shellQuoted(text)});
        ASSERT_TRUE(sh.waitForFinished(-1));
        EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), text);
    }
    // A single quote inside is written as: close the quote, escaped quote, reopen.
    EXPECT_EQ(shellQuoted(u"it's"_qs), u"'it'\\''s'"_qs);
}

// sub does not exist yet, so this first write, whose empty result means success, also shows that
// missing parent folders are made.
TEST(AtomicFile, WritesWithModeAndKeepsOldFileOnFailure) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"sub/file.txt"_qs);
    ASSERT_FALSE(writeFileAtomically(
        path, "old",
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
            QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // The mask keeps Qt's user, group and other flags, which mirror the chmod digits, so 0x0755
    // reads as mode 755.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0777, QFileDevice::Permissions(0x0755));

    // Make the write itself fail. A file-size limit works even for root, whom a read-only folder does not
    // stop.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, writing past the limit fails with an error instead of ending the
    // process. A soft limit of 2 bytes lets "much longer new content" start but not finish. The
    // saved limit is set back before any assertion, since a failed ASSERT returns at once and
    // would leave it lowered.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 2;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto error = writeFileAtomically(path, "much longer new content");
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(error);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old");
    // A single entry shows the failed write left no temporary file beside the target.
    EXPECT_EQ(QDir(dir.filePath(u"sub"_qs)).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Root can write into a read-only folder, so this part runs only for other users. With sub
    // read-only, the write must fail and leave "old" in place.
    if (geteuid() != 0) {
        QFile::setPermissions(dir.filePath(u"sub"_qs), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_TRUE(writeFileAtomically(path, "new"));
        // Write permission goes back so the temporary folder can be removed.
        QFile::setPermissions(dir.filePath(u"sub"_qs),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile again(path);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), "old");
    }
}

// A write that a crash cuts short leaves no temporary behind, also where no later launch would clear it
// away (the folder of a file reached through a link).
TEST(AtomicFile, AWriteKilledHalfWayLeavesNothingBehind) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"file"_qs);
    ASSERT_FALSE(writeFileAtomically(path, "old"));
    // Past the file-size limit the kernel's signal ends the process in the middle of its write.
    const auto killedWhileWriting = [&] {
        // This runs in the death-test child. A zero core limit keeps the kill from dumping core,
        // and a 64 KiB file-size limit with SIGXFSZ back at its default kills the process inside
        // the 1 MiB write. _Exit ends the child without a signal should the write return, which
        // EXPECT_EXIT then counts as a failure.
        rlimit limit{};
        setrlimit(RLIMIT_CORE, &limit);
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);
        writeFileAtomically(path, QByteArray(1024 * 1024, 'x'));
        std::_Exit(0);
    };
    EXPECT_EXIT(killedWhileWriting(), testing::KilledBySignal(SIGXFSZ), "");
    // Hidden and system entries are listed too, so a leftover temporary with a hidden name would
    // show up beside "file".
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).join(u", ").toStdString(),
              "file");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old");
}

TEST(Numbers, IgnoreCommaDecimalLocale) {
    // Build a comma-decimal locale of our own so the test does not depend on the machine's locales.
    QTemporaryDir localeDir;
    // localedef builds the de_DE locale into a private folder, and LOCPATH makes setlocale look
    // there. If that fails, the test is skipped with LOCPATH cleared.
    QProcess localedef;
    localedef.start(u"localedef"_qs,
                    {u"-i"_qs, u"de_DE"_qs, u"-f"_qs, u"UTF-8"_qs, localeDir.filePath(u"de_DE.UTF-8"_qs)});
    localedef.waitForFinished(-1);
    qputenv("LOCPATH", localeDir.path().toLocal8Bit());
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        qunsetenv("LOCPATH");
        GTEST_SKIP() << "could not generate a de_DE.UTF-8 locale here";
    }
    // snprintf printing 0,5 proves the comma locale took effect before the helpers are checked
    // under it.
    char printed[32];
    std::snprintf(printed, sizeof printed, "%g", 0.5);
    EXPECT_STREQ(printed, "0,5");

    // The helpers must still write a point with full round-trip precision, accept an exponent and
    // a leading plus, and refuse a comma, empty text, trailing characters and an integer past 64
    // bits.
    EXPECT_EQ(formatDouble(0.5), "0.5");
    EXPECT_EQ(formatDouble(0.5416666666666666), "0.5416666666666666");
    EXPECT_EQ(parseDouble("0.2708333333333333"), 0.2708333333333333);
    EXPECT_EQ(parseDouble("1e3"), 1000.0);
    EXPECT_EQ(parseDouble("+2"), 2.0);
    EXPECT_FALSE(parseDouble("0,5"));
    EXPECT_FALSE(parseDouble(""));
    EXPECT_FALSE(parseDouble("1.5x"));
    EXPECT_EQ(parseInt64("-42"), -42);
    EXPECT_FALSE(parseInt64("99999999999999999999"));

    std::setlocale(LC_NUMERIC, saved.c_str());
    qunsetenv("LOCPATH");
}

// The connection fires for "a", and after the move it fires for "b" through its new owner while
// the moved-from guard tests false. Leaving the scope disconnects, so "c" adds nothing and the
// count is 2.
TEST(ScopedConnection, DisconnectsWhenDropped) {
    QTimer timer;
    int calls = 0;
    {
        ScopedConnection connection = QObject::connect(&timer, &QTimer::objectNameChanged, [&] { ++calls; });
        timer.setObjectName(u"a"_qs);
        ScopedConnection moved = std::move(connection);
        EXPECT_FALSE(connection);
        timer.setObjectName(u"b"_qs);
    }
    timer.setObjectName(u"c"_qs);
    EXPECT_EQ(calls, 2);
}

TEST(DescriptorLimit, RaisesTheSoftLimitToTheHardLimit) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    // With a hard limit of 256 or less, lowering the soft limit to 256 would leave nothing for the
    // helper to raise. Otherwise the helper must lift the soft limit to the hard one, leave the
    // hard one unchanged, and the original is set back after.
    if (original.rlim_max <= 256)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    rlimit lowered = original;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    EXPECT_TRUE(raiseDescriptorLimit());
    rlimit raised{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, original.rlim_max);
    EXPECT_EQ(raised.rlim_max, original.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &original);
}

// The wait before the process ends covers a pool that a layer above added, not only the pools here.
TEST(BackgroundWork, TheWaitCoversAnAddedPool) {
    auto* pool = new QThreadPool; // added pools live for good
    addBackgroundPool(*pool);
    QSemaphore started;
    std::atomic<bool> done{false};
    pool->start([&] {
        started.release();
        QThread::msleep(300);
        done = true;
    });
    // Waiting until the task has started means waitForBackgroundWork cannot pass just because
    // nothing was running yet. The task sleeps 300 ms, and the 60-second bound only caps a hang.
    started.acquire();
    waitForBackgroundWork(60'000);
    EXPECT_TRUE(done);
}
