#include "services/git/CreationRecovery.h"

#include "platform/FileUrl.h"
#include "platform/WholeFile.h"
#include "services/git/GitRunner.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kestrum {

namespace {

const QString endOfOptions = QStringLiteral("--end-of-options");

// One entry of "git worktree list --porcelain -z".
struct ListedWorktree {
    QString path;
    QString head;
    // "refs/heads/<name>", or empty when detached.
    QString branchRef;
    bool locked = false;
};

struct GitUnanswered {
    QString message;
};

GitResult runReading(const QString& folder, const QStringList& arguments) {
    GitRunOptions options;
    options.timeLimit = GitTimeLimits::reading;
    return GitRunner::run(folder, arguments, options);
}

// The main checkout first, as git lists it. Throws GitUnanswered when git gives no list.
QList<ListedWorktree> listWorktrees(const QString& repositoryPath) {
    const GitResult result =
        runReading(repositoryPath, {QStringLiteral("worktree"), QStringLiteral("list"),
                                    QStringLiteral("--porcelain"), QStringLiteral("-z")});
    if (!result.succeeded())
        throw GitUnanswered{result.failureMessage()};
    QList<ListedWorktree> worktrees;
    ListedWorktree current;
    for (const QByteArray& field : result.standardOutput.split('\0')) {
        if (field.isEmpty()) {
            if (!current.path.isEmpty())
                worktrees.append(current);
            current = {};
            continue;
        }
        const QString text = QString::fromUtf8(field);
        if (text.startsWith(u"worktree "))
            current.path = text.mid(9);
        else if (text.startsWith(u"HEAD "))
            current.head = text.mid(5);
        else if (text.startsWith(u"branch "))
            current.branchRef = text.mid(7);
        else if (text == u"locked" || text.startsWith(u"locked "))
            current.locked = true;
    }
    if (!current.path.isEmpty())
        worktrees.append(current);
    return worktrees;
}

bool existsOrIsLink(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The path git records for a worktree made at `path`: its folder's links resolved, not its own.
QString recordedPath(const QString& path) {
    const QFileInfo info(path);
    return normalizedPath(info.path()) + u'/' + info.fileName();
}

// The branch a creation of this worktree would have made: "<prefix>/<task folder name>".
bool isCreationBranch(const PlannedWorktree& planned) {
    const QString suffix = u'/' + QFileInfo(planned.worktreePath).fileName();
    if (!planned.branch.endsWith(suffix))
        return false;
    const QString prefix = planned.branch.chopped(suffix.size());
    try {
        return GitWorktreeService::branchPrefix(prefix) == prefix;
    } catch (const GitWorktreeServiceError&) {
        return false;
    }
}

std::optional<QString> branchCommit(const QString& repositoryPath, const QString& branch) {
    const GitResult result = runReading(
        repositoryPath, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                         endOfOptions, QStringLiteral("refs/heads/") + branch + QStringLiteral("^{commit}")});
    if (!result.succeeded())
        return std::nullopt;
    return result.outputText().trimmed();
}

// The branch goes only while nothing of anyone's hangs on it.
void takeBackBranch(const PlannedWorktree& planned, CreationRecovery& recovery) {
    if (!planned.createsBranch || planned.baseCommit.isEmpty() || !isCreationBranch(planned))
        return;
    const QString& repository = planned.repositoryPath;
    const std::optional<QString> current = branchCommit(repository, planned.branch);
    if (!current)
        return;
    auto keep = [&](const QString& why) {
        recovery.branch = CreationRecovery::Branch::kept;
        recovery.branchKeptBecause = why;
    };
    if (*current != planned.baseCommit)
        return keep(QStringLiteral("it has commits made since"));
    const QString ref = QStringLiteral("refs/heads/") + planned.branch;
    for (const ListedWorktree& worktree : listWorktrees(repository)) {
        if (worktree.branchRef == ref)
            return keep(QStringLiteral("it is checked out in ") + worktree.path);
    }
    // With the old value: git refuses when the branch moved meanwhile.
    const GitResult deleted = GitRunner::run(repository, {QStringLiteral("update-ref"), QStringLiteral("-d"),
                                                          endOfOptions, ref, planned.baseCommit});
    if (deleted.succeeded())
        recovery.branch = CreationRecovery::Branch::deleted;
    else
        keep(QStringLiteral("it could not be deleted"));
}

// A listed worktree that git reads as itself, of this repository: its own git folder, else nothing.
std::optional<QString> ownGitFolder(const QString& worktreePath, const QString& repositoryPath) {
    const QStringList arguments{QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                                QStringLiteral("--show-toplevel"), QStringLiteral("--git-dir"),
                                QStringLiteral("--git-common-dir")};
    const GitResult own = runReading(worktreePath, arguments);
    const GitResult main = runReading(repositoryPath, {arguments[0], arguments[1], arguments[4]});
    if (!own.succeeded() || !main.succeeded())
        return std::nullopt;
    const QStringList lines = withoutFinalLineFeed(own.outputText()).split(u'\n');
    if (lines.size() != 3 || normalizedPath(lines[0]) != normalizedPath(worktreePath) ||
        normalizedPath(lines[2]) != normalizedPath(withoutFinalLineFeed(main.outputText())))
        return std::nullopt;
    return lines[1];
}

// "a, b, c and 4 more": enough to recognise them on a status line.
QString namedFew(const QStringList& names) {
    constexpr qsizetype named = 3;
    QString text = names.mid(0, named).join(QStringLiteral(", "));
    if (names.size() > named)
        text += QStringLiteral(" and ") + QString::number(names.size() - named) + QStringLiteral(" more");
    return text;
}

// Nothing in the folder but a regular file ".git", the link git writes first.
bool holdsOnlyGitFile(const QString& folder) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return entries.size() == 1 && entries.first().fileName() == u".git" && !entries.first().isSymLink() &&
           entries.first().isFile();
}

