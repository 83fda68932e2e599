/*
 * Reaches into AppState's private records and its workspace observation, so tests can plant
 * repositories, tasks, workspaces and sessions directly and then drive persistence, selection and
 * monitoring. The add functions append to the lists held by m_records and return either the record
 * they built or the raw pointer of the runtime they appended. Nothing here keeps the lists
 * consistent with each other. A task can be left out of its repository's taskIds, or its record
 * removed while its workspace stays, and tests use this to build layouts the public operations
 * never produce.
 */
#pragma once

#include "platform/Uuid.h"
#include "state/AppState.h"
#include "state/RuntimePointer.h"

#include <QStringList>

#include <algorithm>
#include <functional>

namespace kestrum {

// Builds the state's lists directly and calls its internal operations, for tests of the lookups,
// the selection, persistence and monitoring that need a layout no public operation produces.
class AppStateCoreTestAccess {
public:
    // Fresh random ids on every call, so two repositories with the same name are still distinct
    // records; the main workspace id is only an id, and no workspace record is created for it.
    static RepositoryRecord addRepository(AppState& state, const QString& name) {
        RepositoryRecord repository;
        repository.id = QUuid::createUuid();
        repository.name = name;
        repository.mainWorkspaceId = QUuid::createUuid();
        state.m_records.repositories().append(repository);
        return repository;
    }

    // The workspace is wrapped in a runtime and appended as is; neither its repository id nor its
    // kind is checked against the other records.
    static WorkspaceRuntime* addWorkspace(AppState& state, const QUuid& id, const QUuid& repositoryId,
                                          WorkspaceKind kind, const QUrl& path) {
        auto runtime = makeRuntime<WorkspaceRuntime>(WorkspaceRecord{id, repositoryId, kind, path});
        state.m_records.workspaces().append(runtime);
        return runtime.get();
    }

    // A task record and its workspace; the repository's taskIds gain the id only when asked.
    static TaskRecord addTask(AppState& state, const RepositoryRecord& repository, const QUrl& path,
                              bool listInRepository = true) {
        TaskRecord task;
        task.id = QUuid::createUuid();
        task.repositoryId = repository.id;
        task.name = QStringLiteral("task");
        task.branch = QStringLiteral("task/branch");
        task.workspaceId = QUuid::createUuid();
        // The workspace goes in before the task record, with a kind that carries the task's id, so
        // the pair refers to each other both ways from the start.
        addWorkspace(state, task.workspaceId, repository.id, WorkspaceKind::task(task.id), path);
        state.m_records.tasks().append(task);
        // Every stored repository whose id matches gets the task id; the copy passed in is not
        // touched, so the caller's RepositoryRecord keeps its old taskIds.
        if (listInRepository) {
            for (RepositoryRecord& stored : state.m_records.repositories()) {
                if (stored.id == repository.id)
                    stored.taskIds.append(task.id);
            }
        }
        return task;
    }

    // The session's runtime is built from what sharedWorkspace returns for workspaceId at the
    // moment of the call, and with nothing for the argument after it.
    static SessionRuntime* addSession(AppState& state, const QUuid& workspaceId, const QDateTime& createdAt,
                                      SessionKind kind = SessionKind::claudeCode,
                                      SessionState sessionState = SessionState::running,
                                      bool historical = false) {
        SessionRecord record;
        record.id = QUuid::createUuid();
        record.workspaceId = workspaceId;
        record.kind = kind;
        record.state = sessionState;
        record.createdAt = createdAt;
        auto runtime = makeRuntime<SessionRuntime>(std::move(record), state.sharedWorkspace(workspaceId),
                                                   std::nullopt, historical);
        state.m_records.sessions().append(runtime);
        return runtime.get();
    }

    // Removes only the task record: its workspace and any repository's taskIds entry stay, leaving
    // a reference that the lookups must cope with.
    static void removeTaskRecord(AppState& state, const QUuid& taskId) {
        state.m_records.tasks().removeIf([&](const TaskRecord& task) { return task.id == taskId; });
    }

    // Writes both selections straight into the records, so a session can be selected that does not
    // belong to the selected workspace, and either can be cleared with std::nullopt.
    static void setSelection(AppState& state, std::optional<QUuid> workspaceId,
                             std::optional<QUuid> sessionId) {
        state.m_records.setSelectedWorkspaceId(workspaceId);
        state.m_records.setSelectedSessionId(sessionId);
    }

    // Runs the state's own save path, through whatever store the state was built with.
    static void persistState(AppState& state) { state.persistState(); }

    // Settings as if read from the file; nothing else changes them while the application runs.
    static void setAppSettings(AppState& state, AppSettingsDocument settings) {
        state.setAppSettings(std::move(settings));
    }

    // Each of these forwards to the observation object; the monitored id sets below show what
    // startMonitoringIfNeeded recorded.
    static void startMonitoring(AppState& state, WorkspaceRuntime& workspace) {
        state.m_workspaceObservation->startMonitoringIfNeeded(workspace);
    }
    static void startMonitoring(AppState& state, ObservedRepositoryRuntime& repository) {
        state.m_workspaceObservation->startMonitoringIfNeeded(repository);
    }
    static void refreshRepositories(AppState& state, WorkspaceRuntime& workspace) {
        state.m_workspaceObservation->refreshRepositories(workspace);
    }
    static void refreshPullRequests(AppState& state, WorkspaceRuntime& workspace) {
        state.m_workspaceObservation->refreshPullRequests(workspace);
    }
    // done is handed on to the observation, which decides when it runs.
    static void refreshRepositoriesNow(AppState& state, WorkspaceRuntime& workspace,
                                       std::function<void()> done) {
        state.m_workspaceObservation->refreshRepositoriesNow(workspace, std::move(done));
    }

    // Returned by reference into the live set, so a caller holding it sees later changes and must
    // not keep it beyond the state's life.
    static const QSet<QUuid>& monitoredWorkspaceIds(const AppState& state) {
        return state.m_workspaceObservation->m_monitoredWorkspaceIds;
    }
    static const QSet<QUuid>& monitoredObservedRepositoryIds(const AppState& state) {
        return state.m_workspaceObservation->m_monitoredObservedRepositoryIds;
    }
    // The keys of the live branch subscriptions, sorted.
    static QStringList branchObservationKeys(const AppState& state) {
        // entry.first is the key of each subscription pair; sorting makes the result independent
        // of the container's iteration order.
        QStringList keys;
        for (const auto& entry : state.m_workspaceObservation->m_pullRequestBranchObservations)
            keys.append(entry.first);
        std::sort(keys.begin(), keys.end());
        return keys;
    }
};

} // namespace kestrum
