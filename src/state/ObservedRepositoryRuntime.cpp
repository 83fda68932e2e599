/*
 * Holds one observed repository's record, git reading and pull-request reading. Each setter
 * replaces its value without comparing it to the old one. It then emits that value's own signal,
 * followed by the general changed() signal.
 */
#include "state/ObservedRepositoryRuntime.h"

namespace kestrum {

ObservedRepositoryRuntime::ObservedRepositoryRuntime(ObservedRepositoryRecord record, QObject* parent)
    : QObject(parent), m_id(record.id), m_record(std::move(record))
{
}

void ObservedRepositoryRuntime::setRecord(ObservedRepositoryRecord record)
{
    m_record = std::move(record);
    Q_EMIT recordChanged();
    Q_EMIT changed();
}

void ObservedRepositoryRuntime::setGit(GitSnapshot git)
{
    m_git = std::move(git);
    Q_EMIT gitChanged();
    Q_EMIT changed();
}

void ObservedRepositoryRuntime::setPullRequest(PullRequestSnapshot pullRequest)
{
    m_pullRequest = std::move(pullRequest);
    Q_EMIT pullRequestChanged();
    Q_EMIT changed();
}

} // namespace kestrum
