/*
 * Checks that readWholeFile gives back a file's bytes only when the path, followed through a link,
 * names a regular file no larger than the limit. In every other case it gives back nothing and
 * fills in the error text. One table covers a link, a named pipe, a device, a folder and a missing
 * file.
 */
#include "platform/WholeFile.h"

#include "support/StoreTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace kestrum;

TEST(WholeFile, ReadsOnlyARegularFileWithinItsLimit) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    kestrum::test::writeStoreFile(file, "0123456789");
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(file, link));
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    // The pipe has no writer, so opening it to read would block; the check has to refuse it by its
    // kind before any read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case {
        QString path;
        qint64 limit;
        std::optional<QByteArray> content;
        QString error;
    };
    // The limit includes its own value: ten bytes pass with a limit of 10, and the same file fails
    // with a limit of 9.
    const QList<Case> cases{
        {file, 10, QByteArray("0123456789"), QString()},
        {link, 10, QByteArray("0123456789"), QString()},
        {file, 9, std::nullopt, file + QStringLiteral(": it is larger than 9 bytes.")},
        {pipe, 10, std::nullopt, pipe + QStringLiteral(": it is not a regular file.")},
        {QStringLiteral("/dev/zero"), 10, std::nullopt,
         QStringLiteral("/dev/zero: it is not a regular file.")},
        {dir.path(), 10, std::nullopt, dir.path() + QStringLiteral(": it is not a regular file.")},
        {dir.filePath(QStringLiteral("missing")), 10, std::nullopt, QStringLiteral("No such file")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path.toStdString());
        QString error;
        EXPECT_EQ(readWholeFile(row.path, row.limit, &error), row.content);
        // The missing-file text comes from the system, so only its "No such file" part is matched.
        // Rows that expect success give an empty error, and every text ends with that, so those
        // rows don't check the error at all.
        EXPECT_TRUE(error.endsWith(row.error) || error.contains(row.error)) << error.toStdString();
    }
}
