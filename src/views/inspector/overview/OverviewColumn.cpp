/*
 * Builds and fills the Overview column. The constructor stacks these parts on one page inside the
 * scroll area: the issue card, the optional attention card, a git summary of three metrics split
 * by hairlines, the optional session details, the repositories card and the refresh button.
 * present then shows or hides those parts for a workspace and session, and pushes fresh values
 * into each. The session parts are made only when forSession is set, so present checks their
 * pointers before touching them. The repositories card's "View changes" request is passed straight
 * out as the column's own signal.
 */
#include "views/inspector/overview/OverviewColumn.h"

#include "state/AppState.h"
#include "views/inspector/overview/AttentionCard.h"
#include "views/inspector/overview/Metric.h"
#include "views/inspector/overview/ObservedRepositoriesCard.h"
#include "views/inspector/overview/RefreshControls.h"
#include "views/inspector/overview/SectionHeader.h"
#include "views/inspector/overview/SessionDetailsDisclosure.h"
#include "views/inspector/overview/WorkspaceIssueCard.h"
#include "views/kit/KestrumCard.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/RepositoryGitGroup.h"
#include "views/kit/TimeText.h"
#include "views/kit/WindowRefresh.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// Page margins on every side and the gap between stacked cards, in pixels.
constexpr int padding = 12;
constexpr int spacing = 10;

// The summary's vertical hairline.
class SummaryDivider : public QWidget {
public:
    // A fixed 1 by 34 pixel size keeps the hairline the same height between each pair of metrics,
    // whatever the metrics' own heights.
    SummaryDivider() { setFixedSize(1, 34); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KestrumTheme::border()); }
};

} // namespace

OverviewColumn::OverviewColumn(WindowRefresh& refresh, bool forSession, QWidget* parent)
    : QScrollArea(parent), m_refresh(refresh), m_page(new QWidget), m_issue(new WorkspaceIssueCard),
      m_changed(new Metric(QStringLiteral("Changed"))), m_repos(new Metric(QStringLiteral("Repos"))),
      m_updated(new Metric(QStringLiteral("Updated"))), m_repositories(new ObservedRepositoriesCard(refresh)),
      m_refreshControls(new RefreshControls(refresh.state())) {
    // What assistive technology calls the scrolled page.
    setAccessibleName(QStringLiteral("Overview"));
    setFrameShape(QFrame::NoFrame);
    // A resizable widget makes the page follow the viewport's width. With the horizontal bar off,
    // only height ever scrolls.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Neither the viewport nor the page paints a background, so whatever lies behind the scroll
    // area shows through.
    viewport()->setAutoFillBackground(false);
    m_page->setAutoFillBackground(false);
    // The page is always the column's width: in a narrow inspector its rows cut their texts short
    // rather than reaching past the edge with their controls.
    m_page->setMinimumWidth(1);

    auto* column = new QVBoxLayout(m_page);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    column->addWidget(m_issue);
    // The attention card exists only in a session column. Elsewhere m_attention stays null and
    // present skips it.
    if (forSession) {
        m_attention = new AttentionCard;
        column->addWidget(m_attention);
    }
    column->addWidget(new SectionHeader(QStringLiteral("GIT SUMMARY")));

    auto* summary = new KestrumCard;
    auto* metrics = new QWidget;
    // Expanding lets the metrics row take the card's full width instead of its preferred width.
    metrics->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* metricsRow = new QHBoxLayout(metrics);
    metricsRow->setContentsMargins(0, 0, 0, 0);
    metricsRow->addWidget(m_changed);
    metricsRow->addWidget(new SummaryDivider);
    metricsRow->addWidget(m_repos);
    metricsRow->addWidget(new SummaryDivider);
    metricsRow->addWidget(m_updated);
    summary->setContent(metrics);
    column->addWidget(summary);

    if (forSession) {
        m_sessionHeader = new SectionHeader(QStringLiteral("SESSION DETAILS"));
        m_sessionDetails = new SessionDetailsDisclosure(refresh.state());
        column->addWidget(m_sessionHeader);
        column->addWidget(m_sessionDetails);
    }
    column->addWidget(new SectionHeader(QStringLiteral("OBSERVED REPOSITORIES")));
    column->addWidget(m_repositories);
    column->addWidget(m_refreshControls);
    // The stretch takes leftover height, so in a tall column the cards stay packed at the top.
    column->addStretch(1);
    setWidget(m_page);

    connect(m_repositories, &ObservedRepositoriesCard::showChangesRequested, this,
            &OverviewColumn::showChangesRequested);
}

QString OverviewColumn::updatedText(const std::optional<QDateTime>& latest) {
    // An empty optional means no group reported a git update time, so the figure shows a dash
    // rather than a time.
    if (!latest)
        return QStringLiteral("\u2014");
    // The time is converted to local time before the time of day is taken, so the figure matches
    // the user's clock.
    return shortTimeText(latest->toLocalTime().time());
}

void OverviewColumn::present(const WorkspaceRuntime* workspace, const SessionRuntime* session) {
    // Hiding the page rather than each card leaves an empty scroll area when there is no
    // workspace.
    m_page->setVisible(workspace != nullptr);
    if (!workspace)
        return;
    // Path existence is read once and used for both the issue message and the refresh button's
    // state.
    const bool exists = m_refresh.pathExists(*workspace);
    const std::optional<QString> issue = workspaceIssueMessage(*workspace, exists);
    m_issue->setVisible(issue.has_value());
    if (issue)
        m_issue->setMessage(*issue);

    if (m_attention) {
        // With no session the card hides. Otherwise it shows only for states that
        // AttentionCard::needsAttention accepts.
        const bool attention = session && AttentionCard::needsAttention(session->record().state);
        m_attention->setVisible(attention);
        if (attention)
            m_attention->setState(session->record().state);
    }

    const QList<RepositoryGitGroup> groups = m_refresh.repositoryGroups(*workspace);
    // Dirty file counts are summed over all groups. For example, groups with 3 and 5 changed files
    // give "8" for Changed and "2" for Repos.
    qint64 changed = 0;
    for (const RepositoryGitGroup& group : groups)
        changed += group.git.dirtyFileCount;
    m_changed->setValue(QString::number(changed));
    m_repos->setValue(QString::number(groups.size()));
    m_updated->setValue(updatedText(latestGitUpdate(groups)));

    if (m_sessionDetails) {
        // The header and its disclosure show and hide together, only while a session is given.
        m_sessionHeader->setVisible(session != nullptr);
        m_sessionDetails->setVisible(session != nullptr);
        if (session)
            m_sessionDetails->setSession(*session,
                                         m_refresh.state().appSettings().enableTroubleshootingControls);
    }
    m_repositories->setWorkspace(*workspace);
    m_refreshControls->setPathExists(exists);
}

} // namespace kestrum
