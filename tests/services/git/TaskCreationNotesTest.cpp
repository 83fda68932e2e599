#include "services/git/TaskCreationNotes.h"

#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace kestrum;

// Notes read back as written; whatever else lies in the folder (a write cut short, a damaged note, a
// pipe where a note should be) is removed without being waited on.
TEST(TaskCreationNotesTest, NotesReadBackAndEverythingElseGoes)
{
    QTemporaryDir root;
    const TaskCreationNotes notes(root.path() + u"/task-creations");
    const TaskCreationNote first{QUuid::createUuid(), u"Fix \u201cit\u201d"_qs,
                                 PlannedWorktree{u"/code/app"_qs, u"/data/Worktrees/app/fix-it"_qs, u"-q/fix-it"_qs,
                                                 true, u"0123456789abcdef0123456789abcdef01234567"_qs},
                                 QUuid::createUuid()};
    // A note of an earlier version names no repository.
    const TaskCreationNote second{QUuid::createUuid(), u"Other"_qs,
                                  PlannedWorktree{u"/code/app"_qs, u"/data/Worktrees/app/other"_qs, u"me/other"_qs,
                                                  false, QString()},
                                  std::nullopt};
    ASSERT_FALSE(notes.write(first));
    ASSERT_FALSE(notes.write(second));

    const QString folder = notes.folder();
    auto make = [&](const QString& name, const QByteArray& content) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    make(u"." + uuidText(first.taskId) + u".json.Xy12Zz", "{\"taskID\":");
    make(uuidText(QUuid::createUuid()) + u".json", "not json");
    // A note whose id is not its file's name.
    make(uuidText(QUuid::createUuid()) + u".json", TaskCreationNotes::encode(first));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + u'/' + uuidText(QUuid::createUuid()) + u".json").constData(), 0600),
              0);
    // A sound note under its own name, but padded far past a note's size, or reached through a link.
    TaskCreationNote padded = second;
    padded.taskId = QUuid::createUuid();
    make(uuidText(padded.taskId) + u".json", TaskCreationNotes::encode(padded) + QByteArray(80 * 1024, ' '));
    TaskCreationNote linked = second;
    linked.taskId = QUuid::createUuid();
    const QString linkTarget = root.path() + u"/elsewhere.json";
    {
        QFile target(linkTarget);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(TaskCreationNotes::encode(linked));
    }
    ASSERT_TRUE(QFile::link(linkTarget, folder + u'/' + uuidText(linked.taskId) + u".json"));

    QList<TaskCreationNote> found = notes.takeStock();
    std::sort(found.begin(), found.end(),
              [](const TaskCreationNote& a, const TaskCreationNote& b) { return a.taskName < b.taskName; });
    EXPECT_EQ(found, (QList<TaskCreationNote>{first, second}));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_TRUE(QFileInfo::exists(linkTarget));

    notes.remove(first.taskId);
    notes.remove(first.taskId);
    EXPECT_EQ(notes.takeStock(), QList<TaskCreationNote>{second});
}

// How far a creation got survives in the note's name; a stale planned note beside a finished one goes.
TEST(TaskCreationNotesTest, AFinishedCreationIsMarkedAsSuch)
{
    QTemporaryDir root;
    const TaskCreationNotes notes(root.path() + u"/task-creations");
    TaskCreationNote note{QUuid::createUuid(), u"Done"_qs,
                          PlannedWorktree{u"/code/app"_qs, u"/data/Worktrees/app/done"_qs, u"me/done"_qs, true,
                                          u"0123456789abcdef0123456789abcdef01234567"_qs},
                          QUuid::createUuid()};
    ASSERT_FALSE(notes.write(note));
    ASSERT_FALSE(notes.markFinished(note.taskId));
    note.stage = TaskCreationNote::Stage::finished;
    EXPECT_EQ(notes.takeStock(), QList<TaskCreationNote>{note});
    EXPECT_TRUE(notes.markFinished(note.taskId)) << "nothing left to mark";

    TaskCreationNote stale = note;
    stale.stage = TaskCreationNote::Stage::planned;
    ASSERT_FALSE(notes.write(stale));
    EXPECT_EQ(notes.takeStock(), QList<TaskCreationNote>{note});
    EXPECT_EQ(QDir(notes.folder()).entryList(QDir::Files).size(), 1);

    notes.remove(note.taskId);
    EXPECT_TRUE(notes.takeStock().isEmpty());
}
