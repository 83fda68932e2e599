#pragma once

#include "services/git/GitWorktreeService.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrum {

// One task creation written down before git starts on it.
struct TaskCreationNote {
    QUuid taskId;
    QString taskName;
    PlannedWorktree planned;

    bool operator==(const TaskCreationNote&) const = default;
};

// Durable notes of the task creations under way, one small JSON file per creation in a folder of the
// data folder. A note is written (and flushed to disk with its folder entry) before git makes
// anything, and goes once the creation is recorded in the state file or taken back: a note found at
// launch is a creation that a crash cut short. Safe from any thread; every call touches the disk.
class TaskCreationNotes {
public:
    static constexpr const char* folderName = "task-creations";

    explicit TaskCreationNotes(QString folder);

    const QString& folder() const { return m_folder; }

    // Answers an error text when the note could not be made durable.
    std::optional<QString> write(const TaskCreationNote& note) const;
    void remove(const QUuid& taskId) const;
    // Every readable note; a note that cannot be read (damaged, not a regular file) is removed, and
    // so are the temporaries of writes that a crash cut short.
    QList<TaskCreationNote> takeStock() const;

    static QByteArray encode(const TaskCreationNote& note);
    static std::optional<TaskCreationNote> decode(const QByteArray& json);

private:
    QString path(const QUuid& taskId) const;

    QString m_folder;
};

} // namespace kestrum
