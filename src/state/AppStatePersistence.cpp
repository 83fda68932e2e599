/*
 * Restores and saves the app state and settings documents, and reports their failures through the
 * status message. restoreState runs once: it loads settings, then state, and rebuilds runtimes
 * from records whose workspace exists. It then starts git observation and removes crash leftovers.
 * A failed state save starts a retry timer and keeps its error standing until a save holds, while
 * a settings save only reports. Each settings change copies the document, sets one field, installs
 * it with setAppSettings and then calls persistSettings.
 */
#include "state/AppState.h"

#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "services/git/GitWorktreeService.h"
#include "state/RuntimePointer.h"

#include <QFileInfo>

namespace kestrum {

namespace {

QString asSentence(const QString& text)
{
    // For example, "bad header" becomes "bad header." while "done!" stays as it is.
    if (text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?'))
        return text;
    return text + u'.';
}

// Why a file could not be used and where it went, so that the user can put it back by hand once
// this version is done with it.
QString restoreFailure(const QString& prefix, const StoreError& error,
                       const std::function<QStringList()>& setAside)
{
    QString message = prefix + asSentence(error.description());
    if (error.kind() == StoreError::Kind::unsupportedSchemaVersion)
        message += QStringLiteral(" It was written by another version of Kestrum.");
    // Setting the file aside happens here, so any StoreError it throws becomes part of the message
    // instead of escaping the restore.
    try {
        const QStringList kept = setAside();
        if (!kept.isEmpty()) {
            QStringList names;
            for (const QString& path : kept)
                names.append(QFileInfo(path).fileName());
            // For example, one kept path /d/state.json.bak adds " The file was kept as
            // state.json.bak in /d."; two names are joined with " and ", and the folder is taken
            // from the first path only.
            message += (kept.size() == 1 ? QStringLiteral(" The file was kept as ")
                                         : QStringLiteral(" The files were kept as ")) +
                       names.join(QStringLiteral(" and ")) + QStringLiteral(" in ") +
                       QFileInfo(kept.first()).absolutePath() + u'.';
        }
    } catch (const StoreError& keepError) {
        // The store then refuses to write over the file until it can set it aside.
        message += QStringLiteral(" It could not be set aside: ") + asSentence(keepError.description());
    }
    return message;
}

} // namespace

AppStateDocument AppState::stateDocument() const
{
    AppStateDocument document;
    document.repositories = m_records.repositories();
    document.tasks = m_records.tasks();
    // Observed repositories are flattened out of their workspaces in workspace order.
    for (const auto& workspace : m_records.workspaces()) {
        document.workspaces.append(workspace->record());
        for (const ObservedRepositoryRuntime* repository : workspace->observedRepositories())
            document.observedRepositories.append(repository->record());
    }
    for (const auto& session : m_records.sessions())
        document.sessions.append(session->record());
    return document;
}

void AppState::persistState()
{
    // This save holds the titles too.
    m_titleSave.stop();
    // A running retry timer is the sign that the previous save failed.
    const bool wasFailing = m_stateSaveRetry.isActive();
    try {
        const AppStateDocument document = stateDocument();
        m_stateStore->save(document);
        m_stateSaveRetry.stop();
        // Why the saved state started empty is kept for the run.
        m_stateStoreError = m_stateRestoreFailure;
        if (wasFailing)
            m_statusMessage.standDown(StatusMessage::Kind::stateSave,
                                      QStringLiteral("Kestrum state is saved again."));
        else
            m_statusMessage.clear(StatusMessage::Kind::stateSave);
        // This is reached only after the save held, and it is given the document that was just
        // written.
        m_taskOperations->forgetRecordedCreationNotes(document);
    } catch (const StoreError& error) {
        const QString text = u"Could not save Kestrum state: " + error.description();
        // A retry replaces no newer message: the failure stands beside it until a save holds.
        if (!wasFailing || m_statusMessage.shows(StatusMessage::Kind::stateSave))
            m_statusMessage.report(StatusMessage::Kind::stateSave, text);
        m_statusMessage.stand(StatusMessage::Kind::stateSave, text);
        m_stateStoreError = text;
        // Only the first failure starts the retry timer; later failures leave the running timer as
        // it is.
        if (!wasFailing)
            m_stateSaveRetry.start();
    }
    notify();
}

void AppState::retryFailedStateSaveForAppExit()
{
    // Saves once more only while the retry timer shows the last save failed.
    if (m_stateSaveRetry.isActive())
        persistState();
}

void AppState::persistTitleChange()
{
    // A zero or negative delay saves at once. Otherwise a running timer is not restarted, so the
    // save comes one delay after the first change in a burst, not the last.
    if (m_titleSaveDelay <= std::chrono::milliseconds::zero()) {
        persistState();
        return;
    }
    if (!m_titleSave.isActive())
        m_titleSave.start(m_titleSaveDelay);
}

void AppState::persistSettings()
{
    try {
        m_settingsStore->save(m_appSettings);
        // Success returns the error to the restore failure, so a file set aside at launch stays
        // reported for the run.
        m_settingsStoreError = m_settingsRestoreFailure;
        m_statusMessage.clear(StatusMessage::Kind::settingsSave);
    } catch (const StoreError& error) {
        m_settingsStoreError = u"Could not save Kestrum settings: " + error.description();
        m_statusMessage.report(StatusMessage::Kind::settingsSave, *m_settingsStoreError);
    }
    notify();
}

void AppState::setAppSettings(AppSettingsDocument settings)
{
    m_appSettings = std::move(settings);
    notify();
}

void AppState::updateMainSplitPreference(const MainSplitPreference& preference)
{
    const MainSplitPreference normalized = preference.normalized();
    const MainSplitPreference& stored = m_appSettings.mainSplit;
    // A preference equal to the stored one after normalizing causes no notify and no write.
    if (normalized.sidebar == stored.sidebar && normalized.workspace == stored.workspace
        && normalized.inspector == stored.inspector)
        return;
    AppSettingsDocument settings = m_appSettings;
    settings.mainSplit = normalized;
    setAppSettings(std::move(settings));
    persistSettings();
}

void AppState::updateTaskBranchPrefix(const QString& prefix)
{
    std::optional<QString> cleaned;
    try {
        cleaned = GitWorktreeService::branchPrefix(prefix);
    } catch (const GitWorktreeServiceError&) {
        cleaned.reset();
    }
    if (cleaned == m_appSettings.taskBranchPrefix)
        return;
    AppSettingsDocument settings = m_appSettings;
    settings.taskBranchPrefix = cleaned;
    setAppSettings(std::move(settings));
    persistSettings();
}

void AppState::dismissCodexHookTrustNotice()
{
    if (m_appSettings.codexHookTrustNoticeDismissed)
        return;
    AppSettingsDocument settings = m_appSettings;
    settings.codexHookTrustNoticeDismissed = true;
    setAppSettings(std::move(settings));
    persistSettings();
}

void AppState::setRepositoryCollapsed(const RepositoryRecord& repository, bool isCollapsed)
{
    // The stored record is found by id and changed in place; an unknown id or an unchanged flag
    // returns without notify or save.
    auto stored = std::find_if(m_records.repositories().begin(), m_records.repositories().end(),
                               [&](const RepositoryRecord& r) { return r.id == repository.id; });
    if (stored == m_records.repositories().end() || stored->isCollapsed == isCollapsed)
        return;
    stored->isCollapsed = isCollapsed;
    notify();
    persistState();
}

void AppState::restoreSettings()
{
    // A file this version cannot use (another schema version, or damaged) is set aside whole and
    // the defaults are in force; the message says why and where the file is.
    try {
        // An empty load result keeps the settings already held.
        if (std::optional<AppSettingsDocument> document = m_settingsStore->load())
            m_appSettings = std::move(*document);
    } catch (const StoreError& error) {
        m_appSettings = AppSettingsDocument::defaultValue();
        m_settingsRestoreFailure = restoreFailure(QStringLiteral("Could not restore Kestrum settings: "),
                                                  error, [this] { return m_settingsStore->reset(); });
    }
    // The restore failure becomes the baseline error that later successful saves return to.
    m_settingsStoreError = m_settingsRestoreFailure;
    if (m_settingsRestoreFailure)
        m_statusMessage.report(StatusMessage::Kind::settingsRestore, *m_settingsRestoreFailure);
    notify();
}

void AppState::restoreState()
{
    // The guard makes a second call do nothing, including the settings restore.
    if (m_didRestoreState)
        return;
    m_didRestoreState = true;
    restoreSettings();

    std::optional<AppStateDocument> loaded;
    try {
        loaded = m_stateStore->load();
    } catch (const StoreError& error) {
        // The state store sets aside at most one file; an empty path means nothing was kept.
        m_stateRestoreFailure =
            restoreFailure(QStringLiteral("Could not restore Kestrum state: "), error, [this] {
                const QString kept = m_stateStore->reset();
                return kept.isEmpty() ? QStringList() : QStringList{kept};
            });
        m_stateStoreError = m_stateRestoreFailure;
        m_statusMessage.report(StatusMessage::Kind::stateRestore, *m_stateRestoreFailure);
        notify();
        // The tasks that file records are unknown: creations noted then are left for a later launch.
        removeCrashLeftovers();
        return;
    }
    // With no document there is nothing to rebuild, but creations and leftovers are still handled.
    if (!loaded) {
        m_taskOperations->takeBackCutShortCreations();
        removeCrashLeftovers();
        return;
    }
    const AppStateDocument& document = *loaded;

    QList<std::shared_ptr<WorkspaceRuntime>> workspaces;
    QHash<QUuid, std::shared_ptr<WorkspaceRuntime>> byId;
    for (const WorkspaceRecord& record : document.workspaces) {
        // For a duplicated workspace id, the first record wins and later ones are skipped.
        if (byId.contains(record.id))
            continue;
        auto runtime = makeRuntime<WorkspaceRuntime>(record);
        byId.insert(record.id, runtime);
        workspaces.append(runtime);
    }
    QList<ObservedRepositoryRuntime*> visibleObserved;
    // An observed repository whose workspace is missing is dropped; only visible ones are
    // collected for monitoring.
    for (const ObservedRepositoryRecord& record : document.observedRepositories) {
        const auto owner = byId.value(record.workspaceId);
        if (!owner)
            continue;
        ObservedRepositoryRuntime* runtime
            = owner->appendObservedRepository(std::make_unique<ObservedRepositoryRuntime>(record));
        if (!record.isHidden)
            visibleObserved.append(runtime);
    }
    // Repositories are kept by their main workspace and tasks by their workspace; any whose
    // workspace is missing is dropped.
    for (const RepositoryRecord& record : document.repositories) {
        if (byId.contains(record.mainWorkspaceId))
            m_records.repositories().append(record);
    }
    for (const TaskRecord& record : document.tasks) {
        if (byId.contains(record.workspaceId))
            m_records.tasks().append(record);
    }
    m_records.workspaces() = workspaces;

    bool droppedTerminalSessions = false;
    // Each record is a copy, so its state can be set to stopped: every restored session comes back
    // stopped, and terminal sessions are not restored at all.
    for (SessionRecord record : document.sessions) {
        if (record.kind == SessionKind::terminal) {
            droppedTerminalSessions = true;
            continue;
        }
        const auto owner = byId.value(record.workspaceId);
        if (!owner)
            continue;
        record.state = SessionState::stopped;
        m_records.sessions().append(
            makeRuntime<SessionRuntime>(std::move(record), owner, std::nullopt, true));
    }
    for (const auto& session : m_records.sessions())
        m_sessionLifecycle->observe(*session);

    // The first workspace is selected, and its first session if it has one.
    m_records.setSelectedWorkspaceId(m_records.workspaces().isEmpty()
                                         ? std::nullopt
                                         : std::optional<QUuid>(m_records.workspaces().first()->id()));
    const QList<SessionRuntime*> selectedSessions = selectedWorkspaceSessions();
    m_records.setSelectedSessionId(
        selectedSessions.isEmpty() ? std::nullopt : std::optional<QUuid>(selectedSessions.first()->id()));
    notify();

    // Observed repositories first, as they were attached; then every workspace.
    for (ObservedRepositoryRuntime* repository : visibleObserved)
        m_workspaceObservation->startMonitoringIfNeeded(*repository);
    for (const auto& workspace : m_records.workspaces())
        m_workspaceObservation->startMonitoringIfNeeded(*workspace);
    // When terminal sessions were dropped, saving at once rewrites the file without them.
    if (droppedTerminalSessions)
        persistState();
    m_taskOperations->takeBackCutShortCreations();
    removeCrashLeftovers();
}

} // namespace kestrum
