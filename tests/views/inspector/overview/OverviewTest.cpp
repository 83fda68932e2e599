/*
 * Tests the inspector's overview column: which cards it shows and in what order, its git summary
 * figures, the missing-folder issue and how it blocks refreshing, which sessions ask for
 * attention, and whether controls stay inside a narrow column. Most tests take InspectorFixture's
 * state, workspace, refresh coordinator and harness, change the repositories or sessions, and then
 * read the view. One test instead uses a SessionTestRig with a real hook server and agent tool, so
 * attention follows posted hooks and a failing launch. shownCards turns the column's layout into a
 * list of names, so each test checks the order with one comparison.
 */
#include "InspectorFixture.h"

#include "views/inspector/overview/AttentionCard.h"
#include "views/inspector/overview/Disclosure.h"
#include "views/inspector/overview/Metric.h"
#include "views/inspector/overview/OverviewView.h"
#include "views/inspector/overview/RefreshControls.h"
#include "views/inspector/overview/SessionDetailsDisclosure.h"
#include "views/inspector/overview/WorkspaceIssueCard.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/SymbolGlyph.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/HookPostClient.h"
#include "support/SessionTestRig.h"

#include "platform/SymbolIcons.h"
#include "platform/Uuid.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLocale>

using namespace kestrum;

namespace {

class OverviewTest : public InspectorFixture {
protected:
    // The overview's cards in the column's order, by what they are.
    static QStringList shownCards(const OverviewColumn& column) {
        QStringList cards;
        const QWidget* page = column.widget();
        // Stretch and spacer items have no widget and are skipped. Hidden widgets are skipped too,
        // so the list holds only what a user sees.
        for (int i = 0; i < page->layout()->count(); ++i) {
            const QWidget* widget = page->layout()->itemAt(i)->widget();
            if (!widget || widget->isHidden())
                continue;
            // The widgets are matched by identity. attentionCard() and sessionDetails() can return
            // null, which never equals a non-null widget. Section headings are plain labels and
            // appear as their text. Anything left over is named "summary", so any other widget
            // added to the column would also appear under that name.
            if (widget == &column.issueCard())
                cards.append(QStringLiteral("issue"));
            else if (widget == column.attentionCard())
                cards.append(QStringLiteral("attention"));
            else if (const auto* label = qobject_cast<const QLabel*>(widget))
                cards.append(label->text());
            else if (widget == column.sessionDetails())
                cards.append(QStringLiteral("details"));
            else if (widget == &column.repositoriesCard())
                cards.append(QStringLiteral("repositories"));
            else if (widget == &column.refreshControls())
                cards.append(QStringLiteral("refresh"));
            else
                cards.append(QStringLiteral("summary"));
        }
        return cards;
    }
};

} // namespace

TEST_F(OverviewTest, SummaryCountsVisibleRepositoriesAndTheLatestReading) {
    // A workspace git was never read in, without observed repositories.
    const TempGitRepository unread = harness.makeRepository(QStringLiteral("repos/unread"));
    // A second workspace is added straight into the state, and its git is never read. That gives a
    // summary built from nothing but the record.
    WorkspaceRuntime* fresh =
        AppStateCoreTestAccess::addWorkspace(state(), QUuid::createUuid(), QUuid::createUuid(),
                                             WorkspaceKind::mainCheckout(), fileUrl(unread.path(), true));
    WorkspaceOverviewView view(*refresh, fresh->id());
    // The count of 1 with no observed repositories shows that the workspace's own checkout counts
    // as a repository. The em dash stands for "never read".
    EXPECT_EQ(view.changedMetric().value(), QStringLiteral("0"));
    EXPECT_EQ(view.reposMetric().value(), QStringLiteral("1"));
    EXPECT_EQ(view.updatedMetric().value(), QStringLiteral("\u2014"));
    EXPECT_EQ(shownCards(view),
              (QStringList{"GIT SUMMARY", "summary", "OBSERVED REPOSITORIES", "repositories", "refresh"}))
        << "no session parts without a session";
    // Both accessors return null rather than a hidden widget when the view has no session.
    EXPECT_FALSE(view.attentionCard());
    EXPECT_FALSE(view.sessionDetails());

    // Two changed files here, one in a visible observed repository, five in a hidden one.
    TempGitRepository::at(mainPath).writeFile(QStringLiteral("README.md"), "changed\n");
    TempGitRepository::at(mainPath).writeFile(QStringLiteral("new.txt"), "new\n");
    ObservedRepositoryRuntime* visible = observe(QStringLiteral("visible"));
    TempGitRepository::at(urlPath(visible->record().root)).writeFile(QStringLiteral("x.txt"), "x\n");
    ObservedRepositoryRuntime* hidden = observe(QStringLiteral("hidden"));
    for (int i = 0; i < 5; ++i)
        TempGitRepository::at(urlPath(hidden->record().root)).writeFile(QString::number(i), "x\n");
    // The main workspace's snapshot is read synchronously, so its lastUpdated is set before the
    // wait that follows.
    workspace->setGit(GitMonitor::readSnapshot(mainPath));
    read(*visible);
    QTest::qWait(20); // the hidden reading is the latest
    read(*hidden);
    state().hideObservedRepository(*hidden);
    showOverview();
    // 3 is the main checkout's two files plus the visible repository's one. The hidden
    // repository's five are left out, and so is it from the repository count: main plus visible
    // makes 2.
    EXPECT_EQ(overview->changedMetric().value(), QStringLiteral("3"));
    EXPECT_EQ(overview->reposMetric().value(), QStringLiteral("2"));
    // The hidden reading is the newest, but it is excluded, so the expected time is the later of
    // the two visible readings, shown as local short time.
    const QDateTime latest = std::max(*workspace->git().lastUpdated, *visible->git().lastUpdated);
    EXPECT_EQ(overview->updatedMetric().value(),
              QLocale().toString(latest.toLocalTime().time(), QLocale::ShortFormat));
    EXPECT_NE(overview->updatedMetric().value(), QStringLiteral("\u2014"));
}

