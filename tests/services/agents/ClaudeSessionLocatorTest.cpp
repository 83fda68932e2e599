/*
 * Exercises ClaudeSessionLocator::location, which looks under a projects folder for the file named
 * after the agent id with ".jsonl". It reports that file and the last working folder ("cwd")
 * recorded in it. The tests cover which folders are searched, the case with no match, how
 * transcript lines are parsed, unreadable entries, and which kinds of entry count as a transcript.
 * A background PassingWriter keeps a lookup that wrongly opens a named pipe from hanging the run.
 */
#include "platform/FileUrl.h"
#include "services/agents/ClaudeSessionLocator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace kestrum;
using namespace Qt::StringLiterals;

namespace {

const QString agentId = QStringLiteral("7d0c4f0e-2b1a-4c3d-9e8f-123456789abc");

class ClaudeSessionLocatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // Writes the agent's transcript under a folder of the root and returns its path. Opening
    // write-only truncates, so reusing the same folder replaces the earlier text.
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

// Opens the named pipes for writing now and then and closes them again, so that a reader stuck on one
// ends (having read nothing) instead of hanging the test.
class PassingWriter {
public:
    // Every 200 ms the thread opens each watched pipe write-only and non-blocking. When no reader
    // is waiting the open fails at once instead of blocking. When a reader is waiting the open
    // succeeds, and closing it right away gives that reader an end of file.
    PassingWriter()
        : m_thread([this] {
            while (!m_done) {
                {
                    // The test thread adds pipes through watch while this loop walks the list, so
                    // both sides take the lock.
                    const std::lock_guard lock(m_lock);
                    for (const QByteArray& name : m_pipes) {
                        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                        if (fd >= 0)
                            ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }) {}
    // The flag only stops the loop, so the join can wait for up to one more 200 ms sleep.
    ~PassingWriter() {
        m_done = true;
        m_thread.join();
    }
    void watch(const QString& pipe) {
        const std::lock_guard lock(m_lock);
        m_pipes.append(QFile::encodeName(pipe));
    }

private:
    std::mutex m_lock;
    QList<QByteArray> m_pipes;
    std::atomic<bool> m_done = false;
    // The thread is declared last, so the lock, the list and the flag are all constructed before
    // its loop starts reading them.
    std::thread m_thread;
};

} // namespace

// A hidden folder and a link to an outside folder each hold a matching transcript, yet neither is
// found. A real one two folders deep is found afterwards, so the search does go down into
// subfolders.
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
    // The working folder comes from the recorded cwd, not from the project folder's name.
    EXPECT_EQ(locate(),
              (ClaudeSessionLocation{fileUrl(real), fileUrl(QStringLiteral("/home/u/work"), true)}));
}

TEST_F(ClaudeSessionLocatorTest, AnswersNothingWithoutAMatch)
{
    writeTranscript(QStringLiteral("p"), "{\"cwd\":\"/w\"}\n");
    // An empty id and an id with no file both give nothing, and a root that doesn't exist gives
    // nothing rather than an error.
    EXPECT_EQ(locate(QString()), std::nullopt);
    EXPECT_EQ(locate(QStringLiteral("other")), std::nullopt);
    const QUrl missing = fileUrl(root.filePath(QStringLiteral("missing")), true);
    EXPECT_EQ(ClaudeSessionLocator::location(agentId, missing), std::nullopt);
}

TEST_F(ClaudeSessionLocatorTest, TakesTheLastRecordedWorkingFolder)
{
    // Lines are judged one by one, and the last line that gives a non-empty cwd string wins. Blank
    // lines, other types, invalid JSON and lines that aren't UTF-8 are each passed over alone. A
    // CRLF ending, a byte order mark and an escaped key still count. In the block-boundary case,
    // the filler line ends 9 bytes before 64 KiB, so the cwd line starts there and runs some 70
    // 000 bytes across the boundary.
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
        {"a line that is not UTF-8 hides only itself",
         "{\"cwd\":\"/ok\"}\n{\"cwd\":\"/bad\xff\"}\n{\"x\":\"\xc3\"}\n", QStringLiteral("/ok")},
        {"carriage returns", "{\"cwd\":\"/a\"}\r\n{\"cwd\":\"/b\"}\r\n\r\n", QStringLiteral("/b")},
        {"escaped key", "{\"cwd\":\"/plain\"}\n{\"\\u0063wd\":\"/escaped\"}\n", QStringLiteral("/escaped")},
        {"byte order mark", "\xef\xbb\xbf{\"cwd\":\"/marked\"}\n", QStringLiteral("/marked")},
        {"line across the read blocks",
         QByteArray(64 * 1024 - 10, 'x') + "\n{\"cwd\":\"/split\",\"pad\":\"" + QByteArray(70000, 'p') + "\"}\n",
         QStringLiteral("/split")},
        {"line longer than 16 MiB passed over",
         "{\"cwd\":\"/small\"}\n{\"cwd\":\"/huge\",\"pad\":\"" + QByteArray(16 * 1024 * 1024, 'p') + "\"}\n",
         QStringLiteral("/small")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeTranscript(QStringLiteral("p"), c.text);
        const auto location = locate();
        // The transcript is still found when no line gives a cwd; only its working folder is then
        // empty.
        ASSERT_TRUE(location.has_value());
        EXPECT_EQ(location->transcriptPath, fileUrl(path));
        EXPECT_EQ(location->workingDirectory,
                  c.expected ? std::optional<QUrl>(fileUrl(*c.expected, true)) : std::nullopt);
    }
}

TEST_F(ClaudeSessionLocatorTest, PassesOverUnreadableEntries)
{
    // Root ignores permission bits, so the unreadable entries would be read and the test would
    // prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString locked = root.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    // A folder with no permissions can't be listed, and the search has to pass over it rather than
    // fail.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    const QString path = writeTranscript(QStringLiteral("p"), "{\"cwd\":\"/w\"}\n");
    QFile::setPermissions(path, QFileDevice::Permissions());
    // An unreadable transcript is still reported as found, just without a working folder.
    EXPECT_EQ(locate(), (ClaudeSessionLocation{fileUrl(path), std::nullopt}));
    // Permissions are given back so that the temporary folder can be removed.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Which entries are transcripts: a regular file, also through a link; anything else named like one is
// passed over without being opened (a named pipe would wait for a writer for good).
TEST_F(ClaudeSessionLocatorTest, TakesOnlyARegularFileAsTheTranscript)
{
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("target.jsonl"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"cwd\":\"/linked\"}\n");
    file.close();
    const QString pipe = outside.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Should a lookup open the pipe after all, a writer that comes and goes lets it end and fail.
    PassingWriter writer;
    writer.watch(pipe);

    enum class Entry { link, pipe, linkToPipe, folder, danglingLink };
    const struct {
        const char* name;
        Entry entry;
        std::optional<QString> expected;
    } cases[] = {
        {"link to a regular file", Entry::link, QStringLiteral("/linked")},
        {"named pipe", Entry::pipe, std::nullopt},
        {"link to a named pipe", Entry::linkToPipe, std::nullopt},
        {"folder", Entry::folder, std::nullopt},
        {"dangling link", Entry::danglingLink, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own projects folder, so entries from earlier cases can't be found.
        QTemporaryDir projects;
        ASSERT_TRUE(QDir().mkpath(projects.filePath(QStringLiteral("p"))));
        const QString path = projects.filePath(u"p/"_s + agentId + u".jsonl"_s);
        const QByteArray name = QFile::encodeName(path);
        switch (c.entry) {
        case Entry::link: ASSERT_TRUE(QFile::link(target, path)); break;
        case Entry::pipe: {
            ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
            // The new pipe is watched too, so a lookup that opened it would end and fail instead
            // of hanging.
            writer.watch(path);
            break;
        }
        case Entry::linkToPipe: ASSERT_TRUE(QFile::link(pipe, path)); break;
        case Entry::folder: ASSERT_TRUE(QDir().mkpath(path)); break;
        case Entry::danglingLink: ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("none")), path)); break;
        }
        const auto location = ClaudeSessionLocator::location(agentId, fileUrl(projects.path(), true));
        // Only the link to a regular file counts as a transcript, and it is reported at the link's
        // path with the target's cwd. Every other kind gives no result at all.
        if (c.expected)
            EXPECT_EQ(location, (ClaudeSessionLocation{fileUrl(path), fileUrl(*c.expected, true)}));
        else
            EXPECT_EQ(location, std::nullopt);
    }
}
