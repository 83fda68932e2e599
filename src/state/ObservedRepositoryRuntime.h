#pragma once

#include "models/DomainModels.h"

#include <QObject>

namespace kestrum {

// The live object of one repository that an agent's commands touched; owned by its workspace.
class ObservedRepositoryRuntime final : public QObject {
    Q_OBJECT
public:
    explicit ObservedRepositoryRuntime(ObservedRepositoryRecord record, QObject* parent = nullptr);

    QUuid id() const { return m_id; }
    const ObservedRepositoryRecord& record() const { return m_record; }
    const GitSnapshot& git() const { return m_git; }
    const PullRequestSnapshot& pullRequest() const { return m_pullRequest; }

    void setRecord(ObservedRepositoryRecord record);
    void setGit(GitSnapshot git);
    void setPullRequest(PullRequestSnapshot pullRequest);

Q_SIGNALS:
    // Emitted after any published value was stored.
    void changed();
    void recordChanged();
    void gitChanged();
    void pullRequestChanged();

private:
    const QUuid m_id;
    ObservedRepositoryRecord m_record;
    GitSnapshot m_git = GitSnapshot::empty();
    PullRequestSnapshot m_pullRequest = PullRequestSnapshot::empty();
};

} // namespace kestrum
