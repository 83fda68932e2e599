/*
 * Finds the top folder of the git repository holding a folder by running "git rev-parse
 * --show-toplevel" there under the reading time limit. repositoryRoot turns a timeout into
 * gitFailed and any other failure into notARepository. repositoryRootIfPresent first walks up to
 * the nearest existing folder through existingDirectory and turns every error into no answer.
 */
#include "services/git/GitRepositoryResolver.h"

#include "platform/FileUrl.h"
#include "services/git/GitRunner.h"

#include <QDir>
#include <QFileInfo>

namespace kestrum {

GitRepositoryResolverError::GitRepositoryResolverError(Kind kind, QUrl url, QString description)
    : m_kind(kind), m_url(std::move(url)), m_description(std::move(description)),
      m_what(m_description.toUtf8())
{
}

GitRepositoryResolverError GitRepositoryResolverError::notARepository(const QUrl& url)
{
    return {Kind::notARepository, url, urlPath(url) + QStringLiteral(" is not inside a Git repository.")};
}

GitRepositoryResolverError GitRepositoryResolverError::gitFailed(const QString& message)
{
    return {Kind::gitFailed, {}, message};
}

namespace {

// A git that does not answer is no answer about the folder: its own error, not "not a repository".
struct GitTimedOut {
    QString message;
};

QString runGit(const QString& folder, const QStringList& arguments)
{
    GitRunOptions options;
    options.timeLimit = GitTimeLimits::reading;
    const GitResult result = GitRunner::run(folder, arguments, options);
    // Checked before succeeded(), which is also false after a timeout, so that a timeout keeps its
    // own type.
    if (result.timedOutAfter)
        throw GitTimedOut{result.failureMessage()};
    if (!result.succeeded())
        throw GitRepositoryResolverError::gitFailed(result.failureMessage());
    return result.outputText();
}

} // namespace

QUrl GitRepositoryResolver::repositoryRoot(const QUrl& url)
{
    // git runs in the folder as given (only cleaned); links are resolved in its answer.
    const QString folder = QDir::cleanPath(urlPath(url));
    // An empty "-C" is ignored by git, which would then answer for our own working folder.
    if (folder.isEmpty())
        throw GitRepositoryResolverError::notARepository(url);
    QString output;
    try {
        output = runGit(folder, {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")});
    } catch (const GitTimedOut& timedOut) {
        throw GitRepositoryResolverError::gitFailed(timedOut.message);
    } catch (const std::exception&) {
        throw GitRepositoryResolverError::notARepository(url);
    }
    const QString root = withoutFinalLineFeed(output);
    if (root.isEmpty())
        throw GitRepositoryResolverError::notARepository(url);
    return fileUrl(normalizedPath(root), true);
}

std::optional<QUrl> GitRepositoryResolver::repositoryRootIfPresent(const QUrl& url)
{
    const std::optional<QUrl> folder = existingDirectory(url);
    if (!folder)
        return std::nullopt;
    try {
        // Even a timeout (gitFailed) ends as no answer here.
        return repositoryRoot(*folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QUrl> GitRepositoryResolver::existingDirectory(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    QString candidate = normalizedPath(urlPath(url));
    // Relative paths are refused, so the walk below always ends at "/".
    if (candidate.isEmpty() || !candidate.startsWith(u'/'))
        return std::nullopt;
    const QFileInfo info(candidate);
    if (info.exists())
        return fileUrl(info.isDir() ? candidate : info.absolutePath(), true);
    // Example: /a/b/c and /a/b are both missing and /a exists. The walk tries /a/b, then /a, and
    // answers /a. For "/a", lastIndexOf gives 0, so the next candidate is "/".
    while (candidate != u"/") {
        const qsizetype slash = candidate.lastIndexOf(u'/');
        candidate = slash <= 0 ? QStringLiteral("/") : candidate.left(slash);
        if (QFileInfo(candidate).isDir())
            return fileUrl(candidate, true);
    }
    return std::nullopt;
}

} // namespace kestrum