TEST_F(OverviewTest, AMissingFolderComesFirstAndDisablesTheRefresh) {
    // An error session makes the attention card and the session details present from the start.
    SessionRuntime* failed =
        AppStateCoreTestAccess::addSession(state(), workspace->id(), QDateTime::currentDateTimeUtc(),
                                           SessionKind::claudeCode, SessionState::error);
    OverviewView view(*refresh, failed->id());
    view.resize(390, 1000);
    view.show();
    EXPECT_EQ(shownCards(view), (QStringList{"attention", "GIT SUMMARY", "summary", "SESSION DETAILS",
                                             "details", "OBSERVED REPOSITORIES", "repositories", "refresh"}));
    EXPECT_TRUE(view.refreshControls().isEnabled());

    // Deleting the checkout makes the issue card appear ahead of the attention card and disables
    // refreshing, with the tooltip giving the reason.
    QDir(mainPath).removeRecursively();
    pass();
    EXPECT_EQ(shownCards(view).mid(0, 2), (QStringList{"issue", "attention"}));
    EXPECT_EQ(view.issueCard().message(), u"The folder no longer exists at " + mainPath +
                                              u". Restore it before starting or resuming sessions.");
    EXPECT_FALSE(view.refreshControls().isEnabled());
    EXPECT_EQ(toolTipText(view.refreshControls()),
              QStringLiteral("Restore the workspace folder before refreshing git state"));

    // A present folder whose own reading failed: the issue is the error, and refreshing stays possible.
    QDir().mkpath(mainPath);
    GitSnapshot broken = GitSnapshot::empty();
    broken.error = QStringLiteral("fatal: not a git repository (or any of the parent directories): .git");
    workspace->setGit(broken);
    pass();
    EXPECT_EQ(view.issueCard().message(), *broken.error);
    EXPECT_TRUE(view.refreshControls().isEnabled());
    EXPECT_EQ(toolTipText(view.refreshControls()), QStringLiteral("Refresh git and pull request state"));
}

TEST_F(OverviewTest, OnlyWaitingAndFailedSessionsAskForAttention) {
    const struct {
        SessionState state;
        SessionKind kind;
        bool historical;
        QString title;
    } table[] = {
        {SessionState::starting, SessionKind::claudeCode, false, {}},
        {SessionState::running, SessionKind::claudeCode, false, {}},
        {SessionState::runningCommand, SessionKind::codexCLI, false, {}},
        {SessionState::stopped, SessionKind::claudeCode, true, {}},
        {SessionState::waitingForUser, SessionKind::terminal, false, "Claude Code is waiting for input"},
        {SessionState::error, SessionKind::codexCLI, true, "Session needs attention"},
    };
    // One view starts with no session and is pointed at each new session in turn, which also
    // covers switching sessions on a live view.
    OverviewView view(*refresh, std::nullopt);
    for (const auto& example : table) {
        SessionRuntime* session =
            AppStateCoreTestAccess::addSession(state(), workspace->id(), QDateTime::currentDateTimeUtc(),
                                               example.kind, example.state, example.historical);
        view.setSessionId(session->id());
        // The card exists for every session. It is only hidden unless the state is waitingForUser
        // or error, whatever the kind or the historical flag. The waiting row uses a terminal
        // session, yet it still expects the Claude Code title.
        ASSERT_TRUE(view.attentionCard());
        EXPECT_EQ(!view.attentionCard()->isHidden(), !example.title.isEmpty()) << int(example.state);
        if (!example.title.isEmpty()) {
            EXPECT_EQ(view.attentionCard()->title(), example.title);
        }
    }
}

