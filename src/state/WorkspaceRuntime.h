#pragma once

#include "models/DomainModels.h"
#include "platform/ScopedConnection.h"
#include "state/ObservedRepositoryRuntime.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

namespace kestrum {

// The live object of one workspace: its record, last git and pull-request readings and the
// repositories observed in it. Changes of an observed repository are re-announced as the workspace's own.
class WorkspaceRuntime final : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceRuntime(WorkspaceRecord record, QObject* parent = nullptr);
    ~WorkspaceRuntime() override;

    QUuid id() const { return m_id; }
    const WorkspaceRecord& record() const { return m_record; }
    const GitSnapshot& git() const { return m_git; }
    const PullRequestSnapshot& pullRequest() const { return m_pullRequest; }
    const QList<ObservedRepositoryRuntime*>& observedRepositories() const { return m_observedRepositories; }

    void setGit(GitSnapshot git);
    void setPullRequest(PullRequestSnapshot pullRequest);

    // True only for an existing directory; a file or a missing path is false.
    bool pathExists() const;

    // Matches roots after resolving symbolic links and cleaning, also for roots that no longer exist.
    ObservedRepositoryRuntime* observedRepository(const QUrl& root) const;
    ObservedRepositoryRuntime* addObservedRepository(const QUrl& root, const QDateTime& observedAt);
    // Takes ownership; replaces any forwarding already kept for the same id.
    ObservedRepositoryRuntime* appendObservedRepository(std::unique_ptr<ObservedRepositoryRuntime> repository);
    // Removes every entry with the repository's id and ends the forwarding of its changes.
    void removeObservedRepository(const QUuid& repositoryId);

Q_SIGNALS:
    // Emitted after any published value was stored, and for every change of an observed repository.
    void changed();
    void gitChanged();
    void pullRequestChanged();
    void observedRepositoriesChanged();

private:
    const QUuid m_id;
    const WorkspaceRecord m_record;
    GitSnapshot m_git = GitSnapshot::empty();
    PullRequestSnapshot m_pullRequest = PullRequestSnapshot::empty();
    QList<ObservedRepositoryRuntime*> m_observedRepositories;
    std::map<QUuid, ScopedConnection> m_observedRepositoryObservations;
};

} // namespace kestrum
