#pragma once

#include "models/DomainModels.h"
#include "state/OpenApplications.h"
#include "views/kit/RepositoryGitGroup.h"

#include <QCollator>
#include <QHash>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace kestrum {

class AppState;
class SessionRuntime;
class WorkspaceFolders;
class WorkspaceRuntime;

// The answers views ask during a refresh pass (a pass is one draw), each found at most once while
// the answers are open; while closed, each is asked afresh. Lists taken from the state are grouped in
// one walk and grouped again only when the state's list changed.
class PassAnswers final {
public:
    PassAnswers(const AppState& state, WorkspaceFolders& folders);

    bool isOpen() const { return m_depth > 0; }
    // Opens the answers for a pass or a build; they stay open until each opening is closed.
    void open() { ++m_depth; }
    void close() { --m_depth; }
    // Forgets the answers of one pass; the grouped lists stay while their lists do.
    void clear();
    // The state's list of sessions was taken again, or the state is gone.
    void forgetSessions();
    // Lets go of the tasks' grouping if the state's list of tasks is no longer the one grouped.
    void followTasks();

    bool pathExists(const WorkspaceRuntime& workspace);
    QList<SessionRuntime*> sessions(const WorkspaceRuntime& workspace);
    QList<TaskRecord> tasks(const RepositoryRecord& repository);
    const QCollator& collator();
    QList<RepositoryGitGroup> repositoryGroups(const WorkspaceRuntime& workspace);
    OpenApplications openApplications(const QUrl& folder);

private:
    void groupSessions();

    const AppState& m_state;
    WorkspaceFolders& m_folders;
    int m_depth = 0;

    QHash<QUuid, QList<SessionRuntime*>> m_sessionsByWorkspace;
    bool m_sessionsGrouped = false;
    QList<TaskRecord> m_groupedTasks;
    QHash<QUuid, QList<TaskRecord>> m_tasksByRepository;
    bool m_tasksGrouped = false;

    QHash<QUuid, bool> m_pathExists;
    QHash<QUuid, QList<RepositoryGitGroup>> m_repositoryGroups;
    std::optional<QCollator> m_collator;
    QHash<QUrl, OpenApplications> m_openApplications;
};

} // namespace kestrum
