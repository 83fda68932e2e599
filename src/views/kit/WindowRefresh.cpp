/*
 * Turns state and workspace change signals into spaced-out refresh passes, and caches lookups
 * while a pass runs. A change calls schedule, which marks the refresh dirty and arms one
 * single-shot precise timer. The timer's runPass clears the caches, re-watches the workspace list,
 * emits pass and clears the caches again. The lookup methods answer from per-pass maps while
 * cachesActive() holds and go to the state directly otherwise. withPassCaches gives the same
 * caching to a build run outside a pass.
 */
#include "views/kit/WindowRefresh.h"

#include <algorithm>
#include <chrono>

namespace kestrum {

namespace {

// 60 passes a second.
constexpr std::chrono::microseconds minimumInterval(16'667);

} // namespace

// When the state is destroyed, the lambda stops the timer and drops every workspace connection, so
// no signal reaches a state that is gone. The first watchWorkspaces call covers workspaces that
// exist before any pass.
WindowRefresh::WindowRefresh(AppState& state, QObject* parent) : QObject(parent), m_state(&state) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WindowRefresh::runPass);
    connect(&state, &AppState::changed, this, &WindowRefresh::schedule);
    connect(&state, &QObject::destroyed, this, [this] {
        m_timer.stop();
        m_workspaceConnections.clear();
    });
    watchWorkspaces();
}

WindowRefresh::~WindowRefresh() = default;

// A change during a pass only sets m_dirty, and runPass arms the timer once the pass ends. Many
// changes in a burst share the one armed timer.
void WindowRefresh::schedule() {
    m_dirty = true;
    if (!m_passRunning && !m_timer.isActive())
        armTimer();
}

// The wait keeps pass starts at least minimumInterval apart. Example: a pass that started 5 ms ago
// gives 16667 - 5000 = 11667 µs, rounded up to 12 ms. Before the first pass m_sinceLastPass is
// invalid, so the wait is 0 and the pass runs on the next event-loop turn.
void WindowRefresh::armTimer() {
    using namespace std::chrono;
    milliseconds wait(0);
    if (m_sinceLastPass.isValid()) {
        const microseconds since = duration_cast<microseconds>(nanoseconds(m_sinceLastPass.nsecsElapsed()));
        if (since < minimumInterval)
            wait = ceil<milliseconds>(minimumInterval - since);
    }
    m_timer.start(wait);
}

// m_dirty is cleared before emitting, so changes made during the pass set it again and are picked
// up at the end. The caches are cleared before the pass so it reads fresh answers, and cleared
// after it so none outlives it.
void WindowRefresh::runPass() {
    if (!m_dirty || !m_state)
        return;
    m_dirty = false;
    m_passRunning = true;
    m_sinceLastPass.start();
    clearCaches();
    watchWorkspaces();
    Q_EMIT pass();
    m_passRunning = false;
    clearCaches();
    if (m_dirty)
        armTimer();
}

// Connections are moved over by workspace id, so a workspace that stays is never connected twice.
// Connections of workspaces no longer listed are dropped along with the old map.
void WindowRefresh::watchWorkspaces() {
    std::map<QUuid, ScopedConnection> connections;
    for (const auto& workspace : m_state->workspaces()) {
        const QUuid id = workspace->id();
        auto existing = m_workspaceConnections.find(id);
        if (existing != m_workspaceConnections.end())
            connections[id] = std::move(existing->second);
        else
            connections[id] =
                connect(workspace.get(), &WorkspaceRuntime::changed, this, &WindowRefresh::schedule);
    }
    m_workspaceConnections = std::move(connections);
}

// m_buildDepth lets calls nest. The caches are cleared only around a call made while
// cachesActive() is false, so a nested build reuses what the outer one filled.
void WindowRefresh::withPassCaches(const std::function<void()>& build) {
    if (!cachesActive())
        clearCaches();
    ++m_buildDepth;
    build();
    --m_buildDepth;
    if (!cachesActive())
        clearCaches();
}

void WindowRefresh::clearCaches() {
    m_pathExists.clear();
    m_sessionsByWorkspace.clear();
    m_sessionsGrouped = false;
    m_workspacesById.clear();
    m_workspacesIndexed = false;
    m_tasksByRepository.clear();
    m_tasksGrouped = false;
    m_openApplications.clear();
    m_repositoryGroups.clear();
}

bool WindowRefresh::pathExists(const WorkspaceRuntime& workspace) {
    if (!cachesActive())
        return workspace.pathExists();
    auto cached = m_pathExists.constFind(workspace.id());
    if (cached != m_pathExists.cend())
        return *cached;
    const bool exists = workspace.pathExists();
    m_pathExists.insert(workspace.id(), exists);
    return exists;
}

QList<SessionRuntime*> WindowRefresh::sessions(const WorkspaceRuntime& workspace) {
    if (!cachesActive())
        return m_state->sessions(workspace);
    // One walk over all sessions fills every workspace's list. A workspace with no sessions gets
    // an empty list from value().
    if (!m_sessionsGrouped) {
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
    return m_sessionsByWorkspace.value(workspace.id());
}

WorkspaceRuntime* WindowRefresh::workspace(const std::optional<QUuid>& id) {
    if (!cachesActive())
        return m_state->workspace(id);
    if (!id)
        return nullptr;
    // The index is built on first use in a pass, and an unknown id gives nullptr.
    if (!m_workspacesIndexed) {
        // The first workspace with an id wins, as in the state's own lookup.
        for (const auto& workspace : m_state->workspaces()) {
            if (!m_workspacesById.contains(workspace->id()))
                m_workspacesById.insert(workspace->id(), workspace.get());
        }
        m_workspacesIndexed = true;
    }
    return m_workspacesById.value(*id);
}

QList<TaskRecord> WindowRefresh::tasks(const RepositoryRecord& repository) {
    if (!cachesActive())
        return m_state->tasks(repository);
    if (!m_tasksGrouped) {
        for (const TaskRecord& task : m_state->tasks())
            m_tasksByRepository[task.repositoryId].append(task);
        m_tasksGrouped = true;
    }
    return m_tasksByRepository.value(repository.id);
}

// The collator is kept across passes because clearCaches leaves it alone. It is rebuilt only when
// the default QLocale differs from the one it was made with.
const QCollator& WindowRefresh::collator() {
    if (!m_collator || m_collator->locale() != QLocale())
        m_collator = repositoryNameCollator();
    return *m_collator;
}

QList<RepositoryGitGroup> WindowRefresh::repositoryGroups(const WorkspaceRuntime& workspace) {
    if (!cachesActive())
        return kestrum::repositoryGroups(workspace, collator());
    auto cached = m_repositoryGroups.constFind(workspace.id());
    if (cached != m_repositoryGroups.cend())
        return *cached;
    return *m_repositoryGroups.insert(workspace.id(), kestrum::repositoryGroups(workspace, collator()));
}

// Outside a pass the desktop is asked on every call. The preferred application is chosen from the
// available list just read.
OpenApplications WindowRefresh::openApplications(const QUrl& folder) {
    if (cachesActive()) {
        auto cached = m_openApplications.constFind(folder);
        if (cached != m_openApplications.cend())
            return *cached;
    }
    OpenApplications applications;
    applications.available = m_state->availableOpenApplications(folder);
    applications.preferred = m_state->preferredOpenApplication(applications.available);
    if (cachesActive())
        m_openApplications.insert(folder, applications);
    return applications;
}

} // namespace kestrum
