#include "services/git/GitWorktreeService.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/FileUrl.h"
#include "platform/Uuid.h"
#include "platform/WholeFile.h"
#include "services/git/GitRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrum {

GitWorktreeServiceError::GitWorktreeServiceError(Kind kind, QString description)
    : m_kind(kind), m_description(std::move(description)), m_what(m_description.toUtf8())
{
}

GitWorktreeServiceError GitWorktreeServiceError::worktreeAlreadyExists(const QUrl& url)
{
    return {Kind::worktreeAlreadyExists,
            QStringLiteral("A managed worktree already exists at ") + urlPath(url) + u'.'};
}

GitWorktreeServiceError GitWorktreeServiceError::branchAlreadyExists(const QString& branch)
{
    return {Kind::branchAlreadyExists,
            QStringLiteral("Branch ") + branch + QStringLiteral(" already exists.")};
}

GitWorktreeServiceError GitWorktreeServiceError::baseBranchNotFound(const QString& base)
{
    return {Kind::baseBranchNotFound,
            QStringLiteral("Base branch ") + base + QStringLiteral(" could not be found.")};
}

GitWorktreeServiceError GitWorktreeServiceError::dirtyWorktree(const QStringList& statusLines)
{
    // Thousands of untracked files would make a message nobody can read: the first few name the kind.
    constexpr qsizetype named = 10;
    QString listed = statusLines.mid(0, named).join(QStringLiteral(", "));
    if (statusLines.size() > named)
        listed +=
            QStringLiteral(" and ") + QString::number(statusLines.size() - named) + QStringLiteral(" more");
    return {Kind::dirtyWorktree, QStringLiteral("Task has uncommitted changes: ") + listed + u'.'};
}

GitWorktreeServiceError GitWorktreeServiceError::gitFailed(const QString& message)
{
    return {Kind::gitFailed, message};
}

GitWorktreeServiceError GitWorktreeServiceError::invalidTaskName()
{
    return {Kind::invalidTaskName, QStringLiteral("Task name must contain at least one letter or number.")};
}

GitWorktreeServiceError GitWorktreeServiceError::invalidBranchPrefix()
{
    return {Kind::invalidBranchPrefix,
            QStringLiteral("Branch prefix must contain at least one letter or number.")};
}

WorktreeFolderError::WorktreeFolderError(QString description)
    : m_description(std::move(description)), m_what(m_description.toUtf8())
{
}

