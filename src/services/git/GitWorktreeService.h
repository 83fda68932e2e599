#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <memory>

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

// Owns <Application Support>/Kestrum/Worktrees: one folder per repository, marked with the
// repository's canonical path in ".kestrum-repository", holding one git worktree per task.
// Immutable; every operation may run on any thread and blocks while git runs. Failures throw
// GitWorktreeServiceError, GitLaunchError (git cannot start) or WorktreeFolderError.
class GitWorktreeService {
public:
    static constexpr const char* markerFileName = ".kestrum-repository";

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
    // managed folder. Name, base and prefix come trimmed. When git fails, or the cancellation stops
    // it, what it made is taken back: the worktree's registration and folder, and the new branch
    // unless it has moved.
    ManagedWorktree createTask(const QUrl& repositoryUrl, const QUuid& repositoryId, const QString& name,
                               const QString& baseBranch, const QString& branchPrefix,
                               std::shared_ptr<const GitCancellation> cancellation = {}) const;
    // Removes a clean worktree (never with force); the branch stays.
    void removeTask(const QUrl& repositoryUrl, const QUrl& worktreeUrl) const;

private:
    QString repositoryDirectory(const QUrl& repositoryUrl, const QUuid& repositoryId) const;
    bool prepareRepositoryDirectoryIfAvailable(const QString& folder,
                                               const QString& canonicalRepositoryPath) const;

    QUrl m_managedRootUrl;
};

} // namespace kestrum
