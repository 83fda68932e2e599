/*
 * Tests the session details disclosure inside an inspector overview: which rows it shows for a
 * session's kind, state and troubleshooting setting, and how its mouse-reporting checkbox writes
 * to the session record and the state store. Each test builds a SessionTestRig and opens a
 * SessionView on one session. It then changes that session through hook posts, a relaunch, a
 * resume or direct record edits, and calls SessionView::pass so the view shows the new state
 * before any row is read. shownRows turns the visible rows into "label: value" strings in a fixed
 * order, so one list comparison checks both which rows show and in what order.
 */
#include "views/inspector/overview/ClaudeMouseReportingRow.h"
#include "views/inspector/overview/CopyableDetailRow.h"
#include "views/inspector/overview/DetailRow.h"
#include "views/inspector/overview/Disclosure.h"
#include "views/inspector/overview/OverviewView.h"
#include "views/inspector/overview/SessionDetailsDisclosure.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/SessionStatus.h"
#include "views/window/WindowRefreshCoordinator.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/HookPostClient.h"
#include "support/SessionTestRig.h"
#include "support/ViewTestSupport.h"

#include "platform/FileUrl.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTextDocument>

using namespace kestrum;

namespace {

// An Overview for one session of the rig, shown offscreen and kept current by a real refresh.
class SessionView {
public:
    // refresh is declared before view, so it is built first and can be handed to the view;
    // reordering these members would give the view an unconstructed coordinator. Counting the pass
    // signal lets pass() tell that a refresh really ran, not just that one was scheduled.
    SessionView(AppState& state, const QUuid& sessionId) : refresh(state), view(refresh, sessionId) {
        QObject::connect(&refresh, &WindowRefresh::pass, [this] { ++passes; });
        view.resize(390, 1000);
        view.show();
    }

    SessionDetailsDisclosure& details() { return *view.sessionDetails(); }

    // The count is taken before scheduling, so an earlier pass cannot satisfy the wait. If no pass
    // arrives in time, the expectation fails but the test carries on.
    void pass() {
        const int before = passes;
        refresh.schedule();
        EXPECT_TRUE(waitFor([&] { return passes > before; }));
    }

    WindowRefreshCoordinator refresh;
    OverviewView view;
    int passes = 0;
};

class SessionDetailsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { viewtest::useKestrumTheme(); }

    // Monitoring's first git reading of the rig's workspace, for its branch.
    static void waitForBranch(SessionTestRig& rig) {
        // Waits up to 20000 ms. The expected rows include "Branch: main", which only appears once
        // this reading has come in.
        ASSERT_TRUE(waitFor([&] { return !rig.workspace().git().branch.isEmpty(); }, 20000));
    }

    // A hook as the agent posts it, with the launch's token.
    static void post(AppState& state, const SessionRuntime& session, const QString& event,
                     const QByteArray& body) {
        // The path is /sessions/<session uuid>/hooks/<event> on the port AppState reports, and it
        // carries AppState's hook token. Anything but HTTP 200 is a fatal failure in this helper.
        ASSERT_EQ(hookpost::post(*state.hookServerPort(),
                                 u"/sessions/" + uuidText(session.id()) + u"/hooks/" + event, body,
                                 state.hookToken()),
                  200);
    }

    static QStringList shownRows(SessionDetailsDisclosure& details) {
        QStringList rows;
        if (!details.statusRow().isHidden())
            rows.append(details.statusRow().label() + u": " + details.statusRow().value());
        if (!details.agentRow().isHidden())
            rows.append(details.agentRow().label() + u": " + details.agentRow().value());
        if (!details.agentSessionRow().isHidden())
            rows.append(details.agentSessionRow().label() + u": " + details.agentSessionRow().value());
        if (!details.mouseReportingRow().isHidden())
            rows.append(details.mouseReportingRow().checkBox().text());
        // The three copyable rows are read in the order branch, working directory, settings, after
        // the status, agent, agent-session and mouse rows.
        for (CopyableDetailRow* row :
             {&details.branchRow(), &details.workingDirectoryRow(), &details.settingsRow()}) {
            if (!row->isHidden())
                rows.append(row->label() + u": " + row->value());
        }
        return rows;
    }
};

} // namespace

