#include "services/stores/StoreFiles.h"

#include "platform/AppPaths.h"
#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "support/StoreTestSupport.h"

#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace kestrum;

TEST(StoreFiles, MovingAsideNeverReplacesAnEarlierFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QStringList moved;
    for (const char* content : {"first", "second", "third"}) {
        kestrum::test::writeStoreFile(path, content);
        QString error;
        moved.append(moveFileAside(path, &error, now));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    EXPECT_EQ(moved,
              QStringList({path + u".unreadable-20260102-030405", path + u".unreadable-20260102-030405-2",
                           path + u".unreadable-20260102-030405-3"}));
    EXPECT_EQ(kestrum::test::readStoreFile(moved[0]), QByteArray("first"));
    EXPECT_EQ(kestrum::test::readStoreFile(moved[2]), QByteArray("third"));

    QString error;
    EXPECT_TRUE(moveFileAside(path, &error, now).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(StoreFiles, ReadsOnlyARegularFileWithinItsLimit) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    kestrum::test::writeStoreFile(file, "0123456789");
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(file, link));
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case {
        QString path;
        qint64 limit;
        std::optional<QByteArray> content;
        QString error;
    };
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
        EXPECT_TRUE(error.endsWith(row.error) || error.contains(row.error)) << error.toStdString();
    }
}

TEST(StoreFiles, StoresLiveInTheApplicationDataFolder) {
    QTemporaryDir dir;
    AppPaths::setApplicationSupportOverride(dir.filePath(QStringLiteral("Kestrum")));
    EXPECT_EQ(AppStateStore::applicationSupport().fileUrl().toLocalFile(),
              dir.filePath(QStringLiteral("Kestrum/state.json")));
    AppSettingsStore settings = AppSettingsStore::applicationSupport();
    EXPECT_EQ(settings.fileUrl().toLocalFile(), dir.filePath(QStringLiteral("Kestrum/settings.yaml")));
    kestrum::test::writeStoreFile(dir.filePath(QStringLiteral("Kestrum/settings.json")),
                                  R"({"schemaVersion": 1})");
    EXPECT_TRUE(settings.load().has_value()) << "settings.json beside settings.yaml is read";
    AppPaths::clearOverrides();
}
