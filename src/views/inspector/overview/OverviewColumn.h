#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace kestrum {

class AttentionCard;
class Metric;
class ObservedRepositoriesCard;
class RefreshControls;
class SectionHeader;
class SessionDetailsDisclosure;
class SessionRuntime;
class WindowRefresh;
class WorkspaceIssueCard;
class WorkspaceRuntime;

// The Overview tab's scrolling column of cards for one workspace: what is wrong with it, whether its
// session needs the user, a git summary, the session's details, its repositories and the refresh
// button. The session's parts exist only in a column made for a session.
class OverviewColumn : public QScrollArea {
    Q_OBJECT
public:
    WorkspaceIssueCard& issueCard() const { return *m_issue; }
    AttentionCard* attentionCard() const { return m_attention; }
    Metric& changedMetric() const { return *m_changed; }
    Metric& reposMetric() const { return *m_repos; }
    Metric& updatedMetric() const { return *m_updated; }
    SessionDetailsDisclosure* sessionDetails() const { return m_sessionDetails; }
    ObservedRepositoriesCard& repositoriesCard() const { return *m_repositories; }
    RefreshControls& refreshControls() const { return *m_refreshControls; }

    // The "Updated" figure: the time of day in the locale's short form, else an em dash.
    static QString updatedText(const std::optional<QDateTime>& latest);

Q_SIGNALS:
    // "View changes" on a repository row: the Changes tab should show that group.
    void showChangesRequested(const QString& groupId);

protected:
    OverviewColumn(WindowRefresh& refresh, bool forSession, QWidget* parent);

    WindowRefresh& refresh() const { return m_refresh; }
    // Shows the workspace, and the session when the column is made for one; without a workspace
    // the column shows nothing.
    void present(const WorkspaceRuntime* workspace, const SessionRuntime* session);

private:
    WindowRefresh& m_refresh;
    QWidget* m_page;
    WorkspaceIssueCard* m_issue;
    AttentionCard* m_attention = nullptr;
    Metric* m_changed;
    Metric* m_repos;
    Metric* m_updated;
    SectionHeader* m_sessionHeader = nullptr;
    SessionDetailsDisclosure* m_sessionDetails = nullptr;
    ObservedRepositoriesCard* m_repositories;
    RefreshControls* m_refreshControls;
};

} // namespace kestrum
