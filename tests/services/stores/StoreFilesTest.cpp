/*
 * Covers how store files are moved aside and where the stores live. The first test moves the same
 * path aside three times with one fixed clock value, then once more when nothing is left to move.
 * The second test points the application support folder at a temporary directory. It checks the
 * file paths that the state and settings stores derive from it, and that settings load from a JSON
 * file next to the expected YAML one.
 */
#include "services/stores/StoreFiles.h"

#include "platform/AppPaths.h"
#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "support/StoreTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrum;

TEST(StoreFiles, MovingAsideNeverReplacesAnEarlierFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // One fixed time for every call makes each move produce the same timestamp suffix, so only the
    // trailing counter can tell the files apart.
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QStringList moved;
    for (const char* content : {"first", "second", "third"}) {
        kestrum::test::writeStoreFile(path, content);
        QString error;
        moved.append(moveFileAside(path, &error, now));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // The first name carries no counter; each later collision appends -2, then -3, so no earlier
    // file is overwritten.
    EXPECT_EQ(moved,
              QStringList({path + u".unreadable-20260102-030405", path + u".unreadable-20260102-030405-2",
                           path + u".unreadable-20260102-030405-3"}));
    EXPECT_EQ(kestrum::test::readStoreFile(moved[0]), QByteArray("first"));
    EXPECT_EQ(kestrum::test::readStoreFile(moved[2]), QByteArray("third"));

    QString error;
    // After the third move the path no longer exists, so the call returns an empty name and
    // reports the failure through the error string.
    EXPECT_TRUE(moveFileAside(path, &error, now).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(StoreFiles, StoresLiveInTheApplicationDataFolder) {
    QTemporaryDir dir;
    // The override has to be set before applicationSupport() is called, because the store paths
    // are taken from it.
    AppPaths::setApplicationSupportOverride(dir.filePath(QStringLiteral("Kestrum")));
    EXPECT_EQ(AppStateStore::applicationSupport().fileUrl().toLocalFile(),
              dir.filePath(QStringLiteral("Kestrum/state.json")));
    AppSettingsStore settings = AppSettingsStore::applicationSupport();
    EXPECT_EQ(settings.fileUrl().toLocalFile(), dir.filePath(QStringLiteral("Kestrum/settings.yaml")));
    // Only a JSON file with schemaVersion 1 is written here; settings.yaml itself never exists.
    kestrum::test::writeStoreFile(dir.filePath(QStringLiteral("Kestrum/settings.json")),
                                  R"({"schemaVersion": 1})");
    EXPECT_TRUE(settings.load().has_value()) << "settings.json beside settings.yaml is read";
    // Clears the override so tests that run later see the normal folders.
    AppPaths::clearOverrides();
}
