/*
 * Checks the notice shown above a live Codex session's terminal, which asks the user to approve
 * Codex hooks. One table covers which session kinds show the notice and how the lasting dismissal
 * and the close for now combine. Further tests check its texts and tooltips, and that Don't Show
 * Again hides it at once and is written to settings.yaml. A last test checks that a close for now
 * carries across live sessions until the empty workspace view has shown.
 */
#include "SessionAreaTestSupport.h"

#include "views/kit/PlainText.h"
#include "views/session/CodexHookTrustNotice.h"
#include "views/session/EmptyWorkspaceView.h"
#include "views/session/LiveSessionTerminalView.h"
#include "views/session/SessionTabBar.h"

#include "support/SessionTestRig.h"
#include "support/ViewTestSupport.h"

#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalPane.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QLabel>

using namespace kestrum;
using namespace kestrum::viewtest;

class CodexHookTrustNoticeTest : public ::testing::Test {
protected:
    // Applies the app's theme once, before any test of the suite runs.
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(CodexHookTrustNoticeTest, OnlyCodexSessionsShowItUntilDismissedOrClosedForNow) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionRuntime* claude = rig.createSession(SessionKind::claudeCode);
    SessionRuntime* codex = rig.createSession(SessionKind::codexCLI);
    SessionRuntime* terminal = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(claude && codex && terminal);
    LiveSessionTerminalView view(state);
    view.resize(700, 400);
    view.show();

    // One row per session kind and flag mix. shown is the notice state expected after the row's
    // steps.
    struct Case {
        SessionRuntime* session;
        bool dismissed;
        bool closedForNow;
        bool shown;
    };
    // The lasting flag cannot be cleared: the rows without it come first.
    const Case cases[] = {
        {claude, false, false, false},  {claude, false, true, false},    {codex, false, false, true},
        {codex, false, true, false},    {terminal, false, false, false}, {terminal, false, true, false},
        {claude, true, false, false},   {codex, true, false, false},     {codex, true, true, false},
        {terminal, true, false, false},
    };
    // resetTransientState clears only the close for now between rows. Once a row has dismissed the
    // notice, every later row in the table also has dismissed set, matching the state.
    for (const Case& c : cases) {
        if (c.dismissed)
            state.dismissCodexHookTrustNotice();
        view.resetTransientState();
        view.showSession(*c.session);
        // The close is made on the Codex session, since in the table only an undismissed Codex
        // session shows the notice. The row's own session is then shown again. The click is
        // skipped when a dismissal has already hidden the notice.
        if (c.closedForNow) {
            view.showSession(*codex);
            if (view.isNoticeShown())
                view.notice().closeButton().click();
            view.showSession(*c.session);
        }
        const std::string name = sessionKindText(c.session->record().kind).toStdString() +
                                 (c.dismissed ? " dismissed" : "") +
                                 (c.closedForNow ? " closed for now" : "");
        EXPECT_EQ(view.isNoticeShown(), c.shown) << name;
        // The notice does not replace the terminal: in each row the pane holds that row's own
        // terminal view.
        EXPECT_EQ(view.terminalPane().terminalView(), c.session->terminalView()) << name;
    }
}

// Checks the notice's exact texts and tooltips. Don't Show Again then hides the notice, sets the
// setting, writes it to settings.yaml, and keeps the notice hidden for a new Codex session.
TEST_F(CodexHookTrustNoticeTest, DontShowAgainIsSavedAndHoldsForEveryCodexSession) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionArea area(state);
    LiveSessionTerminalView& live = area.view->liveView();
    ASSERT_TRUE(rig.createSession(SessionKind::codexCLI));
    // The area is redrawn after each state change before the view is inspected.
    area.redraw();
    ASSERT_TRUE(live.isNoticeShown());
    QStringList texts;
    for (const QLabel* label : live.notice().findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_EQ(texts, (QStringList{CodexHookTrustNotice::title, CodexHookTrustNotice::explanation}));
    EXPECT_EQ(CodexHookTrustNotice::title, u"Approve Codex hooks when prompted");
    // Names the choice Codex offers; Esc there drops every hook of the session.
    EXPECT_EQ(CodexHookTrustNotice::explanation,
              u"Kestrum uses Codex hooks to track tool use, waiting states, and session resume context. "
              u"Choose \"Trust all and continue\" in Codex when it asks to trust the hook commands.");
    EXPECT_EQ(live.notice().dontShowAgainButton().text(), u"Don't Show Again");
    EXPECT_EQ(live.notice().dontShowAgainButton().toolTip(),
              plainToolTip(QStringLiteral("Hide this notice for future Codex sessions")));
    EXPECT_EQ(live.notice().closeButton().toolTip(),
              plainToolTip(QStringLiteral("Hide this notice for now")));
    EXPECT_EQ(richTextOffenders(live), QStringList());

    live.notice().dontShowAgainButton().click();
    EXPECT_FALSE(live.isNoticeShown()) << "gone at once";
    EXPECT_TRUE(state.appSettings().codexHookTrustNoticeDismissed);
    // The saved file is read back from the harness's application support folder, showing the
    // choice was written out and not only held in memory.
    QFile settings(rig.harness.applicationSupport() + u"/settings.yaml");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("codexHookTrustNoticeDismissed: true"));

    ASSERT_TRUE(rig.createSession(SessionKind::codexCLI));
    area.redraw();
    EXPECT_FALSE(live.isNoticeShown());
}

// Closing for now saves nothing and still holds for the next Codex session. After both sessions
// close and the empty view shows, the next Codex session shows the notice again.
TEST_F(CodexHookTrustNoticeTest, ClosedForNowLastsAcrossLiveSessionsUntilTheEmptyViewShows) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionArea area(state);
    LiveSessionTerminalView& live = area.view->liveView();
    SessionRuntime* first = rig.createSession(SessionKind::codexCLI);
    ASSERT_TRUE(first);
    area.redraw();
    ASSERT_TRUE(live.isNoticeShown());
    live.notice().closeButton().click();
    EXPECT_FALSE(live.isNoticeShown());
    EXPECT_FALSE(state.appSettings().codexHookTrustNoticeDismissed) << "nothing saved";

    SessionRuntime* second = rig.createSession(SessionKind::codexCLI);
    ASSERT_TRUE(second);
    area.redraw();
    EXPECT_EQ(live.terminalPane().terminalView(), second->terminalView());
    EXPECT_FALSE(live.isNoticeShown()) << "still closed for the next Codex session";

    state.closeSession(*second, true);
    state.closeSession(*first, true);
    area.redraw();
    // The empty view must show in between, since that is what ends the close for now.
    ASSERT_TRUE(area.shows(area.view->emptyView()));
    ASSERT_TRUE(rig.createSession(SessionKind::codexCLI));
    area.redraw();
    EXPECT_TRUE(live.isNoticeShown()) << "shown anew after the empty view";
}
