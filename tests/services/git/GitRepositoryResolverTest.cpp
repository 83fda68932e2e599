/*
 * Exercises three GitRepositoryResolver lookups against real repositories made in a
 * TempGitSandbox. repositoryRoot returns the root as a folder URL or throws
 * GitRepositoryResolverError. repositoryRootIfPresent gives nullopt where the other throws.
 * existingDirectory climbs to the nearest folder that exists. Cases cover symbolic links, ..
 * segments, names with leading or trailing blanks, missing paths, a removed repository, inherited
 * GIT_DIR and GIT_WORK_TREE, and a git executable that cannot be found.
 */
#include "services/git/GitRepositoryResolver.h"

#include "platform/FileUrl.h"
#include "support/TempGitRepository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace kestrum;

namespace {

// Folder URLs end in a slash, the same form repositoryRoot returns for a root, so results compare
// as whole URLs.
QUrl folderUrl(const QString& path)
{
    return QUrl::fromLocalFile(path + u'/');
}

// Turns an optional URL into an optional local path so expectations are written as plain paths,
// with nullopt staying nullopt.
std::optional<QString> pathOf(const std::optional<QUrl>& url)
{
    return url ? std::optional(urlPath(*url)) : std::nullopt;
}

} // namespace

TEST(GitRepositoryResolver, RepositoryRootFromAnyFolderInside)
{
    TempGitSandbox sandbox;
    const auto repo = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    QDir().mkpath(repo.path() + QStringLiteral("/src/deep"));
    // QFile::link makes a symbolic link outside the repository pointing at its root; the
    // "link/src" input below goes through it.
    QFile::link(repo.path(), sandbox.path(QStringLiteral("link")));

    // The .. input climbs back to the root itself, so the answer must not depend on how the path
    // is spelled.
    const QString inputs[] = {
        repo.path(),
        repo.path() + QStringLiteral("/src/deep"),
        repo.path() + QStringLiteral("/src/deep/../.."),
        // A folder reached through a link gives the real root.
        sandbox.path(QStringLiteral("link/src")),
    };
    for (const QString& input : inputs) {
        const QUrl root = GitRepositoryResolver::repositoryRoot(folderUrl(input));
        EXPECT_EQ(root, QUrl::fromLocalFile(repo.path() + u'/')) << input.toStdString();
    }
}

TEST(GitRepositoryResolver, FolderNamesKeepTheirSpaces)
{
    TempGitSandbox sandbox;
    // Each name begins or ends with blanks, so the root matches only if no step trims the path or
    // git's answer.
    for (const QString& name :
         {QStringLiteral("project "), QStringLiteral(" project"), QStringLiteral(" p \t")}) {
        const auto repo = TempGitRepository::init(sandbox.path(name));
        const QString inside = repo.path() + QStringLiteral("/src");
        QDir().mkpath(inside);
        EXPECT_EQ(pathOf(GitRepositoryResolver::repositoryRoot(folderUrl(inside))), repo.path());
        // A file that does not exist still resolves, through its existing parent folder.
        EXPECT_EQ(pathOf(GitRepositoryResolver::repositoryRootIfPresent(
                      QUrl::fromLocalFile(repo.path() + QStringLiteral("/src/missing.txt")))),
                  repo.path());
    }
}

TEST(GitRepositoryResolver, InheritedGitDirDoesNotChangeTheAnswer)
{
    TempGitSandbox sandbox;
    const auto repo = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    const auto other = TempGitRepository::init(sandbox.path(QStringLiteral("other")));
    // Both variables point at the other repository; the lookup must still answer for the folder it
    // is given.
    sandbox.setEnvironment("GIT_DIR", (other.path() + QStringLiteral("/.git")).toUtf8());
    sandbox.setEnvironment("GIT_WORK_TREE", other.path().toUtf8());

    EXPECT_EQ(urlPath(GitRepositoryResolver::repositoryRoot(repo.url())), repo.path());
    // The sandbox root holds both repositories but is none itself, so it must give no root despite
    // the variables.
    EXPECT_EQ(GitRepositoryResolver::repositoryRootIfPresent(folderUrl(sandbox.root())), std::nullopt);
}

