#pragma once

#include "services/git/GitWorktreeService.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrum {

// One task creation written down before git starts on it.
struct TaskCreationNote {
    // How far the creation got: git was about to make it, or git made it (a task, recorded or not).
    enum class Stage { planned, finished };

    QUuid taskId;
    QString taskName;
    PlannedWorktree planned;
    // The repository the task belongs to; notes of earlier versions do not name it.
    std::optional<QUuid> repositoryId;
    Stage stage = Stage::planned;

    bool operator==(const TaskCreationNote&) const = default;
};

// Durable notes of the task creations not yet recorded in the state file, one small JSON file per
// creation in a folder of the data folder. A note is written (and flushed to disk with its folder
// entry) before git makes anything and marked finished once git has made the task; it goes once
// the creation is recorded in the state file or taken back. Safe from any thread; every call
// touches the disk.
class TaskCreationNotes {
public:
    static constexpr const char* folderName = "task-creations";

    explicit TaskCreationNotes(QString folder);

    const QString& folder() const { return m_folder; }

    // Answers an error text when the note could not be made durable.
    std::optional<QString> write(const TaskCreationNote& note) const;
    // A rename, not a write: it needs no room on a full disk. Answers an error text on failure.
    std::optional<QString> markFinished(const QUuid& taskId) const;
    void remove(const QUuid& taskId) const;
    // Every readable note; a note that cannot be read (damaged, not a regular file) is removed, and
    // so are the temporaries of writes that a crash cut short.
    QList<TaskCreationNote> takeStock() const;

    static QByteArray encode(const TaskCreationNote& note);
    static std::optional<TaskCreationNote> decode(const QByteArray& json);

private:
    QString path(const QUuid& taskId, TaskCreationNote::Stage stage) const;

    QString m_folder;
};

} // namespace kestrum
