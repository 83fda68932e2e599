#include "platform/FileUrl.h"
#include "services/agents/ClaudeSessionLocator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using namespace kestrum;

namespace {

const QString agentId = QStringLiteral("7d0c4f0e-2b1a-4c3d-9e8f-123456789abc");

class ClaudeSessionLocatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString writeTranscript(const QString& relativeFolder, const QByteArray& text)
    {
        const QString folder = root.filePath(relativeFolder);
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + u'/' + agentId + u".jsonl";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    std::optional<ClaudeSessionLocation> locate(const QString& id = agentId)
    {
        return ClaudeSessionLocator::location(id, fileUrl(root.path(), true));
    }

    QTemporaryDir root;
};

} // namespace

TEST_F(ClaudeSessionLocatorTest, SkipsHiddenAndLinkedFoldersWhenSearching)
{
    writeTranscript(QStringLiteral(".hidden-project"), "{\"cwd\":\"/decoy/hidden\"}\n");
    QTemporaryDir outside;
    const QString linkedTarget = outside.path();
    QFile decoy(linkedTarget + u'/' + agentId + u".jsonl");
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.write("{\"cwd\":\"/decoy/linked\"}\n");
    decoy.close();
    ASSERT_TRUE(QFile::link(linkedTarget, root.filePath(QStringLiteral("linked-project"))));
    EXPECT_EQ(locate(), std::nullopt);

    const QString real
        = writeTranscript(QStringLiteral("-home-u-work/nested"), "{\"cwd\":\"/home/u/work\"}\n");
    EXPECT_EQ(locate(),
              (ClaudeSessionLocation{fileUrl(real), fileUrl(QStringLiteral("/home/u/work"), true)}));
}

TEST_F(ClaudeSessionLocatorTest, AnswersNothingWithoutAMatch)
{
    writeTranscript(QStringLiteral("p"), "{\"cwd\":\"/w\"}\n");
    EXPECT_EQ(locate(QString()), std::nullopt);
    EXPECT_EQ(locate(QStringLiteral("other")), std::nullopt);
    const QUrl missing = fileUrl(root.filePath(QStringLiteral("missing")), true);
    EXPECT_EQ(ClaudeSessionLocator::location(agentId, missing), std::nullopt);
}

TEST_F(ClaudeSessionLocatorTest, TakesTheLastRecordedWorkingFolder)
{
    const struct {
        const char* name;
        QByteArray text;
        std::optional<QString> expected;
    } cases[] = {
        {"last line wins",
         "{\"cwd\":\"/first\"}\n{\"cwd\":\"/second\"}\n", QStringLiteral("/second")},
        {"earlier line when later ones lack cwd",
         "{\"cwd\":\"/early\"}\n{\"cwd\":\"\"}\n{\"type\":\"x\"}\nnot json\n[1,2]\n{\"cwd\":42}\n\n\n",
         QStringLiteral("/early")},
        {"folder with blanks and quotes", "{\"cwd\":\"/a b/it's\"}", QStringLiteral("/a b/it's")},
        {"no cwd at all", "{\"type\":\"summary\"}\n", std::nullopt},
        {"empty transcript", "", std::nullopt},
        {"not UTF-8", "{\"cwd\":\"/w\xff\"}\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeTranscript(QStringLiteral("p"), c.text);
        const auto location = locate();
        ASSERT_TRUE(location.has_value());
        EXPECT_EQ(location->transcriptPath, fileUrl(path));
        EXPECT_EQ(location->workingDirectory,
                  c.expected ? std::optional<QUrl>(fileUrl(*c.expected, true)) : std::nullopt);
    }
}

TEST_F(ClaudeSessionLocatorTest, PassesOverUnreadableEntries)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString locked = root.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    QFile::setPermissions(locked, QFileDevice::Permissions());
    const QString path = writeTranscript(QStringLiteral("p"), "{\"cwd\":\"/w\"}\n");
    QFile::setPermissions(path, QFileDevice::Permissions());
    EXPECT_EQ(locate(), (ClaudeSessionLocation{fileUrl(path), std::nullopt}));
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
