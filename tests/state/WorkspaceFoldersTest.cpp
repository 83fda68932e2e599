/*
 * Checks WorkspaceFolders, which remembers whether each workspace's folder exists. lastReading
 * reads the folder only for a workspace it has not seen and otherwise returns the remembered
 * answer. read always reads again and raises readCount, but emits readingChanged with the
 * workspace id only when the answer differs. forget drops the entry, so the next lastReading reads
 * again.
 */
#include "state/WorkspaceFolders.h"
#include "platform/FileUrl.h"
#include "state/WorkspaceRuntime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace kestrum;

// Views read the last reading at every draw: only a reading that differs may ask for another draw.
TEST(WorkspaceFolders, OnlyAReadingThatDiffersFromTheLastIsAnnounced) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("workspace"));
    ASSERT_TRUE(QDir().mkpath(path));
    const WorkspaceRuntime workspace(
        {QUuid::createUuid(), QUuid::createUuid(), WorkspaceKind::mainCheckout(), fileUrl(path, true)});
    WorkspaceFolders folders;
    QSignalSpy announced(&folders, &WorkspaceFolders::readingChanged);

    EXPECT_TRUE(folders.lastReading(workspace));
    EXPECT_EQ(folders.readCount(), 1);
    EXPECT_TRUE(folders.isKnown(workspace.id()));
    ASSERT_TRUE(QDir(path).removeRecursively());
    // The folder has been removed, but lastReading still returns the remembered true without
    // reading.
    EXPECT_TRUE(folders.lastReading(workspace)) << "as last read";
    EXPECT_EQ(folders.readCount(), 1);
    EXPECT_EQ(announced.count(), 0) << "a first reading is no change";

    // The first read sees the folder gone, which differs from the remembered true and is announced
    // once. The second read finds the same false and stays silent, leaving the count at three.
    EXPECT_FALSE(folders.read(workspace));
    EXPECT_FALSE(folders.read(workspace));
    EXPECT_FALSE(folders.lastReading(workspace));
    EXPECT_EQ(folders.readCount(), 3);
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.first().first().toUuid(), workspace.id());

    folders.forget(workspace.id());
    EXPECT_FALSE(folders.isKnown(workspace.id()));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_TRUE(folders.lastReading(workspace)) << "read again once forgotten";
    EXPECT_EQ(folders.readCount(), 4);
    EXPECT_EQ(announced.count(), 1);
}
