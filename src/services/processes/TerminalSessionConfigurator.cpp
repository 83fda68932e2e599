/*
 * Builds the command and environment that a terminal session starts with. makeLaunchConfiguration
 * creates the repository's home folder and gathers the exported variables. For zsh with shared
 * history or a non-empty init script, it also writes a ZDOTDIR folder whose startup files source
 * the user's own files from $HOME before adding the generated lines. The same variable map feeds
 * both the export lines of the generated .zshrc and the exports of the launch command. Failures to
 * create folders or write files surface as SessionPreparationError.
 */
#include "services/processes/TerminalSessionConfigurator.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/FileUrl.h"
#include "platform/ShellQuote.h"
#include "platform/Uuid.h"
#include "services/processes/SessionPreparationError.h"

#include <QDir>
#include <QStringList>

namespace kestrum {

namespace {

// INC_APPEND_HISTORY writes each command to the file as it is entered, so every terminal of a
// repository shares one history file under its home folder.
const QString sharedHistorySnippet = QStringLiteral("# Kestrum shared repository shell history\n"
                                                    "setopt INC_APPEND_HISTORY\n"
                                                    "HISTFILE=\"$KESTRUM_REPOSITORY_HOME/shell_history\"\n"
                                                    "HISTSIZE=10000\n"
                                                    "SAVEHIST=10000");

QString sourceUserFile(const QString& name)
{
    // With ZDOTDIR pointing at the generated folder, zsh no longer reads the files in $HOME, so
    // each generated file sources its $HOME namesake when that file exists.
    return u"if [ -f \"$HOME/" + name + u"\" ]; then\n  source \"$HOME/" + name + u"\"\nfi";
}

void makeFolder(const QString& path)
{
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    if (!QDir().mkpath(path))
        throw SessionPreparationError(u"Could not create folder " + path);
}

} // namespace

TerminalSessionConfigurator::TerminalSessionConfigurator(QUrl kestrumHomeUrl)
    : m_kestrumHomeUrl(std::move(kestrumHomeUrl))
{
}

QUrl TerminalSessionConfigurator::defaultHomeUrl()
{
    return fileUrl(AppPaths::home() + u"/.kestrum", true);
}

TerminalLaunchConfiguration TerminalSessionConfigurator::makeLaunchConfiguration(
    const QUrl& workspaceUrl, const QUuid& repositoryId, const QString& shellPath, bool sharedShellHistory,
    const std::optional<QString>& terminalInitScript) const
{
    const QString repositoryHome = urlPath(m_kestrumHomeUrl) + u"/repositories/" + uuidText(repositoryId);
    // The home folder is created for every shell, not only zsh, since the returned configuration
    // always points at it.
    makeFolder(repositoryHome);

    const QString workspacePath = urlPath(workspaceUrl);
    QMap<QString, QString> additions = terminalEnvironment(repositoryHome, repositoryId, workspacePath);
    std::optional<QString> userScript;
    if (terminalInitScript)
        userScript = terminalInitScript->trimmed();
    const QString appScript = sharedShellHistory ? sharedHistorySnippet : QString();

    // Startup files are written only for a shell path ending in "/zsh" and only when there is
    // something to add; otherwise the user's own files load unchanged and ZDOTDIR stays unset.
    if (shellPath.endsWith(u"/zsh") && (!appScript.isEmpty() || (userScript && !userScript->isEmpty()))) {
        const QString zshFolder = writeZshStartupFiles(repositoryHome, additions, appScript, userScript);
        // Inserted after the files are written, so the generated .zshrc does not export ZDOTDIR,
        // while the launch command and the returned environment do.
        additions.insert(QStringLiteral("ZDOTDIR"), zshFolder);
    }

    return TerminalLaunchConfiguration{launchCommand(workspacePath, shellPath, additions), additions,
                                       fileUrl(repositoryHome, true)};
}

QMap<QString, QString> TerminalSessionConfigurator::terminalEnvironment(const QString& repositoryHome,
                                                                        const QUuid& repositoryId,
                                                                        const QString& workspacePath)
{
    // A QMap, so exports come out sorted by name: COLORTERM, the three KESTRUM_ variables, TERM,
    // then ZDOTDIR when it is added.
    return {
        {QStringLiteral("KESTRUM_REPOSITORY_HOME"), repositoryHome},
        {QStringLiteral("KESTRUM_REPOSITORY_ID"), uuidText(repositoryId)},
        {QStringLiteral("KESTRUM_WORKSPACE_PATH"), workspacePath},
        {QStringLiteral("COLORTERM"), QStringLiteral("truecolor")},
        {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
    };
}

QString TerminalSessionConfigurator::writeZshStartupFiles(const QString& repositoryHome,
                                                          const QMap<QString, QString>& environment,
                                                          const QString& kestrumScript,
                                                          const std::optional<QString>& userScript)
{
    const QString zshFolder = repositoryHome + u"/zsh";
    makeFolder(zshFolder);

    // The sections run in this order: the user's .zshrc, the exports, the history settings and the
    // user's script. Later sections therefore override what the user's file sets, and empty
    // sections still leave their blank separator lines.
    const QString zshrc = QStringList{sourceUserFile(QStringLiteral(".zshrc")),
                                      exportLines(environment, QStringLiteral("\n")), kestrumScript,
                                      customTerminalInitSection(userScript)}
                              .join(QStringLiteral("\n\n"));
    const QList<std::pair<QString, QString>> files{
        {QStringLiteral(".zshenv"), sourceUserFile(QStringLiteral(".zshenv"))},
        {QStringLiteral(".zprofile"), sourceUserFile(QStringLiteral(".zprofile"))},
        {QStringLiteral(".zshrc"), zshrc},
        {QStringLiteral(".zlogin"), sourceUserFile(QStringLiteral(".zlogin"))},
        {QStringLiteral(".zlogout"), sourceUserFile(QStringLiteral(".zlogout"))},
    };
    // The user's initialisation script may hold secrets, so the files stay private to the user.
    for (const auto& [name, text] : files) {
        // The first file that fails stops the loop and throws, leaving any files written before it
        // in place.
        if (const auto error = writeFileAtomically(zshFolder + u'/' + name, text.toUtf8()))
            throw SessionPreparationError(*error);
    }
    return zshFolder;
}

QString TerminalSessionConfigurator::launchCommand(const QString& workspacePath, const QString& shellPath,
                                                   const QMap<QString, QString>& environment)
{
    // Gives for example "cd <workspace> && export COLORTERM=... && ... && exec <shell> -l -i" with
    // each value shell-quoted; exec replaces the outer shell, and -l -i make the shell a login,
    // interactive one.
    return u"cd " + shellQuoted(workspacePath) + u" && " + exportLines(environment, QStringLiteral(" && "))
           + u" && exec " + shellQuoted(shellPath) + u" -l -i";
}

QString TerminalSessionConfigurator::exportLines(const QMap<QString, QString>& environment,
                                                 const QString& separator)
{
    QStringList lines;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        lines << u"export " + it.key() + u'=' + shellQuoted(it.value());
    return lines.join(separator);
}

QString TerminalSessionConfigurator::customTerminalInitSection(const std::optional<QString>& userScript)
{
    // No script, or an empty one, gives an empty section.
    if (!userScript || userScript->isEmpty())
        return {};
    return u"# Kestrum custom terminal initialization\n" + *userScript;
}

} // namespace kestrum
