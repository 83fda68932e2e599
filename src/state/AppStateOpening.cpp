/*
 * Opens a workspace or folder in an external application offered by the workspace opener, and
 * remembers the last application chosen. A folder must exist on disk before applications are
 * listed or one is launched, and the chosen application must still be among those offered for that
 * folder. Once found, the choice is saved to settings before launch. The opener's completion then
 * reports or clears the opening status on the GUI thread.
 */
#include "state/AppState.h"

#include "platform/FileUrl.h"
#include "services/opening/WorkspaceOpenerError.h"
#include "services/opening/WorkspaceOpening.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace kestrum {

namespace {

// Only a local file URL naming an existing directory passes; a non-file URL or a path to a plain
// file is refused.
bool isExistingFolder(const QUrl& url)
{
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
}

} // namespace

QList<WorkspaceOpenApplication> AppState::availableOpenApplications(const QUrl& folder) const
{
    // A missing folder gives an empty list, which preferredOpenApplication turns into nullopt.
    if (!isExistingFolder(folder))
        return {};
    return m_workspaceOpener->applications(folder);
}

std::optional<WorkspaceOpenApplication> AppState::preferredOpenApplication(const QUrl& folder) const
{
    return preferredOpenApplication(availableOpenApplications(folder));
}

std::optional<WorkspaceOpenApplication>
AppState::preferredOpenApplication(const QList<WorkspaceOpenApplication>& offered) const
{
    if (offered.isEmpty())
        return std::nullopt;
    // The remembered bundle identifier wins only if it is offered for this folder; otherwise the
    // first offered entry is used. For example, remembered X with [A, X] offered gives X, but with
    // [A, B] offered gives A.
    if (const std::optional<QString>& remembered = m_appSettings.lastWorkspaceOpenApplicationBundleIdentifier) {
        for (const WorkspaceOpenApplication& application : offered) {
            if (application.bundleIdentifier == *remembered)
                return application;
        }
    }
    return offered.first();
}

void AppState::openWorkspace(const WorkspaceRuntime& workspace, const WorkspaceOpenApplication& application)
{
    if (!workspace.pathExists()) {
        reportStatus(StatusMessage::Kind::opening, u"Workspace path no longer exists: " + urlPath(workspace.record().path));
        return;
    }
    openDirectory(workspace.record().path, application);
}

void AppState::openDirectory(const QUrl& directory, const WorkspaceOpenApplication& application)
{
    if (!isExistingFolder(directory)) {
        reportStatus(StatusMessage::Kind::opening, u"Directory path no longer exists: " + urlPath(directory));
        return;
    }
    // The match is by bundle identifier against a fresh list, so an application passed in that
    // this folder no longer offers is reported as not found instead of launched.
    const QList<WorkspaceOpenApplication> offered = availableOpenApplications(directory);
    const auto found = std::find_if(offered.cbegin(), offered.cend(), [&](const WorkspaceOpenApplication& a) {
        return a.bundleIdentifier == application.bundleIdentifier;
    });
    if (found == offered.cend()) {
        reportStatus(StatusMessage::Kind::opening, WorkspaceOpenerError::applicationNotFound(application.displayName).description());
        return;
    }
    // The choice is saved before the launch result is known, so a failed open still becomes the
    // preferred application next time.
    updateLastWorkspaceOpenApplicationBundleIdentifier(found->bundleIdentifier);
    QPointer<AppState> self(this);
    const QString folderName = QFileInfo(urlPath(directory)).fileName();
    const QString applicationName = found->displayName;
    // Whatever thread the completion arrives on, the text is set on the GUI thread, and only while the
    // state object lives.
    m_workspaceOpener->open(
        directory, *found,
        [self, folderName, applicationName](const std::optional<WorkspaceOpenFailure>& failure) {
            // The message is built from copies captured by value, so it never touches the state
            // object off the GUI thread.
            const std::optional<QString> text
                = failure ? std::optional<QString>(u"Could not open " + folderName + u" in " + applicationName
                                                   + u": " + failure->description())
                          : std::nullopt;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, text] {
                    if (!self)
                        return;
                    if (text)
                        self->reportStatus(StatusMessage::Kind::opening, *text);
                    else
                        self->clearStatus(StatusMessage::Kind::opening);
                },
                Qt::QueuedConnection);
        });
}

void AppState::updateLastWorkspaceOpenApplicationBundleIdentifier(const QString& bundleIdentifier)
{
    // An unchanged choice returns early, so repeated opens with the same application write the
    // settings file once.
    if (m_appSettings.lastWorkspaceOpenApplicationBundleIdentifier == bundleIdentifier)
        return;
    AppSettingsDocument settings = m_appSettings;
    settings.lastWorkspaceOpenApplicationBundleIdentifier = bundleIdentifier;
    setAppSettings(std::move(settings));
    persistSettings();
}

} // namespace kestrum
