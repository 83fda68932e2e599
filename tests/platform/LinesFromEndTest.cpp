/*
 * Tests readLinesFromEnd, which hands a file's lines to a callback, last line first, and returns
 * whether the file was read. One helper collects every line without ever asking to stop. A second
 * helper builds the expected answer by splitting the whole text at line feeds, dropping empty
 * lines and lines over the length limit, and reversing the rest. The tests compare the two over
 * random texts and block sizes. They also check that a true return from the callback ends the
 * walk, and that only regular files, reached directly or through a link, are read while a watched
 * named pipe is never opened.
 */
#include "platform/LinesFromEnd.h"

#include "support/OpenWatch.h"
#include "support/StoreTestSupport.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

using namespace kestrum;

namespace {

// The callback returns false, which asks for more, so every line the reader gives reaches the
// list. When read is given, it receives the function's own result.
QList<QByteArray> linesFromEnd(const QString& path, LinesFromEndLimits limits, bool* read = nullptr) {
    QList<QByteArray> lines;
    const bool ok = readLinesFromEnd(
        path,
        [&](QByteArrayView line) {
            lines.append(line.toByteArray());
            return false;
        },
        limits);
    if (read)
        *read = ok;
    return lines;
}

// What splitting the whole file at line feeds gives, last line first.
QList<QByteArray> expectedLines(const QByteArray& text, qsizetype longestLine) {
    QList<QByteArray> lines;
    for (const QByteArray& line : text.split('\n')) {
        // A carriage return stays part of the line and counts toward its length, so with
        // longestLine 5 the text "abcde\r\n" is expected to give no lines at all.
        if (!line.isEmpty() && line.size() <= longestLine)
            lines.prepend(line);
    }
    return lines;
}

} // namespace

// Lines cut by block edges anywhere: every small block size against random text of short, empty, long
// and carriage-return-ended lines, with and without a last line feed.
TEST(LinesFromEnd, GivesTheLinesOfTheWholeFileLastFirstWhateverTheBlocks) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text"));
    // A fixed seed draws the same 200 texts on every run, so a failure repeats.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        QByteArray text;
        // Zero to eleven lines per round, so an empty file is covered too.
        const int lines = int(random() % 12);
        for (int line = 0; line < lines; ++line) {
            // A quarter of the lines are empty. Of the rest, about one in five is drawn below 40
            // bytes and the others below 6, so some lines pass the limit of 5 chosen below.
            const int length = random() % 4 == 0 ? 0 : int(random() % (random() % 5 == 0 ? 40 : 6));
            for (int i = 0; i < length; ++i)
                text += char('a' + random() % 26);
            if (random() % 4 == 0)
                text += '\r';
            // Every line but the last is ended. The last gets its line feed half the time,
            // covering a file that ends without one.
            if (line + 1 < lines || random() % 2 == 0)
                text += '\n';
        }
        kestrum::test::writeStoreFile(path, text);
        // Block sizes of 1 to 9 bytes cut lines at every offset. One round in three uses a longest
        // line of 5; the others use 1000, which no drawn line (at most 39 bytes plus a carriage
        // return) reaches.
        const LinesFromEndLimits limits{qsizetype(1 + random() % 9), qsizetype(random() % 3 == 0 ? 5 : 1000)};
        SCOPED_TRACE(testing::Message() << "block " << limits.blockSize << ", longest " << limits.longestLine
                                        << ", text \"" << text.toStdString() << '"');
        bool read = false;
        EXPECT_EQ(linesFromEnd(path, limits, &read), expectedLines(text, limits.longestLine));
        EXPECT_TRUE(read);
    }
}

// The callback returns true at "second", so only "third" and "second" may be seen. The 100000-byte
// line in front is never handed over.
TEST(LinesFromEnd, StopsWhereAsked) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text"));
    kestrum::test::writeStoreFile(path, QByteArray(100000, 'x') + "\nfirst\nsecond\nthird\n");
    QList<QByteArray> seen;
    EXPECT_TRUE(readLinesFromEnd(path, [&](QByteArrayView line) {
        seen.append(line.toByteArray());
        return line == "second";
    }));
    EXPECT_EQ(seen, (QList<QByteArray>{"third", "second"}));
}

// Nothing but a regular file is opened, and none of these waits for anything.
TEST(LinesFromEnd, RefusesAnythingButARegularFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    kestrum::test::writeStoreFile(file, "a\nb\n");
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(file, link));
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    // A reader opening a named pipe blocks until a writer appears, so pipeWatch reports whether
    // any case opened it rather than letting the test hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString pipeLink = dir.filePath(QStringLiteral("pipe-link"));
    ASSERT_TRUE(QFile::link(pipe, pipeLink));
    kestrum::test::OpenWatch pipeWatch(pipe);
    ASSERT_TRUE(pipeWatch.watching());
    // A plain file and a link to it are read, giving both lines last first. The pipe, a link to
    // it, a character device, a folder and a missing path give no lines and false.
    const struct {
        QString path;
        bool read;
        QList<QByteArray> lines;
    } cases[] = {
        {file, true, {"b", "a"}},
        {link, true, {"b", "a"}},
        {pipe, false, {}},
        {pipeLink, false, {}},
        {QStringLiteral("/dev/zero"), false, {}},
        {dir.path(), false, {}},
        {dir.filePath(QStringLiteral("missing")), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // read starts at the opposite of the expected result, so the check below passes only if
        // the call actually set it.
        bool read = !c.read;
        EXPECT_EQ(linesFromEnd(c.path, {}, &read), c.lines);
        EXPECT_EQ(read, c.read);
        EXPECT_FALSE(pipeWatch.opened()) << "the named pipe was opened";
    }
}
