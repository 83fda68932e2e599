#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace kestrum {

class GitRepositoryResolverError : public std::exception {
public:
    enum class Kind { notARepository, gitFailed };

    static GitRepositoryResolverError notARepository(const QUrl& url);
    static GitRepositoryResolverError gitFailed(const QString& message);

    Kind kind() const { return m_kind; }
    // The URL asked about (notARepository only).
    const QUrl& url() const { return m_url; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    GitRepositoryResolverError(Kind kind, QUrl url, QString description);
    Kind m_kind;
    QUrl m_url;
    QString m_description;
    QByteArray m_what;
};

// Finds the git repository that a folder or file belongs to. Stateless; blocks while git runs.
class GitRepositoryResolver {
public:
    GitRepositoryResolver() = delete;

    // The top-level folder (links resolved) of the repository holding the folder. Every failure,
    // git missing included, is notARepository naming the URL exactly as passed, except a git that does
    // not answer within its time limit: gitFailed with "git did not answer within …".
    static QUrl repositoryRoot(const QUrl& url);
    // Like repositoryRoot, but for a folder or file that may be gone: asks from its nearest
    // surviving folder. Never throws.
    static std::optional<QUrl> repositoryRootIfPresent(const QUrl& url);
    // The nearest existing folder: the path itself, a file's parent, or the closest ancestor.
    static std::optional<QUrl> existingDirectory(const QUrl& url);
};

} // namespace kestrum
