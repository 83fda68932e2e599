#pragma once

#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace kestrum {

// What a plain terminal session runs, and what it gets on top of the application's environment
// ("ZDOTDIR" only when startup files were written). The command changes to the workspace and execs the
// session shell as a login shell, so it is run by a shell that reads no startup files (/bin/sh -c).
struct TerminalLaunchConfiguration {
    QString command;
    QMap<QString, QString> environment;
    QUrl repositoryHomeUrl;

    bool operator==(const TerminalLaunchConfiguration&) const = default;
};

// Prepares terminal sessions: a home folder per repository under "~/.kestrum/repositories", and,
// for zsh with a shared history or an initialisation script, generated startup files that load the
// user's own files first.
class TerminalSessionConfigurator {
public:
    explicit TerminalSessionConfigurator(QUrl kestrumHomeUrl = defaultHomeUrl());
    virtual ~TerminalSessionConfigurator() = default;
    TerminalSessionConfigurator(const TerminalSessionConfigurator&) = default;
    TerminalSessionConfigurator& operator=(const TerminalSessionConfigurator&) = default;

    // ".kestrum" in the user's home folder.
    static QUrl defaultHomeUrl();
    const QUrl& kestrumHomeUrl() const { return m_kestrumHomeUrl; }

    // Throws SessionPreparationError when a folder or startup file cannot be written.
    virtual TerminalLaunchConfiguration makeLaunchConfiguration(
        const QUrl& workspaceUrl, const QUuid& repositoryId, const QString& shellPath,
        bool sharedShellHistory, const std::optional<QString>& terminalInitScript) const;

private:
    static QMap<QString, QString> terminalEnvironment(const QString& repositoryHome,
                                                      const QUuid& repositoryId,
                                                      const QString& workspacePath);
    static QString writeZshStartupFiles(const QString& repositoryHome,
                                        const QMap<QString, QString>& environment,
                                        const QString& kestrumScript,
                                        const std::optional<QString>& userScript);
    static QString launchCommand(const QString& workspacePath, const QString& shellPath,
                                 const QMap<QString, QString>& environment);
    static QString exportLines(const QMap<QString, QString>& environment, const QString& separator);
    static QString customTerminalInitSection(const std::optional<QString>& userScript);

    QUrl m_kestrumHomeUrl;
};

} // namespace kestrum