// Decides about a worktree git lists at the noted path; removes it only when nothing of anyone's is in it.
void takeBackWorktree(const PlannedWorktree& planned, const ListedWorktree& listed,
                      CreationRecovery& recovery) {
    auto keep = [&](const QString& why) {
        recovery.outcome = CreationRecovery::Outcome::putBack;
        recovery.reason = why;
    };
    const std::optional<QString> gitFolder = ownGitFolder(planned.worktreePath, planned.repositoryPath);
    if (!gitFolder)
        return keep(QStringLiteral("git cannot read it"));
    const bool atBase = !planned.baseCommit.isEmpty() && listed.head == planned.baseCommit;
    QStringList remove{QStringLiteral("worktree"), QStringLiteral("remove")};
    if (listed.locked) {
        // git locks a worktree while it makes it and writes its index at the end of the checkout:
        // locked without an index, git had not finished. Twice forced, git would take whatever is in
        // the folder with it, so it goes only while git's .git file is all there is.
        if (!atBase || QFileInfo::exists(*gitFolder + QStringLiteral("/index")))
            return keep(QStringLiteral("git has it locked"));
        if (!holdsOnlyGitFile(planned.worktreePath))
            return keep(QStringLiteral("git has it locked and it holds files besides git's own"));
        remove << QStringLiteral("--force") << QStringLiteral("--force");
    } else {
        // git's default view of untracked files and submodules, whatever the configuration hides, and
        // the ignored files too: "worktree remove" deletes those without asking (a .env, say).
        const GitResult status =
            runReading(planned.worktreePath,
                       {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z"),
                        QStringLiteral("--untracked-files=normal"), QStringLiteral("--ignored=traditional"),
                        QStringLiteral("--ignore-submodules=none")});
        if (!status.succeeded())
            return keep(QStringLiteral("git could not read its status: ") + status.failureMessage());
        QStringList ignored;
        for (const QByteArray& entry : status.standardOutput.split('\0')) {
            if (entry.isEmpty())
                continue;
            if (!entry.startsWith("!! "))
                return keep(QStringLiteral("it has uncommitted or untracked changes"));
            ignored.append(QString::fromUtf8(entry.mid(3)));
        }
        if (!ignored.isEmpty())
            return keep(QStringLiteral("it holds ignored files (") + namedFew(ignored) + u')');
        if (!atBase)
            return keep(QStringLiteral("it has commits beyond its base"));
    }
    // Unforced, git checks again that nothing would be lost.
    const GitResult removed =
        GitRunner::run(planned.repositoryPath, remove << endOfOptions << planned.worktreePath);
    if (!removed.succeeded())
        return keep(QStringLiteral("git did not remove it: ") + removed.failureMessage());
    recovery.removedWorktree = !existsOrIsLink(planned.worktreePath);
}

