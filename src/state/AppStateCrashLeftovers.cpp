#include "state/AppState.h"

#include "platform/AtomicFile.h"
#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/agents/ClaudeSettingsWriter.h"
#include "services/git/GitWorktreeService.h"
#include "services/git/TaskCreationNotes.h"
#include "services/processes/ProcessTable.h"
#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "state/MainThreadDelivery.h"

#include <QDir>

namespace kestrum {

namespace {

// A note names a worktree in Kestrum's own folder, or it is not one of ours to delete.
bool isManagedWorktree(const QString& path, const QString& managedRoot) {
    return !managedRoot.isEmpty() && path.startsWith(managedRoot + u'/') && QDir::cleanPath(path) == path;
}

// What a launch says it took back of one creation, or nothing when nothing of it was on disk.
std::optional<QString> takenBack(const TaskCreationNote& note, const WorktreeUndo& undo) {
    QStringList done;
    if (undo.removedWorktree)
        done.append(u"removed its worktree " + note.planned.worktreePath);
    if (undo.branch == WorktreeUndo::Branch::deleted)
        done.append(u"deleted its branch " + note.planned.branch);
    QStringList left;
    if (undo.worktreeRemains)
        left.append(u"its worktree " + note.planned.worktreePath + u" could not be removed");
    if (undo.branch == WorktreeUndo::Branch::moved)
        left.append(u"its branch " + note.planned.branch + u" was kept: it has commits made since");
    else if (undo.branch == WorktreeUndo::Branch::kept)
        left.append(u"its branch " + note.planned.branch + u" could not be deleted");
    if (done.isEmpty() && left.isEmpty())
        return std::nullopt;
    QString text = u"Task \u201c" + note.taskName + u"\u201d was being created when Kestrum last ended";
    if (!done.isEmpty())
        text += u"; Kestrum " + done.join(QStringLiteral(" and "));
    if (!left.isEmpty())
        text += u"; " + left.join(QStringLiteral("; "));
    return text + u'.';
}

} // namespace

void AppState::takeBackCutShortCreations() {
    QList<TaskCreationNote> pending;
    for (const TaskCreationNote& note : m_creationNotes->takeStock()) {
        const bool recorded = std::any_of(m_tasks.cbegin(), m_tasks.cend(),
                                          [&](const TaskRecord& t) { return t.id == note.taskId; });
        if (recorded)
            m_creationNotes->remove(note.taskId);
        else
            pending.append(note);
    }
    if (pending.isEmpty())
        return;
    // Undone like a failed creation, off the GUI thread; meanwhile no other task operation starts.
    m_isPerformingTaskOperation = true;
    m_taskOperationNote = QStringLiteral(
        "Kestrum is taking back a task creation that was cut short when it last ended: quitting "
        "waits for it to finish.");
    notify();
    runInBackground(
        userInitiatedPool(), this,
        [notes = *m_creationNotes, pending, root = urlPath(m_worktreeService->managedRootUrl())] {
            QStringList reports;
            for (const TaskCreationNote& note : pending) {
                if (isManagedWorktree(note.planned.worktreePath, root)) {
                    const WorktreeUndo undo = GitWorktreeService::undoCreation(note.planned);
                    // A worktree still there is tried again at the next launch.
                    if (undo.worktreeRemains)
                        continue;
                    if (const std::optional<QString> report = takenBack(note, undo))
                        reports.append(*report);
                }
                notes.remove(note.taskId);
            }
            return reports;
        },
        [this](const QStringList& reports) {
            m_isPerformingTaskOperation = false;
            if (!reports.isEmpty())
                m_statusMessage.report(StatusMessage::Kind::recovery, reports.join(u' '));
            notify();
        });
}

void AppState::removeCrashLeftovers() {
    // This process owns the data folder and has not saved yet: a save's temporary is a dead one's.
    removeAbandonedTemporaries(urlPath(m_stateStore->fileUrl()));
    removeAbandonedTemporaries(urlPath(m_settingsStore->fileUrl()));
    // The runtime folder is shared with launches over other data folders: their sessions still run.
    utilityPool().start([] { ClaudeSettingsWriter::removeAbandonedSettings(ProcessTable::current()); });
}

void AppState::forgetRecordedCreationNotes() {
    // The save that just succeeded holds these tasks, or the user has removed them since.
    for (const QUuid& id : std::as_const(m_notedCreations))
        m_creationNotes->remove(id);
    m_notedCreations.clear();
}

} // namespace kestrum
