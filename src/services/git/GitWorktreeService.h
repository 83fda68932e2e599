#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestrum {

class GitCancellation;

class GitWorktreeServiceError : public std::exception {
public:
    enum class Kind {
        worktreeAlreadyExists,
        branchAlreadyExists,
        baseBranchNotFound,
        dirtyWorktree,
        gitFailed,
        invalidTaskName,
        invalidBranchPrefix,
    };

    static GitWorktreeServiceError worktreeAlreadyExists(const QUrl& url);
    static GitWorktreeServiceError branchAlreadyExists(const QString& branch);
    static GitWorktreeServiceError baseBranchNotFound(const QString& base);
    static GitWorktreeServiceError dirtyWorktree(const QStringList& statusLines);
    static GitWorktreeServiceError gitFailed(const QString& message);
    static GitWorktreeServiceError invalidTaskName();
    static GitWorktreeServiceError invalidBranchPrefix();

    Kind kind() const { return m_kind; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    GitWorktreeServiceError(Kind kind, QString description);
    Kind m_kind;
    QString m_description;
    QByteArray m_what;
};

// A folder or marker file under the managed root could not be written; the system's text.
class WorktreeFolderError : public std::exception {
public:
    explicit WorktreeFolderError(QString description);
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

struct ManagedWorktree {
    QUrl path;
    QString branch;

    bool operator==(const ManagedWorktree&) const = default;
};

// What a creation is about to make, known before git starts: enough to take it back later, also
// from another process.
struct PlannedWorktree {
    QString repositoryPath;
    QString worktreePath;
    QString branch;
    // Whether git is to make the branch (a branch that existed before is never deleted).
    bool createsBranch = true;
    // Where the new branch starts; it is deleted on undo only while it still points here.
    QString baseCommit;

    bool operator==(const PlannedWorktree&) const = default;
};

// What taking back a creation found and did.
struct WorktreeUndo {
    enum class Branch {
        absent, // git had not made it (or the creation was not to make one)
        deleted,
        moved, // it has commits made since: kept, it is the user's now
        kept,  // it could not be deleted
    };
    // Something stood at the worktree's path (git's checkout) and was removed.
    bool removedWorktree = false;
    // Something still stands there.
    bool worktreeRemains = false;
    Branch branch = Branch::absent;
};

// Owns <Application Support>/Kestrum/Worktrees: one folder per repository, marked with the
// repository's canonical path in ".kestrum-repository", holding one git worktree per task.
// Immutable; every operation may run on any thread and blocks while git runs. Failures throw
// GitWorktreeServiceError, GitLaunchError (git cannot start) or WorktreeFolderError.
class GitWorktreeService {
public:
    static constexpr const char* markerFileName = ".kestrum-repository";
    // A marker is one path and a line feed; anything larger is not one.
    static constexpr qint64 largestMarker = 64 * 1024;

    explicit GitWorktreeService(const QUrl& managedRootUrl);
    // The service rooted in the application's own data folder; creates nothing on disk.
    static GitWorktreeService applicationSupport();

    const QUrl& managedRootUrl() const { return m_managedRootUrl; }

    // Lower-case ASCII letters and digits joined by single "-".
    static QString slug(const QString& text);
    // A lower-case branch prefix with single "/" and no "-", "." or "/" at either end.
    static QString branchPrefix(const QString& text);

    QStringList localBranches(const QUrl& repositoryUrl) const;
    // "main", else "master", else the current branch, else the first branch, else "HEAD".
    QString defaultBaseBranch(const QUrl& repositoryUrl) const;

    // Creates the branch <prefix>/<task slug> from the base and its worktree in the repository's
    // managed folder. Name, base and prefix come trimmed. `beforeGit` learns what git is about to
    // make once that is known, before git starts; it may throw to stop the creation there. When git
    // fails, or the cancellation stops it, what it made is taken back (undoCreation) and the error
    // says why, and whether the branch was kept.
    ManagedWorktree createTask(const QUrl& repositoryUrl, const QUuid& repositoryId, const QString& name,
                               const QString& baseBranch, const QString& branchPrefix,
                               std::shared_ptr<const GitCancellation> cancellation = {},
                               const std::function<void(const PlannedWorktree&)>& beforeGit = {}) const;
    // Takes back what a creation made, and only that: git's registration of the worktree and its
    // folder, then the branch if the creation made it and it still points at its base. Best effort.
    static WorktreeUndo undoCreation(const PlannedWorktree& planned);
    // Removes a clean worktree (never with force); the branch stays.
    void removeTask(const QUrl& repositoryUrl, const QUrl& worktreeUrl) const;
    // git's record of a worktree whose folder is gone, and only that one; a locked record stays.
    // Best effort: answers git's message when the record stays.
    std::optional<QString> forgetMissingWorktree(const QUrl& repositoryUrl, const QUrl& worktreeUrl) const;

private:
    QString repositoryDirectory(const QUrl& repositoryUrl, const QUuid& repositoryId) const;
    bool prepareRepositoryDirectoryIfAvailable(const QString& folder,
                                               const QString& canonicalRepositoryPath) const;

    QUrl m_managedRootUrl;
};

} // namespace kestrum