TEST_F(OverviewTest, RefreshReadsPullRequestsAgainOnEveryPress) {
    showOverview();
    // This waits for monitoring's first gh call, then for quiet, so that `before` counts from a
    // settled baseline.
    ASSERT_TRUE(waitFor([&] { return !harness.gh().recordedCalls().isEmpty(); }, 20000))
        << "monitoring's first read";
    QTest::qWait(200);
    const qsizetype before = harness.gh().recordedCalls().size();
    RefreshControls& button = overview->refreshControls();
    EXPECT_EQ(toolTipText(button), QStringLiteral("Refresh git and pull request state"));
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    // Two quick presses must give at least two more gh calls. Each press reads again, rather than
    // being ignored while a read is running.
    EXPECT_TRUE(button.isEnabled()) << "the button does not wait for its refresh";
    EXPECT_TRUE(waitFor([&] { return harness.gh().recordedCalls().size() >= before + 2; }, 20000))
        << harness.gh().recordedCalls().join(u'\n').toStdString();
}

TEST(OverviewWithAgents, AttentionFollowsTheAgentsHooksAndExit) {
    viewtest::useKestrumTheme();
    SessionTestRig rig;
    // This test builds its own coordinator on the rig's state, because it does not use the
    // fixture.
    WindowRefreshCoordinator refresh(rig.state());
    SessionRuntime* waiting = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(waiting);
    OverviewView view(refresh, waiting->id());
    view.resize(390, 1000);
    view.show();
    EXPECT_TRUE(view.attentionCard()->isHidden());
    // The details are expanded here so the end of the test can check that they stay open after
    // switching to another session.
    view.sessionDetails()->disclosure().setExpanded(true);

    // The notification is posted to the session's hook path with the state's token. The server
    // must accept it with 200 before the view can react.
    ASSERT_EQ(hookpost::post(*rig.state().hookServerPort(),
                             u"/sessions/" + uuidText(waiting->id()) + u"/hooks/notification",
                             R"({"session_id":"agent-1","hook_event_name":"Notification",)"
                             R"("message":"Claude needs your permission to use Bash"})",
                             rig.state().hookToken()),
              200);
    ASSERT_TRUE(waitFor([&] { return !view.attentionCard()->isHidden(); }));
    EXPECT_EQ(view.attentionCard()->title(), QStringLiteral("Claude Code is waiting for input"));
    EXPECT_EQ(view.attentionCard()->detail(), QStringLiteral("Open the terminal to continue."));
    EXPECT_EQ(view.attentionCard()->symbol().name(), Symbol::personQuestion);
    EXPECT_EQ(view.attentionCard()->symbol().color(), KestrumTheme::waitingAmber());

    // Making the agent tool exit with 1 makes the next session end in error.
    rig.agents.writeTool(QStringLiteral("claude"), "exit 1");
    SessionRuntime* failing = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(failing);
    view.setSessionId(failing->id());
    // The wait is first on the session's state, then on the card's title, since the view updates
    // after the state changes.
    ASSERT_TRUE(waitFor([&] { return failing->record().state == SessionState::error; }, 10000));
    ASSERT_TRUE(waitFor([&] { return view.attentionCard()->title() == u"Session needs attention"; }));
    EXPECT_EQ(view.attentionCard()->detail(), QStringLiteral("Open the terminal to inspect what happened."));
    EXPECT_EQ(view.attentionCard()->symbol().name(), Symbol::warningFilled);
    EXPECT_EQ(view.attentionCard()->symbol().color(), KestrumTheme::errorCoral());
    EXPECT_TRUE(view.isSessionDetailsExpanded()) << "the details stay open for the next session";
    EXPECT_TRUE(viewtest::richTextOffenders(view).isEmpty());
}

TEST_F(OverviewTest, InANarrowInspectorEveryControlStaysInsideAndTextsAreCutInstead) {
    ObservedRepositoryRuntime* observed = observe(QStringLiteral("a-repository-with-a-long-name"));
    TempGitRepository::at(urlPath(observed->record().root)).writeFile(QStringLiteral("x.txt"), "x\n");
    read(*observed);
    showOverview();
    // At each width the layout is settled before every visible button's rectangle is checked
    // against the overview's edges.
    for (const int width : {330, 260, 220}) {
        overview->resize(width, 1000);
        pass();
        QStringList outside;
        for (const QAbstractButton* control : overview->findChildren<QAbstractButton*>()) {
            if (!control->isVisible())
                continue;
            // right() is inclusive, so a value equal to width already lies one pixel outside.
            const QRect area(control->mapTo(overview.get(), QPoint()), control->size());
            if (area.left() < 0 || area.right() >= width)
                outside.append(control->objectName() + u' ' + control->text());
        }
        EXPECT_TRUE(outside.isEmpty()) << width << ": " << outside.join(u", ").toStdString();
    }
}
