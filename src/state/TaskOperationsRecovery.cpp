/*
 * Takes stock of the task-creation notes left by an earlier run and drops each whose task the
 * records already hold. The rest go to CreationRecovery on a background pool, together with the
 * managed root and the path of every recorded workspace. Back on the GUI thread, each outcome is
 * settled: a put-back task joins the records and the state is saved, and every note is removed
 * unless its outcome is undecided. One status message is then built from a sentence per creation,
 * grouped by kind. The task-operation flag stays set from the start of the background work until
 * its results are handled.
 */
#include "state/TaskOperations.h"

#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "platform/MainThreadDelivery.h"
#include "services/git/CreationRecovery.h"
#include "services/git/GitWorktreeService.h"
#include "services/git/TaskCreationNotes.h"
#include "state/RuntimePointer.h"
#include "state/StateContext.h"
#include "state/WorkspaceObservation.h"

#include <QDir>

#include <map>
#include <tuple>

namespace kestrum {

namespace {

// The background result for one note; recordedAs is filled in later on the GUI thread, because
// naming a workspace reads the records.
struct Recovered {
    TaskCreationNote note;
    CreationRecovery recovery;
    // For a note that names a recorded workspace: which one, in words.
    QString recordedAs;
};

// Wraps a name in curly double quotation marks, e.g. a task named Fix becomes “Fix”.
QString quoted(const QString& name) {
    return u'\u201c' + name + u'\u201d';
}

// How a sentence names the creation, after the task's name.
QString creationClause(const TaskCreationNote& note) {
    // The finished stage means the worktree was made but the task was never saved; any other stage
    // means the creation itself was interrupted.
    return note.stage == TaskCreationNote::Stage::finished
               ? QStringLiteral(", which Kestrum had created but could not record before it last ended")
               : QStringLiteral(", whose creation was cut short when Kestrum last ended");
}

// Empty for an untouched branch, so callers test isEmpty() to leave the branch part out; a kept
// branch carries the recovery's reason after a colon.
QString branchClause(const Recovered& item) {
    switch (item.recovery.branch) {
    case CreationRecovery::Branch::deleted:
        return u"deleted its branch " + item.note.planned.branch;
    case CreationRecovery::Branch::kept:
        return u"kept its branch " + item.note.planned.branch + u": " + item.recovery.branchKeptBecause;
    case CreationRecovery::Branch::untouched:
        break;
    }
    return {};
}

// Declaration order is the order of both the summary and the sorted sentences: std::stable_sort
// compares kinds with <, and the forms table lists them in this same order.
enum class Kind { putBack, tookBack, keptWorktree, keptBranch, undecided, leftAlone };

struct Sentence {
    Kind kind;
    QString text;
    // All went well: nothing is left on disk for the user to look at or do.
    bool settled = false;
};

// Each sentence says first what became of the task, so that the status line's first line carries it.
std::optional<Sentence> sentence(const Recovered& item) {
    const TaskCreationNote& note = item.note;
    const CreationRecovery& recovery = item.recovery;
    const QString task = quoted(note.taskName);
    const QString worktree = note.planned.worktreePath;
    const QString branch = branchClause(item);
    // Every outcome except takenBack returns from inside the switch; takenBack falls through to
    // the code below, which says what was removed. A finished putBack and a recorded outcome are
    // settled, since neither leaves anything for the user to do.
    switch (recovery.outcome) {
    case CreationRecovery::Outcome::putBack:
        if (note.stage == TaskCreationNote::Stage::finished)
            return Sentence{Kind::putBack,
                            u"Put back task " + task +
                                u": Kestrum had created it but could not record it before it last ended.",
                            true};
        // An interrupted creation that was put back still says why its worktree was kept, and so
        // is not settled.
        return Sentence{Kind::putBack, u"Put back task " + task + creationClause(note) + u": its worktree " +
                                           worktree + u" was kept because " + recovery.reason + u'.'};
    case CreationRecovery::Outcome::kept:
        return Sentence{Kind::keptWorktree, u"Kept the worktree " + worktree + u" of task " + task +
                                                creationClause(note) + u": " + recovery.reason +
                                                (branch.isEmpty() ? QString() : QString(u"; " + branch)) +
                                                u'.'};
    case CreationRecovery::Outcome::undecided:
        return Sentence{Kind::undecided, u"Could not check task " + task + creationClause(note) + u": " +
                                             recovery.reason + u". Kestrum tries again at its next launch."};
    // E.g. a worktree /w/a/ cleans to /w/a; if recordedWorkspace is /w/a, the sentence reads "its
    // worktree /w/a/ is the worktree of task “X”".
    case CreationRecovery::Outcome::recorded: {
        // Through a link, both names.
        const QString leadsTo = QDir::cleanPath(worktree) == recovery.recordedWorkspace
                                    ? u" is "_qs
                                    : u" leads to " + recovery.recordedWorkspace + u", ";
        return Sentence{Kind::leftAlone,
                        u"Left alone task " + task + creationClause(note) + u": its worktree " + worktree +
                            leadsTo + item.recordedAs +
                            u", which Kestrum records; nothing of it was touched.",
                        true};
    }
    case CreationRecovery::Outcome::takenBack:
        break;
    }
    // Neither the worktree was removed nor the branch deleted: a kept branch gets a sentence of
    // its own, while an untouched branch means nothing was on disk, so the creation drops out of
    // both the message and the counts.
    if (!recovery.removedWorktree && recovery.branch != CreationRecovery::Branch::deleted) {
        if (recovery.branch != CreationRecovery::Branch::kept)
            return std::nullopt; // nothing of it was on disk
        return Sentence{Kind::keptBranch, u"Kept the branch " + note.planned.branch + u" of task " + task +
                                              creationClause(note) + u": " + recovery.branchKeptBecause +
                                              u'.'};
    }
    QStringList done;
    if (recovery.removedWorktree)
        done.append(u"removed its worktree " + worktree);
    if (!branch.isEmpty())
        done.append(branch);
    // Two actions join with " and ", e.g. "removed its worktree /w/x and deleted its branch t/x".
    // A kept branch's clause already ends in a reason after a colon, so a semicolon sets it apart.
    const QString joint = recovery.branch == CreationRecovery::Branch::deleted ? u" and "_qs : u"; "_qs;
    // A branch kept for a reason is the user's to look at.
    return Sentence{Kind::tookBack,
                    u"Took back task " + task + creationClause(note) + u": " + done.join(joint) + u'.',
                    recovery.branch != CreationRecovery::Branch::kept};
}

struct RecoveryReport {
    QString text;
    // Only what went well: a notice, not a failure.
    bool settled;
};

// One sentence per creation; with several, a first one that says what became of them all.
std::optional<RecoveryReport> recoveryMessage(const QList<Recovered>& items) {
    // names holds the quoted task names for each kind, for the summary counts; only creations that
    // got a sentence are counted.
    QList<Sentence> sentences;
    std::map<Kind, QStringList> names;
    for (const Recovered& item : items) {
        if (auto said = sentence(item)) {
            names[said->kind].append(quoted(item.note.taskName));
            sentences.append(*said);
        }
    }
    if (sentences.isEmpty())
        return std::nullopt;
    // In the order of the first sentence.
    std::stable_sort(sentences.begin(), sentences.end(),
                     [](const Sentence& a, const Sentence& b) { return a.kind < b.kind; });
    QStringList details;
    // The report is settled only when every sentence is; a single unsettled one turns the whole
    // report from a notice into a report.
    bool settled = true;
    for (const auto& said : sentences) {
        details.append(said.text);
        settled = settled && said.settled;
    }
    // A single creation needs no summary: its sentence alone is the report.
    if (sentences.size() == 1)
        return RecoveryReport{details.first(), settled};
    // One task of a kind is named and several are counted, e.g. one tookBack gives "took back
    // unfinished task “A”" and two give "took back 2 unfinished tasks".
    auto count = [&](Kind kind, const QString& one, const QString& many) {
        const QStringList& of = names[kind];
        return of.size() == 1 ? one + of.first() : many.arg(of.size());
    };
    QStringList parts;
    const std::tuple<Kind, QString, QString> forms[] = {
        {Kind::putBack, u"put back task "_qs, u"put back %1 tasks"_qs},
        {Kind::tookBack, u"took back unfinished task "_qs, u"took back %1 unfinished tasks"_qs},
        {Kind::keptWorktree, u"kept the worktree of task "_qs, u"kept %1 task worktrees"_qs},
        {Kind::keptBranch, u"kept the branch of task "_qs, u"kept %1 task branches"_qs},
        {Kind::undecided, u"could not check task "_qs, u"could not check %1 tasks"_qs},
        {Kind::leftAlone, u"left alone task "_qs, u"left alone %1 tasks"_qs},
    };
    // Only kinds that have a sentence appear in the summary; count() indexes names with [], so
    // this check must come first.
    for (const auto& [kind, one, many] : forms) {
        if (names.count(kind) > 0)
            parts.append(count(kind, one, many));
    }
    QString summary = parts.join(u"; ") + u'.';
    // There are at least two sentences here, so summary is never empty; e.g. "put back task “A”;
    // kept 2 task worktrees." becomes "Put back task “A”; kept 2 task worktrees."
    summary[0] = summary[0].toUpper();
    // The summary comes first, then each sentence in kind order, all separated by spaces.
    return RecoveryReport{summary + u' ' + details.join(u' '), settled};
}

} // namespace

void TaskOperations::takeBackCutShortCreations() {
    QList<TaskCreationNote> pending;
    // A task the records already hold reached a save, so its note is removed at once and never
    // checked.
    for (const TaskCreationNote& note : m_creationNotes->takeStock()) {
        const bool recorded = std::any_of(m_records.tasks().cbegin(), m_records.tasks().cend(),
                                          [&](const TaskRecord& t) { return t.id == note.taskId; });
        if (recorded)
            m_creationNotes->remove(note.taskId);
        else
            pending.append(note);
    }
    // With nothing pending, no flag is set and no notification is sent.
    if (pending.isEmpty())
        return;
    // git runs off the GUI thread; meanwhile no other task operation starts.
    m_isPerformingTaskOperation = true;
    m_taskOperationNote = QStringLiteral(
        "Kestrum is checking task creations that it had not recorded when it last ended: quitting waits for it "
        "to finish.");
    notify();
    // Every task's worktree and every main checkout: a note that names one is never acted on.
    QStringList recorded;
    for (const auto& workspace : m_records.workspaces())
        recorded.append(urlPath(workspace->record().path));
    // Only copied values go to the background step (the pending notes, the recorded paths and the
    // managed root); it reads none of the records.
    runInBackground(
        userInitiatedPool(), this,
        [pending, recorded, root = urlPath(m_worktreeService->managedRootUrl())] {
            QList<Recovered> recovered;
            for (const TaskCreationNote& note : pending)
                recovered.append({note, CreationRecovery::recover(note, root, recorded), {}});
            return recovered;
        },
        [this](QList<Recovered> recovered) {
            // Set when any task is added, so the state is saved only once, after the loop.
            bool putBack = false;
            for (Recovered& item : recovered) {
                if (item.recovery.outcome == CreationRecovery::Outcome::recorded)
                    item.recordedAs = recordedWorkspaceWords(item.recovery.recordedWorkspace);
                if (item.recovery.outcome == CreationRecovery::Outcome::putBack) {
                    switch (putBackTask(item.note)) {
                    case PutBack::added:
                        putBack = true;
                        // Its note goes with the first save that holds it.
                        continue;
                    case PutBack::alreadyThere:
                        // The task turned out to be recorded already, so the recovery's findings
                        // are dropped by resetting it.
                        item.recovery = CreationRecovery{};
                        break;
                    case PutBack::noRepository:
                        // With no registered repository the task cannot be put back, so it is
                        // reported as a kept worktree with the reason below, and its note is
                        // removed.
                        item.recovery.outcome = CreationRecovery::Outcome::kept;
                        item.recovery.reason = u"its repository " + item.note.planned.repositoryPath +
                                               u" is not registered in Kestrum";
                        break;
                    }
                }
                // Undecided notes stay, so that the next launch checks them again, as the message
                // promises.
                if (item.recovery.outcome != CreationRecovery::Outcome::undecided)
                    m_creationNotes->remove(item.note.taskId);
            }
            // The flag is cleared before saving and reporting, so that the final notify shows the
            // operation as finished.
            m_isPerformingTaskOperation = false;
            if (putBack)
                m_context.persistState();
            if (const std::optional<RecoveryReport> message = recoveryMessage(recovered)) {
                if (message->settled)
                    m_context.statusLine().reportNotice(StatusMessage::Kind::recovery, message->text);
                else
                    m_context.statusLine().report(StatusMessage::Kind::recovery, message->text);
            }
            notify();
        });
}

// Finds the workspace by its path text. A task's worktree is named by its task and a main checkout
// by the repository whose mainWorkspaceId matches it; generic words are used when no owner is
// found, e.g. "a task's worktree".
QString TaskOperations::recordedWorkspaceWords(const QString& path) const {
    const auto& workspaces = m_records.workspaces();
    const auto workspace = std::find_if(workspaces.cbegin(), workspaces.cend(),
                                        [&](const auto& w) { return urlPath(w->record().path) == path; });
    if (workspace == workspaces.cend())
        return QStringLiteral("a workspace");
    const WorkspaceRecord& record = (*workspace)->record();
    if (const std::optional<QUuid> taskId = record.kind.taskId()) {
        for (const TaskRecord& task : m_records.tasks()) {
            if (task.id == *taskId)
                return u"the worktree of task " + quoted(task.name);
        }
        return QStringLiteral("a task's worktree");
    }
    for (const RepositoryRecord& repository : m_records.repositories()) {
        if (repository.mainWorkspaceId == record.id)
            return u"the main checkout of repository " + quoted(repository.name);
    }
    return QStringLiteral("a main checkout");
}

TaskOperations::PutBack TaskOperations::putBackTask(const TaskCreationNote& note) {
    // By its id, else (a note of an earlier version, or the repository registered again) by its folder.
    auto repository = std::find_if(m_records.repositories().begin(), m_records.repositories().end(),
                                   [&](const RepositoryRecord& r) { return r.id == note.repositoryId; });
    const QString repositoryPath = normalizedPath(note.planned.repositoryPath);
    if (repository == m_records.repositories().end()) {
        repository = std::find_if(m_records.repositories().begin(), m_records.repositories().end(),
                                  [&](const RepositoryRecord& r) {
                                      const WorkspaceRuntime* main = m_records.workspace(r.mainWorkspaceId);
                                      return main && urlPath(main->record().path) == repositoryPath;
                                  });
    }
    // Neither the id nor the folder of a main checkout matched, so nothing is added.
    if (repository == m_records.repositories().end())
        return PutBack::noRepository;
    const QUrl path = fileUrl(note.planned.worktreePath, true);
    // The task counts as present when a workspace has the worktree's URL or a task has the note's
    // id; either way nothing is added, so putting back twice cannot duplicate the task.
    const bool present = std::any_of(m_records.workspaces().cbegin(), m_records.workspaces().cend(),
                                     [&](const auto& w) { return w->record().path == path; }) ||
                         std::any_of(m_records.tasks().cbegin(), m_records.tasks().cend(),
                                     [&](const TaskRecord& t) { return t.id == note.taskId; });
    if (present)
        return PutBack::alreadyThere;
    // The workspace gets a fresh id, while the task keeps the note's id, so that the note can be
    // removed once a save holds the task.
    const WorkspaceRecord record{QUuid::createUuid(), repository->id, WorkspaceKind::task(note.taskId), path};
    repository->taskIds.append(note.taskId);
    m_records.tasks().append(
        TaskRecord{note.taskId, repository->id, note.taskName, note.planned.branch, record.id});
    auto runtime = makeRuntime<WorkspaceRuntime>(record);
    m_records.workspaces().append(runtime);
    // The id stays here until forgetRecordedCreationNotes finds it in a saved document.
    m_notedCreations.insert(note.taskId);
    notify();
    m_observation.startMonitoringIfNeeded(*runtime);
    return PutBack::added;
}

// An id and its note are removed only once the saved document's tasks hold it; otherwise the id
// waits for a later save. erase returns the next iterator, which keeps the walk valid.
void TaskOperations::forgetRecordedCreationNotes(const AppStateDocument& saved) {
    for (auto id = m_notedCreations.begin(); id != m_notedCreations.end();) {
        const bool held = std::any_of(saved.tasks.cbegin(), saved.tasks.cend(),
                                      [&](const TaskRecord& t) { return t.id == *id; });
        if (!held) {
            ++id;
            continue;
        }
        m_creationNotes->remove(*id);
        id = m_notedCreations.erase(id);
    }
}

void TaskOperations::forgetCreationNotes(const QList<TaskRecord>& removed) {
    // The user removed these tasks: nothing of them is to come back at a later launch.
    for (const TaskRecord& task : removed) {
        // remove returns true only for ids this process noted, so removed tasks without a pending
        // note are left as they are.
        if (m_notedCreations.remove(task.id))
            m_creationNotes->remove(task.id);
    }
}

} // namespace kestrum
