#include "views/window/WindowRefreshCoordinator.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>

namespace kestrum {

namespace {

// 60 passes a second.
constexpr std::chrono::microseconds minimumInterval(16'667);

} // namespace

WindowRefreshCoordinator::WindowRefreshCoordinator(AppState& state, QObject* parent)
    : WindowRefresh(parent), m_state(&state) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WindowRefreshCoordinator::runPass);
    connect(&state, &AppState::changed, this, &WindowRefreshCoordinator::schedule);
    connect(&state, &QObject::destroyed, this, [this] {
        m_timer.stop();
        m_watchedWorkspaces.clear();
        m_watchedSessions.clear();
        m_watchedWorkspaceList.clear();
        m_watchedSessionList.clear();
        m_workspacesById.clear();
        m_sessionsByWorkspace.clear();
        m_sessionsGrouped = false;
    });
    // A folder may have gone while the user was in another application.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            recheckKnownFolders();
    });
    // A folder that reads otherwise than before changes its workspace's rows.
    connect(&m_folders, &WorkspaceFolders::readingChanged, this, [this](const QUuid& workspaceId) {
        markChanged(workspaceId);
        schedule();
    });
    syncWithState();
    // Views built now see everything as new.
    m_pendingChanges.clear();
}

WindowRefreshCoordinator::~WindowRefreshCoordinator() = default;

void WindowRefreshCoordinator::schedule() {
    m_dirty = true;
    if (!m_passRunning && !m_timer.isActive())
        armTimer();
}

void WindowRefreshCoordinator::armTimer() {
    using namespace std::chrono;
    milliseconds wait(0);
    if (m_sinceLastPass.isValid()) {
        const microseconds since = duration_cast<microseconds>(nanoseconds(m_sinceLastPass.nsecsElapsed()));
        if (since < minimumInterval)
            wait = ceil<milliseconds>(minimumInterval - since);
    }
    m_timer.start(wait);
}

void WindowRefreshCoordinator::runPass() {
    if (!m_dirty || !m_state)
        return;
    m_dirty = false;
    m_passRunning = true;
    m_sinceLastPass.start();
    clearCaches();
    syncWithState();
    // What changes during the pass belongs to the next one.
    m_passChanges = std::exchange(m_pendingChanges, {});
    Q_EMIT pass();
    m_passRunning = false;
    m_passChanges.clear();
    clearCaches();
    if (m_dirty)
        armTimer();
}

void WindowRefreshCoordinator::markChanged(const QUuid& workspaceId) {
    m_pendingChanges.insert(workspaceId);
}

void WindowRefreshCoordinator::syncWithState() {
    if (!m_state)
        return;
    watchWorkspaces();
    watchSessions();
    if (m_tasksGrouped && m_state->tasks() != m_groupedTasks) {
        m_tasksGrouped = false;
        m_tasksByRepository.clear();
        m_groupedTasks.clear();
    }
}

void WindowRefreshCoordinator::watchWorkspaces() {
    const QList<std::shared_ptr<WorkspaceRuntime>>& list = m_state->workspaces();
    if (sameRuntimes(list, m_watchedWorkspaceList))
        return;
    std::map<QUuid, Watched> watched;
    QHash<QUuid, WorkspaceRuntime*> byId;
    byId.reserve(list.size());
    m_watchedWorkspaceList = seenRuntimes(list);
    for (const auto& workspace : list) {
        WorkspaceRuntime* runtime = workspace.get();
        const QUuid id = runtime->id();
        // The first workspace with an id wins, as in the state's own lookup.
        if (byId.contains(id))
            continue;
        byId.insert(id, runtime);
        auto existing = m_watchedWorkspaces.find(id);
        if (existing != m_watchedWorkspaces.end() && sameRuntime(existing->second.object, workspace)) {
            watched.emplace(id, std::move(existing->second));
            m_watchedWorkspaces.erase(existing);
            continue;
        }
        Watched entry;
        entry.object = workspace;
        entry.workspaceId = id;
        entry.changes = connect(runtime, &WorkspaceRuntime::changed, this, [this, id] {
            markChanged(id);
            schedule();
        });
        // A git reading is also the moment to look at the folder again.
        entry.readings = connect(runtime, &WorkspaceRuntime::gitChanged, this, [this, runtime] {
            if (m_folders.isKnown(runtime->id()))
                m_folders.read(*runtime);
        });
        watched.emplace(id, std::move(entry));
        markChanged(id);
    }
    // Those left are gone.
    for (const auto& [id, entry] : m_watchedWorkspaces) {
        markChanged(id);
        m_folders.forget(id);
    }
    m_watchedWorkspaces = std::move(watched);
    m_workspacesById = std::move(byId);
}

