/*
 * Builds the repository groups the inspector shows for a workspace. The primary group comes from
 * the workspace's own git and pull request readings, and the observed groups come from each
 * observed runtime that is not hidden. Every group is a copy of those readings taken at build
 * time. The helpers filter, date and total these lists. Each overload that takes a
 * WorkspaceRuntime rebuilds the groups from scratch, so totalAdditions and totalDeletions each
 * rebuild the groups and parse the diffs again.
 */
#include "views/kit/RepositoryGitGroup.h"

#include "platform/FileUrl.h"
#include "services/git/DiffSummaryParser.h"
#include "state/ObservedRepositoryRuntime.h"
#include "state/WorkspaceRuntime.h"

#include <QFileInfo>

#include <algorithm>

namespace kestrum {

namespace {

// Uses QFileInfo's file name, the text after the last separator, so a path that ends in a
// separator yields an empty name.
QString lastComponent(const QString& path) {
    return QFileInfo(path).fileName();
}

// The id joins the prefix and the root's path, so a primary and an observed group at one root stay
// distinct, e.g. "primary-/src/app" and "observed-/src/app". Empty reading names fall back to the
// folder name.
RepositoryGitGroup makeGroup(const QString& idPrefix, const QUrl& root, ObservedRepositoryRole role,
                             const GitSnapshot& git, const PullRequestSnapshot& pullRequest) {
    const QString path = urlPath(root);
    const QString name = lastComponent(path);
    RepositoryGitGroup group;
    group.id = idPrefix + path;
    group.name = name;
    group.repositoryName = git.repositoryName.isEmpty() ? name : git.repositoryName;
    group.worktreeName = git.worktreeName.isEmpty() ? name : git.worktreeName;
    group.root = root;
    group.role = role;
    group.git = git;
    group.pullRequest = pullRequest;
    return group;
}

// A failed reading counts as changed even with no dirty files, so its error still appears among
// the changed groups.
bool isChanged(const RepositoryGitGroup& group) {
    return group.git.error.has_value() || group.git.dirtyFileCount > 0;
}

// Adds up one count over every file of every changed group's parsed diff. Unchanged groups add
// nothing, whatever their diff text holds.
template <typename Count> qint64 total(const WorkspaceRuntime& workspace, Count count) {
    qint64 sum = 0;
    for (const RepositoryGitGroup& group : changedRepositoryGroups(workspace)) {
        for (const DiffFile& file : DiffSummaryParser::parse(group.git.diff).files)
            sum += count(file);
    }
    return sum;
}

} // namespace

// Compares against repositoryName, or against name when that is empty. For example, worktree
// "Feature" against repository "feature" compares equal under the case-insensitive collator, so
// the worktree name is not shown.
bool RepositoryGitGroup::shouldShowWorktreeName(const QCollator& collator) const {
    if (worktreeName.isEmpty())
        return false;
    return collator.compare(worktreeName, repositoryName.isEmpty() ? name : repositoryName) != 0;
}

bool RepositoryGitGroup::shouldShowWorktreeName() const {
    return shouldShowWorktreeName(repositoryNameCollator());
}

// Built fresh on each call from a default-constructed QCollator, which uses the default locale.
QCollator repositoryNameCollator() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    return collator;
}

// The reading's repoRoot is a plain path and is turned into a file URL first; the record's path is
// already a URL. Both go through normalizedFileUrl, so every group's root has one form.
QUrl primaryRepositoryRoot(const WorkspaceRuntime& workspace) {
    const QString& repoRoot = workspace.git().repoRoot;
    return normalizedFileUrl(repoRoot.isEmpty() ? workspace.record().path : fileUrl(repoRoot, true));
}

// The primary group is built even when the workspace's reading is empty. Observed groups are
// collected in their own list so that the sort never moves the primary group from the front.
QList<RepositoryGitGroup> repositoryGroups(const WorkspaceRuntime& workspace, const QCollator& collator) {
    QList<RepositoryGitGroup> groups{makeGroup(QStringLiteral("primary-"), primaryRepositoryRoot(workspace),
                                               ObservedRepositoryRole::primary, workspace.git(),
                                               workspace.pullRequest())};
    QList<RepositoryGitGroup> observed;
    for (const ObservedRepositoryRuntime* repository : workspace.observedRepositories()) {
        if (repository->record().isHidden)
            continue;
        RepositoryGitGroup group =
            makeGroup(QStringLiteral("observed-"), repository->record().root,
                      ObservedRepositoryRole::observed, repository->git(), repository->pullRequest());
        group.observedRepositoryId = repository->id();
        group.lastObservedAt = repository->record().lastObservedAt;
        observed.append(std::move(group));
    }
    // A stable sort: names the collator ranks equal keep the order in which observedRepositories
    // lists them.
    std::stable_sort(observed.begin(), observed.end(),
                     [&collator](const RepositoryGitGroup& a, const RepositoryGitGroup& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    groups.append(std::move(observed));
    return groups;
}

QList<RepositoryGitGroup> repositoryGroups(const WorkspaceRuntime& workspace) {
    return repositoryGroups(workspace, repositoryNameCollator());
}

// A missing folder takes priority over the git error. When the folder exists, the result is the
// reading's error, which may be none.
std::optional<QString> workspaceIssueMessage(const WorkspaceRuntime& workspace, bool pathExists) {
    if (!pathExists)
        return u"The folder no longer exists at " + urlPath(workspace.record().path) +
               u". Restore it before starting or resuming sessions.";
    return workspace.git().error;
}

std::optional<QString> workspaceIssueMessage(const WorkspaceRuntime& workspace) {
    return workspaceIssueMessage(workspace, workspace.pathExists());
}

// Groups without a lastUpdated are skipped. The strict comparison keeps the first of several equal
// times. An empty list gives none.
std::optional<QDateTime> latestGitUpdate(const QList<RepositoryGitGroup>& groups) {
    std::optional<QDateTime> latest;
    for (const RepositoryGitGroup& group : groups) {
        if (group.git.lastUpdated && (!latest || *group.git.lastUpdated > *latest))
            latest = group.git.lastUpdated;
    }
    return latest;
}

std::optional<QDateTime> latestGitUpdate(const WorkspaceRuntime& workspace) {
    return latestGitUpdate(repositoryGroups(workspace));
}

ObservedRepositoryRuntime* observedRepository(const RepositoryGitGroup& group,
                                              const WorkspaceRuntime& workspace) {
    // A primary group carries no observed id, so it maps to no runtime.
    if (!group.observedRepositoryId)
        return nullptr;
    // A linear search over every observed runtime, with no isHidden check, so hidden repositories
    // are found too.
    for (ObservedRepositoryRuntime* repository : workspace.observedRepositories()) {
        if (repository->id() == *group.observedRepositoryId)
            return repository;
    }
    return nullptr;
}

QList<RepositoryGitGroup> changedRepositoryGroups(const QList<RepositoryGitGroup>& groups) {
    QList<RepositoryGitGroup> changed;
    // copy_if keeps the input order.
    std::copy_if(groups.cbegin(), groups.cend(), std::back_inserter(changed), isChanged);
    return changed;
}

QList<RepositoryGitGroup> changedRepositoryGroups(const WorkspaceRuntime& workspace) {
    return changedRepositoryGroups(repositoryGroups(workspace));
}

qint64 totalAdditions(const WorkspaceRuntime& workspace) {
    return total(workspace, [](const DiffFile& file) { return file.additions; });
}

qint64 totalDeletions(const WorkspaceRuntime& workspace) {
    return total(workspace, [](const DiffFile& file) { return file.deletions; });
}

} // namespace kestrum