namespace {

bool isLowerAlphanumeric(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// Every maximal run of characters that `keep` rejects becomes one `replacement`.
QString replaceRuns(const QString& text, bool (*keep)(QChar), QChar replacement)
{
    QString result;
    result.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        if (keep(c)) {
            result += c;
            inRun = false;
        } else if (!inRun) {
            result += replacement;
            inRun = true;
        }
    }
    return result;
}

QString trimmedOf(const QString& text, QStringView characters)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text[begin]))
        ++begin;
    while (end > begin && characters.contains(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// A name that comes from outside goes after this: git then never reads it as an option, whatever it
// begins with (a branch may be called "-q").
const QString endOfOptions = QStringLiteral("--end-of-options");

bool existsOrIsLink(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString runGit(const QString& folder, const QStringList& arguments, const GitRunOptions& options = {})
{
    const GitResult result = GitRunner::run(folder, arguments, options);
    if (!result.succeeded())
        throw GitWorktreeServiceError::gitFailed(result.failureMessage());
    return result.outputText();
}

GitWorktreeServiceError creationStopped()
{
    return GitWorktreeServiceError::gitFailed(QStringLiteral("Task creation was stopped."));
}

// A test whose exit status is the answer: 0 yes, 1 no. Its output is kept from Kestrum's own. A
// creation's checks read, and wait no longer than readings do; a stopped creation ends them at once.
std::optional<GitResult> statusTest(const QString& folder, const QStringList& arguments,
                                    const QString& failure,
                                    const std::shared_ptr<const GitCancellation>& cancellation)
{
    GitRunOptions options;
    options.timeLimit = GitTimeLimits::reading;
    options.cancellation = cancellation;
    GitResult result = GitRunner::run(folder, arguments, options);
    if (result.cancelled)
        throw creationStopped();
    if (!result.crashed && result.exitStatus == 0)
        return result;
    if (!result.crashed && result.exitStatus == 1)
        return std::nullopt;
    if (result.timedOutAfter)
        throw GitWorktreeServiceError::gitFailed(failure + u' ' + result.failureMessage() + u'.');
    throw GitWorktreeServiceError::gitFailed(failure);
}

bool refExists(const QString& ref, const QString& repositoryPath,
               const std::shared_ptr<const GitCancellation>& cancellation)
{
    return statusTest(
               repositoryPath,
               {QStringLiteral("show-ref"), QStringLiteral("--verify"), QStringLiteral("--quiet"), endOfOptions,
                ref},
               QStringLiteral("Could not inspect git ref ") + ref + u'.', cancellation)
        .has_value();
}

// The commit a revision names, or nothing when it names none.
std::optional<QString> revisionCommit(const QString& rev, const QString& repositoryPath, const QString& shownAs,
                                      const std::shared_ptr<const GitCancellation>& cancellation)
{
    const std::optional<GitResult> found =
        statusTest(repositoryPath,
                   {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                    endOfOptions, rev + QStringLiteral("^{commit}")},
                   QStringLiteral("Could not inspect git revision ") + shownAs + u'.', cancellation);
    if (!found)
        return std::nullopt;
    return found->outputText().trimmed();
}

// The commit a local branch points at, or nothing when there is no such branch.
std::optional<QString> branchCommit(const QString& repositoryPath, const QString& branch)
{
    const GitResult result = GitRunner::run(
        repositoryPath, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                         endOfOptions, QStringLiteral("refs/heads/") + branch + QStringLiteral("^{commit}")});
    if (!result.succeeded())
        return std::nullopt;
    return result.outputText().trimmed();
}

// Why "worktree add" failed, in a sentence: git's error lines (its own "fatal:" dropped), or, when it
// printed none after making the checkout, the post-checkout hook's exit.
QString creationFailure(const GitResult& result, bool checkedOut)
{
    QStringList lines;
    for (const QString& line : result.failureMessage().split(QStringLiteral("; "))) {
        QString text = line;
        for (const QLatin1StringView marker : {QLatin1StringView("fatal: "), QLatin1StringView("error: ")}) {
            if (text.startsWith(marker))
                text = text.mid(marker.size());
        }
        lines.append(text);
    }
    QString reason = lines.join(QStringLiteral("; "));
    const bool onlyStatus = result.standardError.trimmed().isEmpty() && !result.timedOutAfter;
    if (onlyStatus && checkedOut) {
        reason = result.crashed ? QStringLiteral("the post-checkout hook was ended by signal ") +
                                      QString::number(result.exitStatus)
                                : QStringLiteral("the post-checkout hook exited with ") +
                                      QString::number(result.exitStatus);
    }
    if (!reason.endsWith(u'.'))
        reason += u'.';
    return QStringLiteral("Task creation failed: ") + reason;
}

// What the error says of the branch after an undo, when it stays.
QString branchNote(const QString& branch, WorktreeUndo::Branch fate)
{
    switch (fate) {
    case WorktreeUndo::Branch::moved:
        return QStringLiteral(" The branch ") + branch +
               QStringLiteral(" was kept: it moved to a new commit during the creation.");
    case WorktreeUndo::Branch::kept:
        return QStringLiteral(" The branch ") + branch + QStringLiteral(" could not be deleted and was kept.");
    case WorktreeUndo::Branch::absent:
    case WorktreeUndo::Branch::deleted:
        break;
    }
    return {};
}

// The task sheet's questions wait for git only so long; creation and removal wait as long as git works.
GitRunOptions questionOptions()
{
    GitRunOptions options;
    options.timeLimit = GitTimeLimits::reading;
    return options;
}

} // namespace

GitWorktreeService::GitWorktreeService(const QUrl& managedRootUrl) : m_managedRootUrl(managedRootUrl) {}

GitWorktreeService GitWorktreeService::applicationSupport()
{
    return GitWorktreeService(fileUrl(AppPaths::applicationSupport() + QStringLiteral("/Worktrees"), true));
}

QString GitWorktreeService::slug(const QString& text)
{
    const QString result = trimmedOf(replaceRuns(text.toLower(), isLowerAlphanumeric, u'-'), u"-");
    if (result.isEmpty())
        throw GitWorktreeServiceError::invalidTaskName();
    return result;
}

QString GitWorktreeService::branchPrefix(const QString& text)
{
    QString result = trimmedOf(text.trimmed(), u"/").toLower();
    result = replaceRuns(
        result, [](QChar c) { return isLowerAlphanumeric(c) || QStringView(u"._/-").contains(c); }, u'-');
    result = replaceRuns(
        result, [](QChar c) { return c != u'/'; }, u'/');
    result = trimmedOf(result, u"-./");
    if (!std::any_of(result.cbegin(), result.cend(), isLowerAlphanumeric))
        throw GitWorktreeServiceError::invalidBranchPrefix();
    return result;
}

QStringList GitWorktreeService::localBranches(const QUrl& repositoryUrl) const
{
    const QString output = runGit(urlPath(repositoryUrl), {QStringLiteral("for-each-ref"),
                                                           QStringLiteral("--format=%(refname:short)"),
                                                           QStringLiteral("refs/heads")},
                                  questionOptions());
    return output.split(u'\n', Qt::SkipEmptyParts);
}

QString GitWorktreeService::defaultBaseBranch(const QUrl& repositoryUrl) const
{
    const QStringList branches = localBranches(repositoryUrl);
    for (const QStringView preferred : {u"main", u"master"}) {
        if (branches.contains(preferred))
            return preferred.toString();
    }
    const QString current =
        runGit(urlPath(repositoryUrl), {QStringLiteral("branch"), QStringLiteral("--show-current")},
               questionOptions())
            .trimmed();
    if (!current.isEmpty())
        return current;
    if (!branches.isEmpty())
        return branches.first();
    return QStringLiteral("HEAD");
}

ManagedWorktree GitWorktreeService::createTask(const QUrl& repositoryUrl, const QUuid& repositoryId,
                                               const QString& name, const QString& baseBranch,
                                               const QString& branchPrefix,
                                               std::shared_ptr<const GitCancellation> cancellation,
                                               const std::function<void(const PlannedWorktree&)>& beforeGit) const
{
    const QString taskSlug = slug(name);
    const QString prefix = GitWorktreeService::branchPrefix(branchPrefix);
    const QString branch = prefix + u'/' + taskSlug;
    const QString repositoryPath = urlPath(repositoryUrl);

    const QString worktreePath = repositoryDirectory(repositoryUrl, repositoryId) + u'/' + taskSlug;
    if (existsOrIsLink(worktreePath))
        throw GitWorktreeServiceError::worktreeAlreadyExists(fileUrl(worktreePath, true));

    if (refExists(QStringLiteral("refs/heads/") + branch, repositoryPath, cancellation))
        throw GitWorktreeServiceError::branchAlreadyExists(branch);

    // Any commit-ish, else a local branch of that name; the commit is where the new branch will point.
    std::optional<QString> baseCommit = revisionCommit(baseBranch, repositoryPath, baseBranch, cancellation);
    // git hands the base on to "git branch" without ending its options there: a base that begins with
    // "-" goes as its full ref name, or as the commit itself.
    QString base = baseBranch;
    if (!baseCommit) {
        const QString localBranch = QStringLiteral("refs/heads/") + baseBranch;
        if (!refExists(localBranch, repositoryPath, cancellation))
            throw GitWorktreeServiceError::baseBranchNotFound(baseBranch);
        baseCommit = revisionCommit(localBranch, repositoryPath, baseBranch, cancellation);
        base = localBranch;
    } else if (base.startsWith(u'-')) {
        GitRunOptions options = questionOptions();
        options.cancellation = cancellation;
        const GitResult fullName =
            GitRunner::run(repositoryPath,
                           {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                            QStringLiteral("--symbolic-full-name"), endOfOptions, base},
                           options);
        if (fullName.cancelled)
            throw creationStopped();
        const QString name = fullName.succeeded() ? fullName.outputText().trimmed() : QString();
        base = name.startsWith(u"refs/") && !name.contains(u'\n') ? name : *baseCommit;
    }

    const PlannedWorktree planned{repositoryPath, worktreePath, branch, true, baseCommit.value_or(QString())};
    if (cancellation && cancellation->isCancelled())
        throw creationStopped();
    if (beforeGit)
        beforeGit(planned);

    GitRunOptions options;
    options.cancellation = cancellation;
    // Quiet: git's progress lines are no reason for a failure.
    const GitResult result =
        GitRunner::run(repositoryPath,
                       {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"),
                        QStringLiteral("-b"), branch, endOfOptions, worktreePath, base},
                       options);
    if (!result.succeeded()) {
        // git makes the checkout before it runs the post-checkout hook.
        const bool checkedOut = QFileInfo::exists(worktreePath + QStringLiteral("/.git"));
        const WorktreeUndo undo = undoCreation(planned);
        if (result.cancelled)
            throw GitWorktreeServiceError::gitFailed(creationStopped().description() +
                                                     branchNote(branch, undo.branch));
        throw GitWorktreeServiceError::gitFailed(creationFailure(result, checkedOut) +
                                                 branchNote(branch, undo.branch));
    }
    return {fileUrl(worktreePath, true), branch};
}

WorktreeUndo GitWorktreeService::undoCreation(const PlannedWorktree& planned)
{
    WorktreeUndo undo;
    const QString& repositoryPath = planned.repositoryPath;
    const QString& worktreePath = planned.worktreePath;
    const bool existed = existsOrIsLink(worktreePath);
    try {
        // Twice forced: a worktree that git left locked as "initializing" goes too.
        GitRunner::run(repositoryPath, {QStringLiteral("worktree"), QStringLiteral("remove"),
                                        QStringLiteral("--force"), QStringLiteral("--force"), endOfOptions,
                                        worktreePath});
    } catch (const GitLaunchError&) {
    }
    if (QFileInfo(worktreePath).isSymLink())
        QFile::remove(worktreePath);
    else
        QDir(worktreePath).removeRecursively();
    undo.worktreeRemains = existsOrIsLink(worktreePath);
    undo.removedWorktree = existed && !undo.worktreeRemains;

    if (!planned.createsBranch || planned.baseCommit.isEmpty())
        return undo;
    try {
        const std::optional<QString> current = branchCommit(repositoryPath, planned.branch);
        if (!current)
            return undo;
        if (*current != planned.baseCommit) {
            undo.branch = WorktreeUndo::Branch::moved;
            return undo;
        }
        // With the old value: refused when the branch moved meanwhile (a hook's commit), then it is the user's.
        const GitResult deleted =
            GitRunner::run(repositoryPath, {QStringLiteral("update-ref"), QStringLiteral("-d"), endOfOptions,
                                            QStringLiteral("refs/heads/") + planned.branch, planned.baseCommit});
        undo.branch = deleted.succeeded() ? WorktreeUndo::Branch::deleted
                      : branchCommit(repositoryPath, planned.branch) == planned.baseCommit
                          ? WorktreeUndo::Branch::kept
                          : WorktreeUndo::Branch::moved;
    } catch (const GitLaunchError&) {
        undo.branch = WorktreeUndo::Branch::kept;
    }
    return undo;
}

void GitWorktreeService::removeTask(const QUrl& repositoryUrl, const QUrl& worktreeUrl) const
{
    const QString worktreePath = urlPath(worktreeUrl);
    // git's default view of untracked files, whatever status.showUntrackedFiles says: git's own check in
    // "worktree remove" follows that setting and would delete the user's new files with the worktree.
    const QStringList status = runGit(worktreePath, {QStringLiteral("status"), QStringLiteral("--porcelain"),
                                                     QStringLiteral("--untracked-files=normal")})
                                   .split(u'\n', Qt::SkipEmptyParts);
    if (!status.isEmpty())
        throw GitWorktreeServiceError::dirtyWorktree(status);
    runGit(urlPath(repositoryUrl),
           {QStringLiteral("worktree"), QStringLiteral("remove"), endOfOptions, worktreePath});
}

std::optional<QString> GitWorktreeService::forgetMissingWorktree(const QUrl& repositoryUrl,
                                                                  const QUrl& worktreeUrl) const
{
    const QString worktreePath = urlPath(worktreeUrl);
    if (existsOrIsLink(worktreePath))
        return QStringLiteral("The worktree is still there.");
    // git has no prune of one entry. Unforced, "worktree remove" of a missing folder deletes exactly
    // that entry's record, refuses a locked one, and checks for changes should the folder be back.
    try {
        GitRunOptions options;
        options.timeLimit = GitTimeLimits::reading;
        const GitResult result = GitRunner::run(
            urlPath(repositoryUrl),
            {QStringLiteral("worktree"), QStringLiteral("remove"), endOfOptions, worktreePath}, options);
        if (!result.succeeded())
            return result.failureMessage();
    } catch (const GitLaunchError& error) {
        return error.description();
    }
    return std::nullopt;
}

QString GitWorktreeService::repositoryDirectory(const QUrl& repositoryUrl, const QUuid& repositoryId) const
{
    const QString folderName = QFileInfo(urlPath(repositoryUrl)).fileName();
    const QString canonicalPath = normalizedPath(urlPath(repositoryUrl));
    QString repositorySlug;
    try {
        repositorySlug = slug(folderName);
    } catch (const GitWorktreeServiceError&) {
        // A folder name with no ASCII letter or digit ("проект") leaves nothing: a name of the
        // repository's own, the same at every creation.
        const QByteArray hash = QCryptographicHash::hash(canonicalPath.toUtf8(), QCryptographicHash::Sha256);
        repositorySlug = QStringLiteral("repository-") + QString::fromLatin1(hash.toHex().left(8));
    }
    const QString root = urlPath(m_managedRootUrl);

    const QStringList candidates = {
        root + u'/' + repositorySlug,
        root + u'/' + repositorySlug + u'-' + uuidText(repositoryId).left(8).toLower(),
    };
    for (const QString& candidate : candidates) {
        if (prepareRepositoryDirectoryIfAvailable(candidate, canonicalPath))
            return candidate;
    }
    throw GitWorktreeServiceError::gitFailed(
        QStringLiteral("Could not allocate a managed worktree directory for ") + folderName + u'.');
}

bool GitWorktreeService::prepareRepositoryDirectoryIfAvailable(const QString& folder,
                                                               const QString& canonicalRepositoryPath) const
{
    const QString markerPath = folder + u'/' + QLatin1StringView(markerFileName);
    // Whatever stands there, empty or not, is the repository's only when its marker says so.
    if (existsOrIsLink(folder)) {
        QString error;
        const std::optional<QByteArray> data = readWholeFile(markerPath, largestMarker, &error);
        if (!data)
            return false;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(*data);
        if (decoder.hasError())
            return false;
        // Exactly the path and its line feed: a checkout's folder name may end in white space.
        return withoutFinalLineFeed(text) == canonicalRepositoryPath;
    }

    const QString root = QFileInfo(folder).path();
    if (!QDir().mkpath(root))
        throw WorktreeFolderError(QStringLiteral("Could not create the folder ") + root + u'.');
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
        // Made by someone else since it was looked at: not made here, so not this repository's.
        if (errno == EEXIST)
            return false;
        throw WorktreeFolderError(QStringLiteral("Could not create the folder ") + folder + u'.');
    }
    const QFileDevice::Permissions readable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (const auto error =
            writeFileAtomically(markerPath, (canonicalRepositoryPath + u'\n').toUtf8(), readable)) {
        // A folder without its marker would be skipped for good (a full disk, say): the one made here
        // goes again, while nothing but what this write left is in it.
        removeAbandonedTemporaries(markerPath);
        ::rmdir(QFile::encodeName(folder).constData());
        throw WorktreeFolderError(*error);
    }
    return true;
}

} // namespace kestrum
