#pragma once

#include "services/git/TaskCreationNotes.h"

#include <QString>
#include <QStringList>

namespace kestrum {

// What a launch does with a task creation that state.json does not record, decided from its note
// and from what git and the disk hold now. Nothing of the user's is ever deleted: a worktree goes
// only when git lists it at exactly the noted path in the repository's managed folder and it holds
// no changes, no ignored files and no commits beyond its base; a branch only when the creation made it, it still
// points at its base and nothing has it checked out.
struct CreationRecovery {
    enum class Outcome {
        // A task again: git finished the creation, or the worktree holds work.
        putBack,
        // Nothing of it becomes a task; whatever was of no use went (see removedWorktree, branch).
        takenBack,
        // Left as it stands on disk, and not a task (see reason).
        kept,
        // git could not be asked; the note stays for the next launch.
        undecided,
        // The note names a workspace that state.json records (see recordedWorkspace): nothing of it is
        // touched and the note goes.
        recorded,
    };
    enum class Branch {
        untouched,
        deleted,
        kept, // see branchKeptBecause
    };

    Outcome outcome = Outcome::takenBack;
    // Why a worktree was kept (put back or not), or why the check could not be made.
    QString reason;
    bool removedWorktree = false;
    Branch branch = Branch::untouched;
    QString branchKeptBecause;
    // The entry of recordedWorkspaces that the note's folder is, after links are resolved.
    QString recordedWorkspace;

    // Decides and does it, blocking while git runs. `managedRoot` is the Worktrees folder;
    // `recordedWorkspaces` the folders of every workspace state.json records, never acted on.
    static CreationRecovery recover(const TaskCreationNote& note, const QString& managedRoot,
                                    const QStringList& recordedWorkspaces);

    // The note names <managed root>/<repository folder>/<task folder>, in clean form, where the
    // repository folder's marker names the note's repository and the task folder's name is a slug.
    static bool isManagedTaskPath(const PlannedWorktree& planned, const QString& managedRoot);
};

} // namespace kestrum