CreationRecovery recoverUnfinished(const PlannedWorktree& planned) {
    CreationRecovery recovery;
    const QString expected = recordedPath(planned.worktreePath);
    const QList<ListedWorktree> worktrees = listWorktrees(planned.repositoryPath);
    const auto listed =
        std::find_if(worktrees.cbegin() + std::min<qsizetype>(1, worktrees.size()), worktrees.cend(),
                     [&](const ListedWorktree& w) { return w.path == expected; });
    if (listed != worktrees.cend()) {
        takeBackWorktree(planned, *listed, recovery);
        if (recovery.outcome == CreationRecovery::Outcome::putBack)
            return recovery;
    } else if (existsOrIsLink(planned.worktreePath)) {
        // An empty folder holds nothing; anything else is not git's to take back.
        if (!QFileInfo(planned.worktreePath).isSymLink())
            QDir().rmdir(planned.worktreePath);
        if (existsOrIsLink(planned.worktreePath)) {
            recovery.outcome = CreationRecovery::Outcome::kept;
            recovery.reason =
                QStringLiteral("git does not list it as a worktree of ") + planned.repositoryPath;
        }
    }
    takeBackBranch(planned, recovery);
    return recovery;
}

} // namespace

bool CreationRecovery::isManagedTaskPath(const PlannedWorktree& planned, const QString& managedRoot) {
    const QString& path = planned.worktreePath;
    if (managedRoot.isEmpty() || QDir::cleanPath(path) != path)
        return false;
    const QFileInfo task(path);
    const QString repositoryFolder = task.path();
    if (QFileInfo(repositoryFolder).path() != managedRoot)
        return false;
    try {
        if (GitWorktreeService::slug(task.fileName()) != task.fileName())
            return false;
    } catch (const GitWorktreeServiceError&) {
        return false;
    }
    const QString marker = repositoryFolder + u'/' + QLatin1StringView(GitWorktreeService::markerFileName);
    // Kestrum writes its marker itself, never as a link.
    if (QFileInfo(marker).isSymLink())
        return false;
    QString error;
    const std::optional<QByteArray> text = readWholeFile(marker, GitWorktreeService::largestMarker, &error);
    return text && *text == (normalizedPath(planned.repositoryPath) + u'\n').toUtf8();
}

CreationRecovery CreationRecovery::recover(const TaskCreationNote& note, const QString& managedRoot,
                                           const QStringList& recordedWorkspaces) {
    CreationRecovery recovery;
    // Whatever else the note says, a folder that Kestrum records is the user's: a note that names one
    // (a note of another data folder, or one put there by hand) is never acted on.
    const QString noted = normalizedPath(note.planned.worktreePath);
    for (const QString& recorded : recordedWorkspaces) {
        if (normalizedPath(recorded) == noted) {
            recovery.outcome = Outcome::recorded;
            recovery.recordedWorkspace = recorded;
            return recovery;
        }
    }
    if (!isManagedTaskPath(note.planned, managedRoot)) {
        recovery.outcome = Outcome::kept;
        recovery.reason = QStringLiteral("it is not a task folder of ") + note.planned.repositoryPath +
                          QStringLiteral(" in Kestrum's Worktrees folder");
        return recovery;
    }
    if (note.stage == TaskCreationNote::Stage::finished) {
        recovery.outcome = Outcome::putBack;
        return recovery;
    }
    if (!QFileInfo(note.planned.repositoryPath).isDir()) {
        recovery.outcome = Outcome::kept;
        recovery.reason =
            QStringLiteral("its repository ") + note.planned.repositoryPath + QStringLiteral(" is not there");
        return recovery;
    }
    try {
        return recoverUnfinished(note.planned);
    } catch (const GitUnanswered& unanswered) {
        recovery.outcome = Outcome::undecided;
        recovery.reason = unanswered.message;
    } catch (const GitLaunchError& error) {
        recovery.outcome = Outcome::undecided;
        recovery.reason = error.description();
    }
    return recovery;
}

} // namespace kestrum
