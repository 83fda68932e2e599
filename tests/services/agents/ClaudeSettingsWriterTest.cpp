/*
 * Checks ClaudeSettingsWriter::writeTemporarySettings, which writes one JSON file of HTTP hooks
 * per session into a kestrum-claude-settings folder and returns the file's URL. The tests cover
 * the file's hooks and modes, rewriting the same file, and refusals, raised as
 * SessionPreparationError, for a linked folder, a file in the folder's place or a folder of
 * another user. They also cover the fallback to the cache folder when XDG_RUNTIME_DIR can't be
 * used. The fixture points the temporary folder at its own root with AppPaths and clears that
 * override after each test.
 */
#include "services/agents/ClaudeSettingsWriter.h"
#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "services/processes/SessionPreparationError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrum;

namespace {

const QUuid sessionId = QUuid::fromString(QStringLiteral("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"));
// The session id as it appears in the file name and in the hook URLs: upper case, without braces.
const QString idText = QStringLiteral("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");
const QString token = QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");

// Uses lstat, so a link reports its own mode; the mode is kept to its permission bits. A missing
// path gives 0, which fails every mode check.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A missing or invalid file gives an empty object, so the checks fail on its content rather than
// stopping the test.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

class ClaudeSettingsWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        runtime = root.filePath(QStringLiteral("runtime"));
        folder = runtime + u"/kestrum-claude-settings";
        AppPaths::setTemporaryOverride(runtime);
    }
    void TearDown() override { AppPaths::clearOverrides(); }

    // Expects the write to throw, with a description that contains the given reason; returning
    // normally is recorded as a failure.
    void expectRefusal(const char* reason) {
        try {
            ClaudeSettingsWriter::writeTemporarySettings(4000, sessionId, token);
            ADD_FAILURE() << "no error";
        } catch (const SessionPreparationError& error) {
            EXPECT_TRUE(error.description().contains(QLatin1String(reason)))
                << qPrintable(error.description());
        }
    }

    QTemporaryDir root;
    QString runtime;
    QString folder;
};

} // namespace

TEST_F(ClaudeSettingsWriterTest, WritesSevenAuthorizedHttpHooksIntoAPrivateFolder) {
    const QUrl url = ClaudeSettingsWriter::writeTemporarySettings(51234, sessionId, token);
    const QString path = folder + u'/' + idText + u".json";
    EXPECT_EQ(urlPath(url), path);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);

    const QJsonObject hooks = readJson(path).value(u"hooks").toObject();
    // keys() comes back sorted, so this list is alphabetical rather than in the order the table
    // below uses.
    const QStringList events{QStringLiteral("Notification"),       QStringLiteral("PermissionRequest"),
                             QStringLiteral("PostToolUse"),        QStringLiteral("PostToolUseFailure"),
                             QStringLiteral("PreToolUse"),         QStringLiteral("Stop"),
                             QStringLiteral("UserPromptSubmit")};
    EXPECT_EQ(hooks.keys(), events);
    // The three tool events match only "Bash". The other events have no "matcher" key at all:
    // their entry holds nothing but "hooks", and the missing key reads as an empty string.
    const struct {
        const char* event;
        const char* segment;
        bool bashOnly;
    } expected[] = {
        {"UserPromptSubmit", "user-prompt-submit", false},
        {"PreToolUse", "pre-tool-use", true},
        {"PostToolUse", "post-tool-use", true},
        {"Notification", "notification", false},
        {"Stop", "stop", false},
        {"PostToolUseFailure", "post-tool-use-failure", true},
        {"PermissionRequest", "permission-request", false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.event);
        const QJsonArray entries = hooks.value(QLatin1String(e.event)).toArray();
        ASSERT_EQ(entries.size(), 1);
        const QJsonObject entry = entries.first().toObject();
        EXPECT_EQ(entry.value(u"matcher").toString(), e.bashOnly ? u"Bash" : u"");
        EXPECT_EQ(entry.size(), e.bashOnly ? 2 : 1);
        const QJsonArray handlers = entry.value(u"hooks").toArray();
        ASSERT_EQ(handlers.size(), 1);
        const QJsonObject handler = handlers.first().toObject();
        EXPECT_EQ(handler.value(u"type").toString(), u"http");
        EXPECT_EQ(handler.value(u"url").toString(),
                  u"http://127.0.0.1:51234/sessions/" + idText + u"/hooks/" + QLatin1String(e.segment));
        const QJsonObject headers = handler.value(u"headers").toObject();
        // Authorization is the only header, and it carries the session token as a Bearer value.
        EXPECT_EQ(headers.keys(), QStringList{QStringLiteral("Authorization")});
        EXPECT_EQ(headers.value(u"Authorization").toString(), u"Bearer " + token);
    }
}