void WindowRefreshCoordinator::watchSessions() {
    const QList<std::shared_ptr<SessionRuntime>>& list = m_state->sessions();
    if (sameRuntimes(list, m_watchedSessionList))
        return;
    std::map<QUuid, Watched> watched;
    m_watchedSessionList = seenRuntimes(list);
    for (const auto& session : list) {
        SessionRuntime* runtime = session.get();
        const QUuid id = runtime->id();
        if (watched.count(id))
            continue;
        auto existing = m_watchedSessions.find(id);
        if (existing != m_watchedSessions.end() && sameRuntime(existing->second.object, session)) {
            watched.emplace(id, std::move(existing->second));
            m_watchedSessions.erase(existing);
            continue;
        }
        const QUuid workspaceId = runtime->workspace()->id();
        Watched entry;
        entry.object = session;
        entry.workspaceId = workspaceId;
        // The state announces the change itself (queued), which schedules the pass.
        entry.changes = connect(runtime, &SessionRuntime::changed, this,
                                [this, workspaceId] { markChanged(workspaceId); });
        watched.emplace(id, std::move(entry));
        markChanged(workspaceId);
    }
    for (const auto& [id, entry] : m_watchedSessions)
        markChanged(entry.workspaceId);
    m_watchedSessions = std::move(watched);
    m_sessionsGrouped = false;
    m_sessionsByWorkspace.clear();
}

void WindowRefreshCoordinator::withPassCaches(const std::function<void()>& build) {
    if (!cachesActive()) {
        clearCaches();
        syncWithState();
    }
    ++m_buildDepth;
    build();
    --m_buildDepth;
    if (!cachesActive())
        clearCaches();
}

void WindowRefreshCoordinator::clearCaches() {
    if (!m_pathExists.isEmpty())
        m_pathExists.clear();
    if (!m_openApplications.isEmpty())
        m_openApplications.clear();
    if (!m_repositoryGroups.isEmpty())
        m_repositoryGroups.clear();
}

bool WindowRefreshCoordinator::pathExists(const WorkspaceRuntime& workspace) {
    if (!cachesActive())
        return m_folders.read(workspace);
    auto cached = m_pathExists.constFind(workspace.id());
    if (cached != m_pathExists.cend())
        return *cached;
    const bool exists = m_folders.read(workspace);
    m_pathExists.insert(workspace.id(), exists);
    return exists;
}

bool WindowRefreshCoordinator::folderExists(const WorkspaceRuntime& workspace) {
    return m_folders.lastReading(workspace);
}

void WindowRefreshCoordinator::recheckFolders(const QList<const WorkspaceRuntime*>& workspaces) {
    for (const WorkspaceRuntime* workspace : workspaces)
        m_folders.read(*workspace);
}

void WindowRefreshCoordinator::recheckKnownFolders() {
    if (!m_state)
        return;
    // The index is brought up to date first: a workspace removed since the last pass is not read.
    syncWithState();
    const QList<QUuid> known = m_folders.known();
    for (const QUuid& id : known) {
        if (const WorkspaceRuntime* workspace = m_workspacesById.value(id))
            m_folders.read(*workspace);
    }
}

QList<SessionRuntime*> WindowRefreshCoordinator::sessions(const WorkspaceRuntime& workspace) {
    if (!cachesActive())
        return m_state->sessions(workspace);
    if (!m_sessionsGrouped)
        groupSessions();
    return m_sessionsByWorkspace.value(workspace.id());
}

void WindowRefreshCoordinator::groupSessions() {
    m_sessionsByWorkspace.clear();
    for (const auto& session : m_state->sessions())
        m_sessionsByWorkspace[session->workspace()->id()].append(session.get());
    const auto earlier = [](const SessionRuntime* a, const SessionRuntime* b) {
        return a->record().createdAt < b->record().createdAt;
    };
    // Sessions are kept in creation order, so a sort is rarely needed.
    for (QList<SessionRuntime*>& list : m_sessionsByWorkspace) {
        if (!std::is_sorted(list.cbegin(), list.cend(), earlier))
            std::stable_sort(list.begin(), list.end(), earlier);
    }
    m_sessionsGrouped = true;
}

WorkspaceRuntime* WindowRefreshCoordinator::workspace(const std::optional<QUuid>& id) {
    if (!cachesActive())
        return m_state->workspace(id);
    if (!id)
        return nullptr;
    return m_workspacesById.value(*id);
}

QList<TaskRecord> WindowRefreshCoordinator::tasks(const RepositoryRecord& repository) {
    if (!cachesActive())
        return m_state->tasks(repository);
    if (!m_tasksGrouped) {
        m_groupedTasks = m_state->tasks();
        for (const TaskRecord& task : m_groupedTasks)
            m_tasksByRepository[task.repositoryId].append(task);
        m_tasksGrouped = true;
    }
    return m_tasksByRepository.value(repository.id);
}

const QCollator& WindowRefreshCoordinator::collator() {
    if (!m_collator || m_collator->locale() != QLocale())
        m_collator = repositoryNameCollator();
    return *m_collator;
}

QList<RepositoryGitGroup> WindowRefreshCoordinator::repositoryGroups(const WorkspaceRuntime& workspace) {
    if (!cachesActive())
        return kestrum::repositoryGroups(workspace, collator());
    auto cached = m_repositoryGroups.constFind(workspace.id());
    if (cached != m_repositoryGroups.cend())
        return *cached;
    return *m_repositoryGroups.insert(workspace.id(), kestrum::repositoryGroups(workspace, collator()));
}

OpenApplications WindowRefreshCoordinator::openApplications(const QUrl& folder) {
    if (cachesActive()) {
        auto cached = m_openApplications.constFind(folder);
        if (cached != m_openApplications.cend())
            return *cached;
    }
    const OpenApplications applications = kestrum::openApplications(*m_state, folder);
    if (cachesActive())
        m_openApplications.insert(folder, applications);
    return applications;
}

} // namespace kestrum
