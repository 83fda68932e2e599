/*
 * Keeps one JSON note per task creation in a single folder, named after the task's id and ending
 * in ".json", or in ".finished.json" once git has made the task. encode and decode turn a
 * TaskCreationNote into JSON and back. write puts a planned note on disk, markFinished renames it
 * to its finished name, and remove deletes either name. takeStock reads the folder back into notes
 * and deletes whatever it cannot use. After every change on disk the folder itself is synced, so
 * that the new, renamed or removed entry survives a crash.
 */
#include "services/git/TaskCreationNotes.h"

#include "platform/AtomicFile.h"
#include "platform/Uuid.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrum {

namespace {

// A note is a few hundred bytes; anything far larger is not one.
constexpr qint64 largestNote = 64 * 1024;

// A finished note's name also ends in this suffix, so takeStock's single endsWith test lets both
// stages through.
const QString jsonSuffix = QStringLiteral(".json");
// A finished creation's note is renamed to this ending.
const QString finishedSuffix = QStringLiteral(".finished.json");

// Answers nullopt both for a missing key and for one holding a number, bool or other non-string,
// so decode refuses either.
std::optional<QString> stringMember(const QJsonObject& object, QStringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

TaskCreationNotes::TaskCreationNotes(QString folder) : m_folder(std::move(folder)) {}

// For example, a planned note becomes "<folder>/<id>.json" and a finished one
// "<folder>/<id>.finished.json"; takeStock compares these exact paths.
QString TaskCreationNotes::path(const QUuid& taskId, TaskCreationNote::Stage stage) const {
    return m_folder + u'/' + uuidText(taskId) +
           (stage == TaskCreationNote::Stage::finished ? finishedSuffix : jsonSuffix);
}

QByteArray TaskCreationNotes::encode(const TaskCreationNote& note) {
    QJsonObject object{
        {QStringLiteral("taskID"), uuidText(note.taskId)},
        {QStringLiteral("taskName"), note.taskName},
        {QStringLiteral("repositoryPath"), note.planned.repositoryPath},
        {QStringLiteral("worktreePath"), note.planned.worktreePath},
        {QStringLiteral("branch"), note.planned.branch},
        {QStringLiteral("createsBranch"), note.planned.createsBranch},
        {QStringLiteral("baseCommit"), note.planned.baseCommit},
    };
    // The repository id is left out when unknown; decode accepts a note without it but refuses one
    // whose value is present and unparsable.
    if (note.repositoryId)
        object.insert(QStringLiteral("repositoryID"), uuidText(*note.repositoryId));
    // The stage is not stored in the JSON; takeStock takes it from the file name.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<TaskCreationNote> TaskCreationNotes::decode(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<QString> id = stringMember(object, u"taskID");
    const std::optional<QString> name = stringMember(object, u"taskName");
    const std::optional<QString> repository = stringMember(object, u"repositoryPath");
    const std::optional<QString> worktree = stringMember(object, u"worktreePath");
    const std::optional<QString> branch = stringMember(object, u"branch");
    const std::optional<QString> base = stringMember(object, u"baseCommit");
    const QJsonValue createsBranch = object.value(u"createsBranch");
    // A missing or malformed id leaves taskId empty, which the check below refuses.
    const std::optional<QUuid> taskId = id ? parseUuid(*id) : std::nullopt;
    if (!taskId || !name || !repository || !worktree || !branch || !base || !createsBranch.isBool())
        return std::nullopt;
    std::optional<QUuid> repositoryId;
    if (object.contains(u"repositoryID")) {
        const std::optional<QString> text = stringMember(object, u"repositoryID");
        repositoryId = text ? parseUuid(*text) : std::nullopt;
        if (!repositoryId)
            return std::nullopt;
    }
    return TaskCreationNote{*taskId, *name,
                            PlannedWorktree{*repository, *worktree, *branch, createsBranch.toBool(), *base},
                            repositoryId};
}

std::optional<QString> TaskCreationNotes::write(const TaskCreationNote& note) const {
    // A failed write answers its error at once, without syncing the folder.
    if (const auto error = writeFileAtomically(path(note.taskId, note.stage), encode(note)))
        return error;
    return syncFolder(m_folder);
}

std::optional<QString> TaskCreationNotes::markFinished(const QUuid& taskId) const {
    const QByteArray from = QFile::encodeName(path(taskId, TaskCreationNote::Stage::planned));
    const QByteArray to = QFile::encodeName(path(taskId, TaskCreationNote::Stage::finished));
    // The rename fails when no planned note exists, for example if it was already renamed or
    // removed; errno is read straight after, before another call can change it.
    if (::rename(from.constData(), to.constData()) != 0)
        return QStringLiteral("Could not mark the note of the task creation as finished: ") +
               QString::fromLocal8Bit(std::strerror(errno));
    return syncFolder(m_folder);
}

void TaskCreationNotes::remove(const QUuid& taskId) const {
    bool removed = false;
    for (const auto stage : {TaskCreationNote::Stage::planned, TaskCreationNote::Stage::finished})
        removed = QFile::remove(path(taskId, stage)) || removed;
    if (removed)
        syncFolder(m_folder);
}

QList<TaskCreationNote> TaskCreationNotes::takeStock() const {
    QList<TaskCreationNote> notes;
    const QDir folder(m_folder);
    // Hidden files are listed so that dot-named leftovers reach the removal below; sorting by name
    // puts a finished note ahead of a planned one with the same id.
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    bool removed = false;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        std::optional<TaskCreationNote> note;
        // A note is never a link; whatever else is there (a pipe, a device, a huge file) the read refuses.
        if (!name.startsWith(u'.') && name.endsWith(jsonSuffix) && !entry.isSymLink()) {
            QString error;
            if (const std::optional<QByteArray> data = readWholeFile(entry.filePath(), largestNote, &error))
                note = decode(*data);
            if (note && name.endsWith(finishedSuffix))
                note->stage = TaskCreationNote::Stage::finished;
            // A note is dropped when its content does not name its own file, for example
            // "copy.json" holding a valid note for another id, so each note sits at the one path
            // that markFinished and remove use.
            if (note && path(note->taskId, note->stage) != entry.filePath())
                note.reset();
        }
        // "<id>.finished.json" sorts before "<id>.json": the creation got that far, the other is stale.
        const bool seen = note && std::any_of(notes.cbegin(), notes.cend(), [&](const TaskCreationNote& n) {
                              return n.taskId == note->taskId;
                          });
        if (note && !seen) {
            notes.append(*note);
            continue;
        }
        // A temporary of a write cut short, or a file that says nothing usable.
        removed = QFile::remove(entry.filePath()) || removed;
    }
    // The folder is synced once for the whole batch of removals, not once per file.
    if (removed)
        syncFolder(m_folder);
    return notes;
}

} // namespace kestrum
