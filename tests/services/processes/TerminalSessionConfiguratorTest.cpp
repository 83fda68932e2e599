/*
 * Checks that the terminal session configurator turns a workspace, a repository id, a shell path,
 * a shared-history flag and an optional init script into three things: a launch command, an
 * environment map and, for zsh only, a folder of startup files under the repository's home. Each
 * test builds a fresh configurator through the fixture, so the only state carried between calls is
 * what sits in the temporary folder. One test runs a real zsh with the result to prove that the
 * user's own files, the init script and the shared history all load together. Two small tests
 * cover how a child's environment is merged and how the session shell falls back.
 */
#include "services/agents/AgentWiringTestSupport.h"

#include "platform/FileUrl.h"
#include "services/processes/ChildEnvironment.h"
#include "services/processes/SessionPreparationError.h"
#include "services/processes/TerminalSessionConfigurator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

// The same id appears twice: parsed from lower-case text here, and in upper case below, which is
// how the configurator writes it into paths and variables.
const QUuid repositoryId = QUuid::fromString(QStringLiteral("3f2e1d0c-9b8a-4765-8432-10fedcba9876"));
const QString idText = QStringLiteral("3F2E1D0C-9B8A-4765-8432-10FEDCBA9876");
// These are the five zsh startup files the configurator writes. Every one except .zshrc holds only
// the guard that sources the user's file of the same name.
const QStringList startupFiles{QStringLiteral(".zshenv"), QStringLiteral(".zprofile"),
                               QStringLiteral(".zshrc"), QStringLiteral(".zlogin"),
                               QStringLiteral(".zlogout")};

// Returns an empty string when the file cannot be opened, so a file that was never written fails
// any comparison with non-empty expected text.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// This is the expected opening of each startup file. It sources the user's file from $HOME only
// when that file exists, so a home without it still starts cleanly.
QString guardedSource(const QString& name)
{
    return u"if [ -f \"$HOME/" + name + u"\" ]; then\n  source \"$HOME/" + name + u"\"\nfi";
}

class TerminalSessionConfiguratorTest : public ::testing::Test {
protected:
    // Derives the layout the configurator is expected to use:
    // <root>/.kestrum/repositories/<ID>/zsh.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        kestrumHome = root.filePath(QStringLiteral(".kestrum"));
        repositoryHome = kestrumHome + u"/repositories/" + idText;
        zshFolder = repositoryHome + u"/zsh";
    }

    // Builds a new configurator rooted at the Kestrum home on every call. The workspace is passed
    // as a directory URL.
    TerminalLaunchConfiguration configure(const QString& workspace, const QString& shell, bool sharedHistory,
                                          const std::optional<QString>& script)
    {
        const TerminalSessionConfigurator configurator(fileUrl(kestrumHome, true));
        return configurator.makeLaunchConfiguration(fileUrl(workspace, true), repositoryId, shell,
                                                    sharedHistory, script);
    }

    // This is the export block expected inside .zshrc: the five variables in name order, each
    // value single-quoted. The workspace value arrives already quoted because the tests pass paths
    // that contain an apostrophe.
    QString exportBlock(const QString& workspaceQuoted) const
    {
        return u"export COLORTERM='truecolor'\nexport KESTRUM_REPOSITORY_HOME='" + repositoryHome
               + u"'\nexport KESTRUM_REPOSITORY_ID='" + idText + u"'\nexport KESTRUM_WORKSPACE_PATH="
               + workspaceQuoted + u"\nexport TERM='xterm-256color'";
    }

    QTemporaryDir root;
    QString kestrumHome;
    QString repositoryHome;
    QString zshFolder;
};

} // namespace

