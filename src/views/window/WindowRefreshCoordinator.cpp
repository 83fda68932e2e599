#include "views/window/WindowRefreshCoordinator.h"

#include <QGuiApplication>

namespace kestrum {

WindowRefreshCoordinator::WindowRefreshCoordinator(AppState& state, QObject* parent)
    : WindowRefresh(parent), m_state(&state), m_answers(state, m_folders),
      m_scheduler([this] { return !m_state.isNull(); }, [this] { runPass(); }) {
    connect(&state, &AppState::changed, this, &WindowRefreshCoordinator::schedule);
    connect(&state, &QObject::destroyed, this, [this] {
        m_scheduler.stop();
        m_tracker.clear();
        m_answers.forgetSessions();
    });
    // A folder may have gone while the user was in another application.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            recheckKnownFolders();
    });
    // A folder that reads otherwise than before changes its workspace's rows.
    connect(&m_folders, &WorkspaceFolders::readingChanged, this, [this](const QUuid& workspaceId) {
        m_tracker.markChanged(workspaceId);
        schedule();
    });
    connect(&m_tracker, &WorkspaceChangeTracker::runtimeChanged, this, &WindowRefreshCoordinator::schedule);
    syncWithState();
    // Views built now see everything as new.
    m_tracker.forgetPendingChanges();
}

WindowRefreshCoordinator::~WindowRefreshCoordinator() = default;

void WindowRefreshCoordinator::runPass() {
    m_answers.open();
    m_answers.clear();
    syncWithState();
    // What changes during the pass belongs to the next one.
    m_tracker.beginPass();
    Q_EMIT pass();
    Q_EMIT passEnded();
    m_answers.close();
    m_tracker.endPass();
    m_answers.clear();
}

void WindowRefreshCoordinator::syncWithState() {
    if (!m_state)
        return;
    if (m_tracker.follow(*m_state))
        m_answers.forgetSessions();
    m_answers.followTasks();
}

void WindowRefreshCoordinator::withPassCaches(const std::function<void()>& build) {
    if (!m_answers.isOpen()) {
        m_answers.clear();
        syncWithState();
    }
    m_answers.open();
    build();
    m_answers.close();
    if (!m_answers.isOpen())
        m_answers.clear();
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
        if (const WorkspaceRuntime* workspace = m_tracker.workspace(id))
            m_folders.read(*workspace);
    }
}

WorkspaceRuntime* WindowRefreshCoordinator::workspace(const std::optional<QUuid>& id) {
    if (!m_answers.isOpen())
        return m_state->workspace(id);
    if (!id)
        return nullptr;
    return m_tracker.workspace(*id);
}

} // namespace kestrum
