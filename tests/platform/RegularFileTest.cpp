/*
 * Tests RegularFile::open and isRegularFile against each kind of entry a path can name: a file,
 * links to it, a named pipe, a dangling link, a link loop, a device, a folder, a missing path and
 * a path below a file. Each case pairs options with the expected outcome and errno. The loop
 * checks that a descriptor is open, and st_mode names a regular file, exactly when the outcome is
 * opened. A watch on the pipe fails the test if any case opens it.
 */
#include "platform/RegularFile.h"

#include "support/OpenWatch.h"
#include "support/StoreTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace kestrum;
using Outcome = RegularFile::Outcome;

// Every way of asking, against everything that can stand at a path: only a regular file is opened, and a
// named pipe is never opened at all, neither through a link nor when the file would be made.
TEST(RegularFile, OpensOnlyARegularFileAndNeverTouchesAPipe) {
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QLatin1StringView(name)); };
    kestrum::test::writeStoreFile(at("file"), "content");
    ASSERT_TRUE(QFile::link(at("file"), at("link")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(at("pipe"), at("pipe-link")));
    ASSERT_TRUE(QFile::link(at("missing-target"), at("dangling")));
    ASSERT_TRUE(QFile::link(at("loop"), at("loop")));
    kestrum::test::OpenWatch pipeWatch(at("pipe"));
    ASSERT_TRUE(pipeWatch.watching());

    const RegularFileOptions follow;
    // lockFile follows no link and makes a missing file with mode 0600, so "made" is created. A
    // dangling link gives notRegular instead of a file made at its target.
    const RegularFileOptions noFollow{.followLinks = false, .createMode = {}};
    const RegularFileOptions lockFile{.followLinks = false, .createMode = 0600};
    struct Case {
        QString path;
        RegularFileOptions options;
        Outcome outcome;
        int error = 0;
    };
    const Case cases[] = {
        {at("file"), follow, Outcome::opened},
        {at("link"), follow, Outcome::opened},
        {at("link"), noFollow, Outcome::notRegular},
        {at("pipe"), follow, Outcome::notRegular},
        {at("pipe-link"), follow, Outcome::notRegular},
        {at("pipe"), lockFile, Outcome::notRegular},
        {QStringLiteral("/dev/null"), follow, Outcome::notRegular},
        {dir.path(), follow, Outcome::notRegular},
        {dir.path(), lockFile, Outcome::notRegular},
        {at("missing"), follow, Outcome::failed, ENOENT},
        {at("dangling"), follow, Outcome::failed, ENOENT},
        {at("dangling"), lockFile, Outcome::notRegular},
        {at("loop"), follow, Outcome::failed, ELOOP},
        {at("file/below"), follow, Outcome::failed, ENOTDIR},
        {at("made"), lockFile, Outcome::opened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + (c.options.followLinks ? "" : ", links not followed"));
        const RegularFile file = RegularFile::open(c.path, c.options);
        EXPECT_EQ(file.outcome, c.outcome);
        // error stays 0 unless the outcome is failed. Failed cases carry the errno of the lookup,
        // such as ELOOP for the self-link or ENOTDIR for a path below a file.
        EXPECT_EQ(file.error, c.error);
        EXPECT_EQ(file.descriptor.isOpen(), c.outcome == Outcome::opened);
        if (c.outcome == Outcome::opened) {
            EXPECT_TRUE(S_ISREG(file.status.st_mode));
        }
        EXPECT_FALSE(pipeWatch.opened()) << "the named pipe was opened";
    }
    EXPECT_EQ(QFileInfo(at("made")).permissions() & 0x0777, QFileDevice::Permissions(0x0600));
    EXPECT_FALSE(QFileInfo::exists(at("missing-target"))) << "the lock file is never made through a link";
    EXPECT_TRUE(isRegularFile(at("link")));
    EXPECT_FALSE(isRegularFile(at("link"), false));
    EXPECT_FALSE(isRegularFile(at("pipe")));
}
