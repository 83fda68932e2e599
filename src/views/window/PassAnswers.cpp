/*
 * Answers the questions views ask during a refresh pass, from the state and the folders. While the
 * answers are open (depth above zero), each answer is kept in a hash; while closed, each is asked
 * afresh. Sessions and tasks are grouped by workspace or repository in one walk of the state's
 * list. Those groupings outlive clear() and are dropped only by forgetSessions(), or by
 * followTasks() finding a different task list.
 */
#include "views/window/PassAnswers.h"

#include "state/AppState.h"
#include "state/SessionRuntime.h"
#include "state/WorkspaceFolders.h"
#include "state/WorkspaceRuntime.h"

#include <algorithm>

namespace kestrum {

PassAnswers::PassAnswers(const AppState& state, WorkspaceFolders& folders) : m_state(state), m_folders(folders) {}

void PassAnswers::clear() {
    if (!m_pathExists.isEmpty())
        m_pathExists.clear();
    if (!m_openApplications.isEmpty())
        m_openApplications.clear();
    if (!m_repositoryGroups.isEmpty())
        m_repositoryGroups.clear();
}

void PassAnswers::forgetSessions() {
    m_sessionsGrouped = false;
    m_sessionsByWorkspace.clear();
}

void PassAnswers::followTasks() {
    // The whole task list is compared with the grouped copy. An equal list keeps the grouping, so
    // tasks() walks the list again only after it changed.
    if (m_tasksGrouped && m_state.tasks() != m_groupedTasks) {
        m_tasksGrouped = false;
        m_tasksByRepository.clear();
        m_groupedTasks.clear();
    }
}

bool PassAnswers::pathExists(const WorkspaceRuntime& workspace) {
    // Closed: the folder is read on each call and nothing is kept.
    if (!isOpen())
        return m_folders.read(workspace);
    auto cached = m_pathExists.constFind(workspace.id());
    if (cached != m_pathExists.cend())
        return *cached;
    // The first call in an open pass reads the folder. Later calls for the same workspace id get
    // that reading until clear(), even if the folder changes meanwhile.
    const bool exists = m_folders.read(workspace);
    m_pathExists.insert(workspace.id(), exists);
    return exists;
}

QList<SessionRuntime*> PassAnswers::sessions(const WorkspaceRuntime& workspace) {
    if (!isOpen())
        return m_state.sessions(workspace);
    if (!m_sessionsGrouped)
        groupSessions();
    // A workspace without sessions gets an empty list from value().
    return m_sessionsByWorkspace.value(workspace.id());
}

void PassAnswers::groupSessions() {
    m_sessionsByWorkspace.clear();
    // One walk over every session of the state, keyed by its workspace's id.
    for (const auto& session : m_state.sessions())
        m_sessionsByWorkspace[session->workspace()->id()].append(session.get());
    const auto earlier = [](const SessionRuntime* a, const SessionRuntime* b) {
        return a->record().createdAt < b->record().createdAt;
    };
    // Sessions are kept in creation order, so a sort is rarely needed.
    for (QList<SessionRuntime*>& list : m_sessionsByWorkspace) {
        // is_sorted is a single linear check. stable_sort keeps sessions created at the same
        // instant in the state's order.
        if (!std::is_sorted(list.cbegin(), list.cend(), earlier))
            std::stable_sort(list.begin(), list.end(), earlier);
    }
    m_sessionsGrouped = true;
}

QList<TaskRecord> PassAnswers::tasks(const RepositoryRecord& repository) {
    if (!isOpen())
        return m_state.tasks(repository);
    if (!m_tasksGrouped) {
        // The copy is kept so that followTasks() can tell whether the state's list changed.
        m_groupedTasks = m_state.tasks();
        for (const TaskRecord& task : m_groupedTasks)
            m_tasksByRepository[task.repositoryId].append(task);
        m_tasksGrouped = true;
    }
    return m_tasksByRepository.value(repository.id);
}

const QCollator& PassAnswers::collator() {
    // The collator is rebuilt when the default locale differs from the one it was made with, so
    // names sort by the current locale.
    if (!m_collator || m_collator->locale() != QLocale())
        m_collator = repositoryNameCollator();
    return *m_collator;
}

QList<RepositoryGitGroup> PassAnswers::repositoryGroups(const WorkspaceRuntime& workspace) {
    if (!isOpen())
        return kestrum::repositoryGroups(workspace, collator());
    auto cached = m_repositoryGroups.constFind(workspace.id());
    if (cached != m_repositoryGroups.cend())
        return *cached;
    // insert() returns an iterator to the stored groups, and a copy of them is returned.
    return *m_repositoryGroups.insert(workspace.id(), kestrum::repositoryGroups(workspace, collator()));
}

OpenApplications PassAnswers::openApplications(const QUrl& folder) {
    // Looked up in the hash only while open. While closed, applications are found on each call and
    // not kept.
    if (isOpen()) {
        auto cached = m_openApplications.constFind(folder);
        if (cached != m_openApplications.cend())
            return *cached;
    }
    const OpenApplications applications = kestrum::openApplications(m_state, folder);
    if (isOpen())
        m_openApplications.insert(folder, applications);
    return applications;
}

} // namespace kestrum