TEST(GitRepositoryResolver, NotARepositoryNamesThePathAsPassed)
{
    TempGitSandbox sandbox;
    QDir().mkpath(sandbox.path(QStringLiteral("plain/sub")));

    // The message must repeat each input exactly as passed, .. segments included; a missing path
    // and a plain folder get the same error kind.
    const QString inputs[] = {
        sandbox.path(QStringLiteral("plain/sub/../sub")),
        sandbox.path(QStringLiteral("missing")),
        sandbox.path(QStringLiteral("plain")),
    };
    for (const QString& input : inputs) {
        try {
            GitRepositoryResolver::repositoryRoot(QUrl::fromLocalFile(input));
            ADD_FAILURE() << "expected notARepository for " << input.toStdString();
        } catch (const GitRepositoryResolverError& error) {
            EXPECT_EQ(error.kind(), GitRepositoryResolverError::Kind::notARepository);
            EXPECT_EQ(error.description(), input + QStringLiteral(" is not inside a Git repository."));
        }
    }
}

TEST(GitRepositoryResolver, MissingGitIsNotARepository)
{
    TempGitSandbox sandbox;
    const auto repo = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    // With git pointed at a path where no program exists, both lookups treat the repository as
    // absent: one throws, the other gives nullopt.
    ScopedGitExecutable missing(sandbox.path(QStringLiteral("no-such-git")));
    EXPECT_THROW(GitRepositoryResolver::repositoryRoot(repo.url()), GitRepositoryResolverError);
    EXPECT_EQ(GitRepositoryResolver::repositoryRootIfPresent(repo.url()), std::nullopt);
}

TEST(GitRepositoryResolver, ExistingDirectory)
{
    TempGitSandbox sandbox;
    const QString folder = sandbox.path(QStringLiteral("folder"));
    QDir().mkpath(folder + QStringLiteral("/real"));
    QFile::link(folder + QStringLiteral("/real"), folder + QStringLiteral("/link"));
    const auto repo = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    const QString file = repo.writeFile(QStringLiteral("notes.txt"), "x");

    struct Case {
        QString input;
        std::optional<QString> directory;
    };
    // Each input walks up to the nearest existing folder: missing files and missing nested folders
    // give the folder that holds them, an existing file gives its folder, and a link gives its
    // target. The last case, under a root that does not exist, climbs all the way to /.
    const Case cases[] = {
        {folder, folder},
        {folder + QStringLiteral("/missing.txt"), folder},
        {folder + QStringLiteral("/missing/deeper/file.txt"), folder},
        {file, repo.path()},
        {folder + QStringLiteral("/link"), folder + QStringLiteral("/real")},
        {folder + QStringLiteral("/link/gone"), folder + QStringLiteral("/real")},
        {QStringLiteral("/kestrum-missing-root/a/b"), QStringLiteral("/")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathOf(GitRepositoryResolver::existingDirectory(QUrl::fromLocalFile(c.input))), c.directory)
            << c.input.toStdString();
    }
}

TEST(GitRepositoryResolver, RepositoryRootIfPresent)
{
    TempGitSandbox sandbox;
    const auto repo = TempGitRepository::init(sandbox.path(QStringLiteral("repo")));
    const QString file = repo.writeFile(QStringLiteral("src/main.cpp"), "int main() {}\n");
    QFile::link(repo.path(), sandbox.path(QStringLiteral("link")));
    // doomed is created as a repository and then deleted, so the recorded path inside it no longer
    // exists and has no repository above it.
    const auto doomed = TempGitRepository::init(sandbox.path(QStringLiteral("doomed")));
    const QString recorded = doomed.path() + QStringLiteral("/sub");
    QDir(doomed.path()).removeRecursively();
    QDir().mkpath(sandbox.path(QStringLiteral("plain")));

    struct Case {
        QString input;
        std::optional<QString> root;
    };
    // A path under a removed folder still finds its root through the nearest folder that exists.
    const Case cases[] = {
        {file, repo.path()},
        {repo.path() + QStringLiteral("/src/removed/file.txt"), repo.path()},
        {sandbox.path(QStringLiteral("link/src")), repo.path()},
        {recorded, std::nullopt},
        {sandbox.path(QStringLiteral("plain")), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathOf(GitRepositoryResolver::repositoryRootIfPresent(QUrl::fromLocalFile(c.input))),
                  c.root)
            << c.input.toStdString();
    }
}