// Only a shell whose file name is exactly zsh, with shared history on or a script that is not
// blank, gets startup files and ZDOTDIR. Every other case still gets the repository folder.
TEST_F(TerminalSessionConfiguratorTest, WritesStartupFilesOnlyForZshWithSomethingToAdd)
{
    const struct {
        const char* shell;
        bool sharedHistory;
        std::optional<QString> script;
        bool writesFiles;
    } cases[] = {
        {"/bin/bash", true, QStringLiteral("echo hi"), false},
        {"/bin/zsh", false, QStringLiteral("  \n\t \n "), false},
        {"/bin/zsh", false, std::nullopt, false},
        {"/usr/local/bin/notzsh", true, std::nullopt, false},
        {"/opt/homebrew/bin/zsh", true, std::nullopt, true},
        {"/bin/zsh", false, QStringLiteral("echo hi"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shell);
        // Clears the Kestrum home before each case, so files left by an earlier case cannot pass
        // the existence checks.
        QDir(kestrumHome).removeRecursively();
        const QString shell = QLatin1String(c.shell);
        const TerminalLaunchConfiguration configuration
            = configure(QStringLiteral("/w"), shell, c.sharedHistory, c.script);

        EXPECT_TRUE(QFileInfo(repositoryHome).isDir());
        EXPECT_EQ(configuration.repositoryHomeUrl, fileUrl(repositoryHome, true));
        EXPECT_EQ(QFileInfo::exists(zshFolder + u"/.zshrc"), c.writesFiles);
        EXPECT_EQ(configuration.environment.contains(QStringLiteral("ZDOTDIR")), c.writesFiles);
        // The five exported variables are always present; ZDOTDIR is the sixth and appears only
        // when files were written.
        EXPECT_EQ(configuration.environment.size(), c.writesFiles ? 6 : 5);
        // Whatever the shell, the command ends by exec'ing the quoted shell path as a login,
        // interactive shell.
        EXPECT_TRUE(configuration.command.endsWith(u" && exec '" + shell + u"' -l -i"))
            << qPrintable(configuration.command);
        EXPECT_EQ(configuration.command.contains(u"ZDOTDIR"), c.writesFiles);
    }
}

TEST_F(TerminalSessionConfiguratorTest, CommandAndZshrcQuoteEveryValue)
{
    // The apostrophe in the workspace path exercises the quoting. In both the command and .zshrc
    // it becomes '\'' inside single quotes.
    const TerminalLaunchConfiguration configuration
        = configure(QStringLiteral("/w/it's"), QStringLiteral("/bin/zsh"), true, std::nullopt);

    // The expected order is cd into the workspace, then the exports in name order with ZDOTDIR
    // last, then exec. Every value is single-quoted.
    EXPECT_EQ(configuration.command,
              u"cd '/w/it'\\''s' && export COLORTERM='truecolor' && export KESTRUM_REPOSITORY_HOME='"
                  + repositoryHome + u"' && export KESTRUM_REPOSITORY_ID='" + idText
                  + u"' && export KESTRUM_WORKSPACE_PATH='/w/it'\\''s' && export TERM='xterm-256color'"
                  + u" && export ZDOTDIR='" + zshFolder + u"' && exec '/bin/zsh' -l -i");
    const QMap<QString, QString> expectedEnvironment{
        {QStringLiteral("COLORTERM"), QStringLiteral("truecolor")},
        {QStringLiteral("KESTRUM_REPOSITORY_HOME"), repositoryHome},
        {QStringLiteral("KESTRUM_REPOSITORY_ID"), idText},
        {QStringLiteral("KESTRUM_WORKSPACE_PATH"), QStringLiteral("/w/it's")},
        {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
        {QStringLiteral("ZDOTDIR"), zshFolder},
    };
    EXPECT_EQ(configuration.environment, expectedEnvironment);

    // The shared-history case: the snippet, then the empty custom part.
    EXPECT_EQ(readText(zshFolder + u"/.zshrc"),
              guardedSource(QStringLiteral(".zshrc")) + u"\n\n" + exportBlock(QStringLiteral("'/w/it'\\''s'"))
                  + u"\n\n# Kestrum shared repository shell history\n"
                    u"setopt INC_APPEND_HISTORY\n"
                    u"HISTFILE=\"$KESTRUM_REPOSITORY_HOME/shell_history\"\n"
                    u"HISTSIZE=10000\n"
                    u"SAVEHIST=10000\n\n");
    // The other four startup files carry nothing but their guard.
    for (const QString& name : startupFiles) {
        if (name == u".zshrc")
            continue;
        EXPECT_EQ(readText(zshFolder + u'/' + name), guardedSource(name)) << qPrintable(name);
    }
}

TEST_F(TerminalSessionConfiguratorTest, ZshrcCarriesTheTrimmedUserScriptAfterAnEmptyApplicationPart)
{
    configure(QStringLiteral("/w"), QStringLiteral("/bin/zsh"), false,
              QStringLiteral(" \n\techo 'hi there'\nalias ll='ls -l'  \n\n"));
    // The history part is empty here, so four line feeds separate the exports from the custom
    // part. The script is trimmed at both ends, but its inner lines keep their own spacing.
    EXPECT_EQ(readText(zshFolder + u"/.zshrc"),
              guardedSource(QStringLiteral(".zshrc")) + u"\n\n" + exportBlock(QStringLiteral("'/w'"))
                  + u"\n\n\n\n# Kestrum custom terminal initialization\n"
                    u"echo 'hi there'\nalias ll='ls -l'");
}

TEST_F(TerminalSessionConfiguratorTest, FailsWhenAFolderCannotBeMade)
{
    // A plain file at the Kestrum home's path stops the folders from being made. Even bash, which
    // needs no startup files, must then fail with SessionPreparationError.
    QFile blocker(kestrumHome);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(configure(QStringLiteral("/w"), QStringLiteral("/bin/bash"), false, std::nullopt),
                 SessionPreparationError);

    ASSERT_TRUE(QFile::remove(kestrumHome));
    // This time the repository home exists but its zsh folder is blocked by a file. Only a zsh
    // configuration that has something to write reaches that folder and fails.
    ASSERT_TRUE(QDir().mkpath(repositoryHome));
    QFile zshBlocker(zshFolder);
    ASSERT_TRUE(zshBlocker.open(QIODevice::WriteOnly));
    zshBlocker.close();
    EXPECT_THROW(configure(QStringLiteral("/w"), QStringLiteral("/bin/zsh"), true, std::nullopt),
                 SessionPreparationError);
}

TEST_F(TerminalSessionConfiguratorTest, RealZshLoadsTheUserFilesAndTheSharedHistory)
{
    const QString home = root.filePath(QStringLiteral("home"));
    // The blank and the apostrophe in the workspace name test that the quoting survives a real
    // shell.
    const QString workspace = root.filePath(QStringLiteral("work space's"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(workspace));
    // These are the user's own startup files in a fake HOME. The markers they set show whether the
    // guards sourced them.
    writeExecutableScript(home + u"/.zshrc", "USER_RC_MARK=loaded\n");
    writeExecutableScript(home + u"/.zshenv", "USER_ENV_MARK=loaded\n");

    const TerminalLaunchConfiguration configuration
        = configure(workspace, QStringLiteral("/bin/zsh"), true, QStringLiteral("INIT_MARK=ran"));

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    // Drops any inherited ZDOTDIR and points HOME at the fake home, so only the configuration
    // decides which startup files zsh reads.
    base.remove(QStringLiteral("ZDOTDIR"));
    base.insert(QStringLiteral("HOME"), home);
    QProcess zsh;
    zsh.setEnvironment(childEnvironment(configuration.environment, base));
    // The outer zsh runs the command, which cd's, exports and execs a new login, interactive zsh.
    // That new shell then reads the lines written to stdin.
    zsh.start(QStringLiteral("/bin/zsh"),
              {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), configuration.command});
    zsh.write("print -r -- \"PWD=$PWD\"\n"
              "print -r -- \"RC=$USER_RC_MARK ENV=$USER_ENV_MARK INIT=$INIT_MARK\"\n"
              "print -r -- \"HIST=$HISTFILE\"\n"
              "exit\n");
    // Closing stdin ends the inner shell even if the exit line is not read.
    zsh.closeWriteChannel();
    ASSERT_TRUE(zsh.waitForFinished(10000));
    const QStringList lines = QString::fromUtf8(zsh.readAllStandardOutput()).split(u'\n');

    // The working directory proves that the cd with the quoted path took effect.
    EXPECT_TRUE(lines.contains(u"PWD=" + workspace)) << qPrintable(lines.join(u'|'));
    EXPECT_TRUE(lines.contains(QStringLiteral("RC=loaded ENV=loaded INIT=ran")))
        << qPrintable(lines.join(u'|'));
    EXPECT_TRUE(lines.contains(u"HIST=" + repositoryHome + u"/shell_history"))
        << qPrintable(lines.join(u'|'));
}

TEST(ChildEnvironmentTest, AdditionsWinAndEntriesAreOrderedByName)
{
    QProcessEnvironment base;
    base.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    base.insert(QStringLiteral("ZETA"), QStringLiteral("z"));
    base.insert(QStringLiteral("HOME"), QStringLiteral("/root"));
    base.insert(QStringLiteral("A_EQ"), QStringLiteral("x=y"));
    const QMap<QString, QString> additions{
        {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
        {QStringLiteral("ZDOTDIR"), QStringLiteral("/z")},
        {QStringLiteral("COLORTERM"), QStringLiteral("truecolor")},
        {QStringLiteral("KESTRUM_X"), QStringLiteral("a 'b'")},
    };
    // The additions replace values in the base, as TERM does. The result is sorted by name as
    // NAME=value, and values holding '=' or quotes are kept as they are.
    EXPECT_EQ(childEnvironment(additions, base),
              (QStringList{QStringLiteral("A_EQ=x=y"), QStringLiteral("COLORTERM=truecolor"),
                           QStringLiteral("HOME=/root"), QStringLiteral("KESTRUM_X=a 'b'"),
                           QStringLiteral("TERM=xterm-256color"), QStringLiteral("ZDOTDIR=/z"),
                           QStringLiteral("ZETA=z")}));
}

TEST(ChildEnvironmentTest, SessionShellFallsBackToZsh)
{
    const struct {
        std::optional<QString> shell;
        QString expected;
    } cases[] = {
        {QStringLiteral("/usr/bin/fish"), QStringLiteral("/usr/bin/fish")},
        {QString(), QStringLiteral("/bin/zsh")},
        {std::nullopt, QStringLiteral("/bin/zsh")},
    };
    // SHELL is used when it is set and not empty; a missing or empty SHELL gives /bin/zsh.
    for (const auto& c : cases) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/bin"));
        if (c.shell)
            environment.insert(QStringLiteral("SHELL"), *c.shell);
        EXPECT_EQ(sessionShellPath(environment), c.expected);
    }
}