TEST_F(SessionDetailsTest, ALiveClaudeSessionOffersMouseReportingAndSavesOnlyRealChanges) {
    SessionTestRig rig;
    waitForBranch(rig);
    SessionRuntime* session = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(session);
    SessionView shown(rig.state(), session->id());
    SessionDetailsDisclosure& details = shown.details();
    // The label joins the agent name and the status label with a middle dot (U+00B7).
    EXPECT_EQ(details.labelText(), u"Claude Code \u00b7 " + statusLabel(session->record().state));
    EXPECT_FALSE(shown.view.isSessionDetailsExpanded());
    EXPECT_TRUE(details.disclosure().content().isHidden());
    // The details start collapsed with their content hidden; one header click expands them, and
    // the view reports the expanded state.
    QTest::mouseClick(&details.disclosure().header(), Qt::LeftButton);
    EXPECT_TRUE(shown.view.isSessionDetailsExpanded());
    EXPECT_FALSE(details.disclosure().content().isHidden());

    shown.pass();
    // Before any hook arrives there is no agent-session row, because the agent has not yet
    // reported its own session id.
    EXPECT_EQ(shownRows(details),
              (QStringList{u"Status: " + statusLabel(session->record().state), "Agent: Claude Code",
                           "Enable mouse reporting", QStringLiteral("Branch: main"),
                           QStringLiteral("Working directory: ") + rig.repositoryPath()}))
        << "no Settings row while troubleshooting is off";

    // The SessionStart body gives the agent's session id, agent-42, which later shows in the
    // "Claude Code session" row.
    post(rig.state(), *session, QStringLiteral("session-start"),
         R"({"session_id":"agent-42","hook_event_name":"SessionStart"})");
    // The record is polled, not assumed updated when the post returns.
    ASSERT_TRUE(waitFor([&] { return session->record().state == SessionState::running; }));
    shown.pass();
    EXPECT_EQ(details.labelText(), QStringLiteral("Claude Code \u00b7 Running"));
    EXPECT_EQ(details.agentSessionRow().label(), QStringLiteral("Claude Code session"));
    EXPECT_EQ(details.agentSessionRow().value(), QStringLiteral("agent-42"));
    EXPECT_FALSE(details.agentSessionRow().isHidden());

    // A toggle saves once; asking for the value the record already holds saves nothing.
    QCheckBox& box = details.mouseReportingRow().checkBox();
    // The starting value is captured so the toggle checks hold whichever default the record has.
    const bool before = session->record().claudeMouseReportingEnabled;
    const int saves = rig.harness.stateStore->saves;
    // A real click flips the record and saves exactly once.
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_EQ(session->record().claudeMouseReportingEnabled, !before);
    EXPECT_EQ(rig.harness.stateStore->saves, saves + 1);
    // Emitting clicked with the value the record already holds must leave the save count at saves
    // + 1.
    Q_EMIT box.clicked(!before);
    EXPECT_EQ(rig.harness.stateStore->saves, saves + 1);
    // Reading back from the store shows that the single saved session carries the flipped flag.
    const std::optional<AppStateDocument> saved = rig.harness.stateStore->load();
    ASSERT_TRUE(saved && saved->sessions.size() == 1);
    EXPECT_EQ(saved->sessions.first().claudeMouseReportingEnabled, !before);
    // After a refresh the box still matches the record, so the refresh does not undo the toggle.
    shown.pass();
    EXPECT_EQ(box.isChecked(), !before);

    // The session goes while its details are shown: a late toggle finds nothing.
    const QUuid id = session->id();
    // Flushing DeferredDelete carries out the pending deletions, so the session is really gone
    // before the late click. From here on only the saved id is used, never the old pointer.
    rig.state().closeSession(*session, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(rig.state().session(id));
    Q_EMIT box.clicked(before);
    EXPECT_TRUE(viewtest::richTextOffenders(shown.view).isEmpty());
}

// A session restored by a relaunch is historical: it keeps its agent session id, but offers no
// mouse row and no settings row, even with troubleshooting on. Resuming it brings both rows in.
TEST_F(SessionDetailsTest, ARestoredSessionIsPlainUntilItIsResumed) {
    SessionTestRig rig;
    // A live session first receives agent-7 through a hook, so that id is in the record the
    // relaunch restores.
    SessionRuntime* live = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(live);
    post(rig.state(), *live, QStringLiteral("session-start"),
         R"({"session_id":"agent-7","hook_event_name":"SessionStart"})");
    ASSERT_TRUE(waitFor([&] { return live->record().agentSessionId == u"agent-7"; }));
    // Troubleshooting is switched on in the settings store before the relaunch, so the new state
    // starts with it.
    AppSettingsDocument settings = rig.state().appSettings();
    settings.enableTroubleshootingControls = true;
    rig.harness.settingsStore->save(settings);
    rig.relaunch(true);
    waitForBranch(rig);

    ASSERT_EQ(rig.state().sessions().size(), 1);
    SessionRuntime& session = *rig.state().sessions().first();
    ASSERT_TRUE(session.isHistorical());
    ASSERT_TRUE(rig.state().appSettings().enableTroubleshootingControls);
    SessionView shown(rig.state(), session.id());
    SessionDetailsDisclosure& details = shown.details();
    EXPECT_EQ(details.labelText(), QStringLiteral("Claude Code \u00b7 Stopped"));
    // The agent-session row shows for a historical session, which has no mouse row and no
    // configuration URL for a Settings row.
    EXPECT_EQ(shownRows(details), (QStringList{"Status: Stopped", "Agent: Claude Code",
                                               "Claude Code session: agent-7", QStringLiteral("Branch: main"),
                                               QStringLiteral("Working directory: ") + rig.repositoryPath()}))
        << "no mouse row while historical, no settings file to show";

    // Resuming makes the session live and gives it a configuration URL. After a pass, the Settings
    // row shows that URL's local path.
    rig.state().resume(session);
    ASSERT_FALSE(session.isHistorical());
    ASSERT_TRUE(session.configurationUrl());
    shown.pass();
    EXPECT_FALSE(details.mouseReportingRow().isHidden());
    EXPECT_FALSE(details.settingsRow().isHidden());
    EXPECT_EQ(details.settingsRow().value(), urlPath(*session.configurationUrl()));
}

// Sessions are added straight through AppStateCoreTestAccess, with no launch: a running terminal,
// and a Codex CLI session one second later in the error state.
TEST_F(SessionDetailsTest, OtherKindsNameTheirOwnSessionAndNeverOfferMouseReporting) {
    SessionTestRig rig(false);
    waitForBranch(rig);
    AppState& state = rig.state();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SessionRuntime* terminal = AppStateCoreTestAccess::addSession(
        state, rig.workspace().id(), now, SessionKind::terminal, SessionState::running);
    SessionRuntime* codex = AppStateCoreTestAccess::addSession(state, rig.workspace().id(), now.addSecs(1),
                                                               SessionKind::codexCLI, SessionState::error);
    // A hand-built session-start event recorded on the terminal gives it the agent session id
    // term-1 without going through the hook server.
    HookEvent event;
    event.id = QUuid::createUuid();
    event.name = QStringLiteral("session-start");
    event.timestamp = now;
    event.sessionId = QStringLiteral("term-1");
    terminal->recordEvent(event);
    // An empty reported directory replaces the workspace path in the Working directory row.
    terminal->setCurrentDirectory(QString());

    SessionView shown(state, terminal->id());
    EXPECT_EQ(shownRows(shown.details()),
              (QStringList{"Status: Running", "Agent: Terminal", "Terminal session: term-1",
                           QStringLiteral("Branch: main"), "Working directory: "}))
        << "a reported directory wins, even an empty one";
    // The checks follow setSessionId with no pass, so switching sessions must update the details
    // at once.
    shown.view.setSessionId(codex->id());
    EXPECT_EQ(shown.details().labelText(), QStringLiteral("Codex CLI \u00b7 Error"));
    EXPECT_EQ(shown.details().statusRow().value(), QStringLiteral("Error"));
    EXPECT_TRUE(shown.details().mouseReportingRow().isHidden());
    // The Codex session never recorded a session-start, so it has no agent-session row.
    EXPECT_TRUE(shown.details().agentSessionRow().isHidden());
}
