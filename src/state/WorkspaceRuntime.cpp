/*
 * Keeps one workspace's live state and owns its observed repositories as Qt children. Each
 * repository's changed signal is forwarded as the workspace's own through a connection stored per
 * repository id. The setters store the value, then emit the specific signal before the general
 * changed. Repositories are matched by normalized root, so adding one that is already known
 * refreshes its lastObservedAt instead of making a second entry.
 */
#include "state/WorkspaceRuntime.h"

#include "platform/FileUrl.h"

#include <QFileInfo>

namespace kestrum {

WorkspaceRuntime::WorkspaceRuntime(WorkspaceRecord record, QObject* parent)
    : QObject(parent), m_id(record.id), m_record(std::move(record))
{
}

WorkspaceRuntime::~WorkspaceRuntime()
{
    // Children are deleted by QObject after this; stop forwarding before they announce anything.
    m_observedRepositoryObservations.clear();
}

void WorkspaceRuntime::setGit(GitSnapshot git)
{
    m_git = std::move(git);
    Q_EMIT gitChanged();
    Q_EMIT changed();
}

void WorkspaceRuntime::setPullRequest(PullRequestSnapshot pullRequest)
{
    m_pullRequest = std::move(pullRequest);
    Q_EMIT pullRequestChanged();
    Q_EMIT changed();
}

bool WorkspaceRuntime::pathExists() const
{
    if (!m_record.path.isLocalFile())
        return false;
    return QFileInfo(m_record.path.toLocalFile()).isDir();
}

ObservedRepositoryRuntime* WorkspaceRuntime::observedRepository(const QUrl& root) const
{
    // Both sides are normalized, so a root stored in any spelling matches its normalized form.
    const QUrl target = normalizedFileUrl(root);
    for (ObservedRepositoryRuntime* repository : m_observedRepositories) {
        if (normalizedFileUrl(repository->record().root) == target)
            return repository;
    }
    return nullptr;
}

ObservedRepositoryRuntime* WorkspaceRuntime::addObservedRepository(const QUrl& root, const QDateTime& observedAt)
{
    const QUrl normalized = normalizedFileUrl(root);
    if (ObservedRepositoryRuntime* existing = observedRepository(normalized)) {
        ObservedRepositoryRecord record = existing->record();
        record.lastObservedAt = observedAt;
        existing->setRecord(std::move(record));
        return existing;
    }
    // A new record gets a fresh id and this workspace's id, and it stores the normalized root.
    ObservedRepositoryRecord record{QUuid::createUuid(), m_id, normalized, observedAt, false};
    return appendObservedRepository(std::make_unique<ObservedRepositoryRuntime>(std::move(record)));
}

ObservedRepositoryRuntime*
WorkspaceRuntime::appendObservedRepository(std::unique_ptr<ObservedRepositoryRuntime> repository)
{
    // After release, the QObject parent owns the repository, and it is deleted along with the
    // workspace.
    ObservedRepositoryRuntime* added = repository.release();
    added->setParent(this);
    m_observedRepositories.append(added);
    m_observedRepositoryObservations[added->id()] =
        connect(added, &ObservedRepositoryRuntime::changed, this, &WorkspaceRuntime::changed);
    Q_EMIT observedRepositoriesChanged();
    Q_EMIT changed();
    return added;
}

void WorkspaceRuntime::removeObservedRepository(const QUuid& repositoryId)
{
    // Matches are collected before removeIf so that, once they are out of the list, they can still
    // be disconnected and deleted.
    QList<ObservedRepositoryRuntime*> removed;
    for (ObservedRepositoryRuntime* repository : m_observedRepositories) {
        if (repository->id() == repositoryId)
            removed.append(repository);
    }
    m_observedRepositories.removeIf(
        [&](ObservedRepositoryRuntime* repository) { return repository->id() == repositoryId; });
    m_observedRepositoryObservations.erase(repositoryId);
    for (ObservedRepositoryRuntime* repository : removed) {
        // Disconnecting first keeps a repository waiting for deletion from emitting into this
        // workspace. deleteLater defers destruction to the event loop, so a repository still on
        // the call stack is not destroyed under it.
        disconnect(repository, nullptr, this, nullptr);
        repository->deleteLater();
    }
    // These signals are emitted even when no entry had the id.
    Q_EMIT observedRepositoriesChanged();
    Q_EMIT changed();
}

} // namespace kestrum
