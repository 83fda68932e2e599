#pragma once

#include "models/DomainModels.h"

#include <QCollator>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace kestrum {

class ObservedRepositoryRuntime;
class WorkspaceRuntime;

// One repository the inspector shows for a workspace: its own (primary) repository or one that an
// agent's commands touched (observed), as a copy of the runtime's readings at the time it was built.
struct RepositoryGitGroup {
    // "primary-" or "observed-" and the root's path; the key of the group's row and diff section.
    QString id;
    // The observed repository's runtime id; none for the primary group.
    std::optional<QUuid> observedRepositoryId;
    // The root folder's name.
    QString name;
    // The reading's names when not empty, else the root folder's name.
    QString repositoryName;
    QString worktreeName;
    QUrl root;
    ObservedRepositoryRole role = ObservedRepositoryRole::primary;
    GitSnapshot git = GitSnapshot::empty();
    PullRequestSnapshot pullRequest = PullRequestSnapshot::empty();
    std::optional<QDateTime> lastObservedAt;

    // Whether a row names the worktree beside the repository: only when the two differ other than
    // in case.
    bool shouldShowWorktreeName(const QCollator& collator) const;
    bool shouldShowWorktreeName() const;

    bool operator==(const RepositoryGitGroup&) const = default;
};

// The locale's collator for repository names: case-insensitive, digits compared as text (repo10
// before repo2).
QCollator repositoryNameCollator();

// The workspace's repository root (the reading's, else the workspace folder), links resolved and
// "." and ".." folded.
QUrl primaryRepositoryRoot(const WorkspaceRuntime& workspace);

// The primary group, then the observed repositories that are not hidden, sorted by name (stable,
// so names equal but for case keep their discovery order).
QList<RepositoryGitGroup> repositoryGroups(const WorkspaceRuntime& workspace, const QCollator& collator);
QList<RepositoryGitGroup> repositoryGroups(const WorkspaceRuntime& workspace);

// Why the workspace cannot be used: its folder is gone, else its own git reading's error.
std::optional<QString> workspaceIssueMessage(const WorkspaceRuntime& workspace, bool pathExists);
std::optional<QString> workspaceIssueMessage(const WorkspaceRuntime& workspace);

// The latest git reading of the groups; none before any.
std::optional<QDateTime> latestGitUpdate(const QList<RepositoryGitGroup>& groups);
std::optional<QDateTime> latestGitUpdate(const WorkspaceRuntime& workspace);

// The runtime behind an observed group, hidden ones included; none for the primary group or one
// that is no longer observed.
ObservedRepositoryRuntime* observedRepository(const RepositoryGitGroup& group,
                                              const WorkspaceRuntime& workspace);

// The groups with changed files or a failed reading, in order.
QList<RepositoryGitGroup> changedRepositoryGroups(const QList<RepositoryGitGroup>& groups);
QList<RepositoryGitGroup> changedRepositoryGroups(const WorkspaceRuntime& workspace);

// Added and deleted lines over the diffs of the changed groups.
qint64 totalAdditions(const WorkspaceRuntime& workspace);
qint64 totalDeletions(const WorkspaceRuntime& workspace);

} // namespace kestrum