TEST_F(ClaudeSettingsWriterTest, RewritesTheSameFileAndTightensAnOpenFolder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ClaudeSettingsWriter::writeTemporarySettings(1111, sessionId, token);
    ClaudeSettingsWriter::writeTemporarySettings(2222, sessionId, token);

    EXPECT_EQ(modeOf(folder), 0700u);
    // Two writes leave a single file with the same name, and the second port replaces the first.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{idText + u".json"});
    const QJsonObject hooks = readJson(folder + u'/' + idText + u".json").value(u"hooks").toObject();
    const QString url = hooks.value(u"Stop")
                            .toArray()
                            .first()
                            .toObject()
                            .value(u"hooks")
                            .toArray()
                            .first()
                            .toObject()
                            .value(u"url")
                            .toString();
    EXPECT_TRUE(url.startsWith(u"http://127.0.0.1:2222/")) << qPrintable(url);
}

TEST_F(ClaudeSettingsWriterTest, RefusesAFolderThatIsASymbolicLink) {
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // The settings folder is a link to another folder; the write is refused and nothing lands in
    // the link's target.
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    expectRefusal("symbolic link");
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(ClaudeSettingsWriterTest, RefusesAFileInPlaceOfTheFolder) {
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile file(folder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    expectRefusal("not a folder");
}

TEST_F(ClaudeSettingsWriterTest, RefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Handing the folder to user 65534 needs root; the refused write must leave it empty.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    expectRefusal("another user");
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Without a usable runtime folder the settings go to a private folder of our own in the cache folder, never
// to the shared temporary folder.
TEST(ClaudeSettingsFolderTest, FallsBackToAPrivateFolderInTheCacheFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    // Whether each variable was set is kept apart from its value, so an unset variable is restored
    // as unset rather than as empty.
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const bool hadCache = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    // With the overrides cleared, the writer picks its folder from the environment variables set
    // below.
    AppPaths::clearOverrides();

    const QString cache = root.filePath(QStringLiteral("cache"));
    const QString own = cache + u"/Kestrum";
    const QString privateRuntime = root.filePath(QStringLiteral("runtime"));
    const QString openRuntime = root.filePath(QStringLiteral("open-runtime"));
    const QString file = root.filePath(QStringLiteral("file"));
    ASSERT_TRUE(QDir().mkpath(own));
    ::chmod(QFile::encodeName(own).constData(), 0755); // left open by someone: tightened before use
    ASSERT_TRUE(QDir().mkpath(privateRuntime) && QDir().mkpath(openRuntime));
    ::chmod(QFile::encodeName(privateRuntime).constData(), 0700);
    ::chmod(QFile::encodeName(openRuntime).constData(), 0755);
    QFile(file).open(QIODevice::WriteOnly);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));

    // Only an existing absolute folder closed to others serves as the runtime folder. An unset,
    // empty, open, relative or missing value, or a file, falls back to Kestrum in the cache
    // folder.
    const struct {
        const char* name;
        std::optional<QString> runtime;
        QString expectedFolder;
    } cases[] = {
        {"unset", std::nullopt, own},
        {"empty", QString(), own},
        {"open to others", openRuntime, own},
        {"relative", QStringLiteral("run/user"), own},
        {"missing", root.filePath(QStringLiteral("missing")), own},
        {"a file", file, own},
        {"private", privateRuntime, privateRuntime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtime)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.runtime));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const QUrl url = ClaudeSettingsWriter::writeTemporarySettings(4000, sessionId, token);
        const QString expected = c.expectedFolder + u"/kestrum-claude-settings/" + idText + u".json";
        EXPECT_EQ(urlPath(url).toStdString(), expected.toStdString());
        // Both the chosen base folder and the settings folder end at 0700, including the cache
        // folder that started at 0755.
        EXPECT_EQ(modeOf(c.expectedFolder), 0700u);
        EXPECT_EQ(modeOf(c.expectedFolder + u"/kestrum-claude-settings"), 0700u);
    }

    // The saved variables go back as they were, so later tests see the environment they started
    // with.
    hadRuntime ? qputenv("XDG_RUNTIME_DIR", savedRuntime) : qunsetenv("XDG_RUNTIME_DIR");
    hadCache ? qputenv("XDG_CACHE_HOME", savedCache) : qunsetenv("XDG_CACHE_HOME");
}
