/*
 * Checks the view for a session brought back stopped after a relaunch. The view's description
 * depends on the session's kind and on whether an agent session id was kept. Resume relaunches
 * Claude with its saved conversation, and a missing workspace folder disables Resume and shows
 * why. HistoricalFixture saves a document with five agent sessions, writes a Claude transcript,
 * relaunches the rig, then adds a terminal session.
 */
#include "SessionAreaTestSupport.h"

#include "views/kit/PlainText.h"
#include "views/session/HistoricalSessionView.h"
#include "views/session/LiveSessionTerminalView.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateDocumentBuilder.h"
#include "support/SessionTestRig.h"
#include "support/ViewTestSupport.h"

#include "platform/FileUrl.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalPane.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

using Builder = AppStateDocumentBuilder;

// The repository of a rig with restored agent sessions of every kind, with and without the agent's
// own session id, as a relaunch brings them back.
class HistoricalFixture {
public:
    // The sessions are indexed in the order they are added. 1 (claude-none) and 4 (codex-none)
    // lose their agent session id altogether, while 2 (claude-empty) keeps one that is an empty
    // string.
    HistoricalFixture() {
        Builder builder = Builder()
                              .repository("R", "A")
                              .mainCheckout("A", "R", rig.repositoryPath())
                              .session("claude", "A")
                              .session("claude-none", "A")
                              .session("claude-empty", "A")
                              .session("codex", "A", SessionKind::codexCLI)
                              .session("codex-none", "A", SessionKind::codexCLI);
        builder.document.sessions[1].agentSessionId.reset();
        builder.document.sessions[2].agentSessionId = QString();
        builder.document.sessions[4].agentSessionId.reset();
        // Saved before the relaunch, so the relaunched state loads these sessions from the store.
        rig.harness.stateStore->save(builder.document);
        // Claude resumes its conversation only where its transcript is found.
        const QString projects = rig.harness.sandbox().home() + u"/.claude/projects/-alpha";
        QDir().mkpath(projects);
        // The transcript's file name matches the id the resume test expects after --resume, and
        // its cwd is the repository folder.
        QFile transcript(projects + u"/agent-claude.jsonl");
        if (transcript.open(QIODevice::WriteOnly))
            transcript.write("{\"type\":\"user\",\"cwd\":\"" + QFile::encodeName(rig.repositoryPath()) +
                             "\"}\n");
        transcript.close();
        rig.relaunch(true);
        // Terminal sessions are not restored; one made the way a restore would.
        terminal = AppStateCoreTestAccess::addSession(rig.state(), Builder::id("A"), Builder::at(10),
                                                      SessionKind::terminal, SessionState::stopped, true)
                       ->id();
    }

    // Dereferences the lookup, so the label must name one of the saved sessions.
    SessionRuntime& session(const QString& label) { return *rig.state().session(Builder::id(label)); }

    // The rig the fixture saves into and relaunches. terminal keeps the id of the added terminal
    // session.
    SessionTestRig rig{true};
    QUuid terminal;
};

} // namespace

class HistoricalSessionViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }
};

// For each row the test checks the title, the description, whether Resume shows, and that the
// missing-folder label stays hidden while the folder exists. In this table an absent id gives the
// fresh-session wording, but claude-empty, with an empty id, reads like claude.
TEST_F(HistoricalSessionViewTest, TheDescriptionSaysWhatResumingWillDo) {
    HistoricalFixture fixture;
    AppState& state = fixture.rig.state();
    SessionArea area(state);
    HistoricalSessionView& view = area.view->historicalView();
    struct Case {
        QUuid id;
        QString title;
        QString description;
        bool resume;
    };
    const Case cases[] = {
        {Builder::id("claude"), "Historical Claude Code session",
         "Resume this Claude conversation in the same workspace.", true},
        {Builder::id("claude-none"), "Historical Claude Code session",
         "No Claude session ID was captured. Resume will open a fresh Claude session in this workspace.",
         true},
        {Builder::id("claude-empty"), "Historical Claude Code session",
         "Resume this Claude conversation in the same workspace.", true},
        {Builder::id("codex"), "Historical Codex CLI session",
         "Resume this Codex conversation in the same workspace.", true},
        {Builder::id("codex-none"), "Historical Codex CLI session",
         "No Codex session ID was captured. Resume will open a fresh Codex session in this workspace.", true},
        {fixture.terminal, "Historical Terminal session",
         "Terminal sessions are not restored after relaunch. Start a new terminal to keep working in this "
         "workspace.",
         false},
    };
    for (const Case& c : cases) {
        state.selectSession(c.id);
        area.redraw();
        // Titles repeat across rows, so the first 20 characters of the description tell failures
        // apart.
        const std::string name = c.title.toStdString() + " " + c.description.left(20).toStdString();
        ASSERT_TRUE(area.shows(view)) << name;
        EXPECT_EQ(view.titleLabel().text(), c.title) << name;
        EXPECT_EQ(view.descriptionLabel().text(), c.description) << name;
        // isVisibleTo answers relative to the view itself, so the check does not depend on any
        // window being shown.
        EXPECT_EQ(view.resumeButton().isVisibleTo(&view), c.resume) << name;
        EXPECT_FALSE(view.missingFolderLabel().isVisibleTo(&view)) << name;
        if (c.resume) {
            EXPECT_TRUE(view.resumeButton().isEnabled()) << name;
            EXPECT_EQ(view.resumeButton().text(), u"Resume Session");
        }
    }
    // The Resume tooltip names the session's kind, checked here for Codex.
    state.selectSession(Builder::id("codex"));
    area.redraw();
    EXPECT_EQ(view.resumeButton().toolTip(), plainToolTip(QStringLiteral("Resume this Codex CLI session")));
    EXPECT_EQ(richTextOffenders(view), QStringList());
}

// Resuming makes the session live and puts its terminal in the pane. It also launches claude
// through the fake agent shell with the saved conversation id.
TEST_F(HistoricalSessionViewTest, ResumeStartsTheAgentAgainWithItsConversation) {
    HistoricalFixture fixture;
    AppState& state = fixture.rig.state();
    SessionArea area(state);
    SessionRuntime& claude = fixture.session("claude");
    state.selectSession(claude.id());
    area.redraw();
    area.view->historicalView().resumeButton().click();
    EXPECT_FALSE(claude.isHistorical());
    area.redraw();
    EXPECT_TRUE(area.shows(area.view->liveView()));
    EXPECT_EQ(area.view->liveView().terminalPane().terminalView(), claude.terminalView());
    const FakeAgentShell& agents = fixture.rig.agents;
    QString command;
    // The arguments may not be recorded yet, so the wait polls those recorded for the terminal's
    // process until a command string after -c appears.
    ASSERT_TRUE(waitFor([&] {
        const QStringList arguments = agents.argumentsOf(claude.terminalView()->processId());
        const qsizetype c = arguments.indexOf(QStringLiteral("-c"));
        // Guards against both a missing -c and a -c at the end of the list.
        command = c >= 0 && c + 1 < arguments.size() ? arguments[c + 1] : QString();
        return !command.isEmpty();
    }));
    EXPECT_TRUE(command.contains(u"exec claude --settings ")) << command.toStdString();
    EXPECT_TRUE(command.endsWith(u" --resume 'agent-claude'")) << command.toStdString();
}

// The folder is renamed away rather than deleted, so it can be put back at the end.
TEST_F(HistoricalSessionViewTest, AMissingFolderDisablesResumeAndSaysWhy) {
    HistoricalFixture fixture;
    AppState& state = fixture.rig.state();
    SessionArea area(state);
    HistoricalSessionView& view = area.view->historicalView();
    const QString folder = fixture.rig.repositoryPath();
    const QString parked = folder + u"-parked";
    ASSERT_TRUE(QDir().rename(folder, parked));
    state.selectSession(Builder::id("codex"));
    area.redraw();
    EXPECT_FALSE(view.resumeButton().isEnabled());
    EXPECT_EQ(view.resumeButton().toolTip(),
              plainToolTip(QStringLiteral("Restore the workspace folder before resuming this session")));
    ASSERT_TRUE(view.missingFolderLabel().isVisibleTo(&view));
    EXPECT_EQ(view.missingFolderLabel().text(),
              u"The workspace folder is missing. Restore it before resuming this session.");
    // Clicking the disabled button changes nothing, and the session stays historical.
    view.resumeButton().click();
    EXPECT_TRUE(fixture.session("codex").isHistorical());

    state.selectSession(fixture.terminal);
    area.redraw();
    EXPECT_FALSE(view.resumeButton().isVisibleTo(&view)) << "a terminal offers nothing, folder or not";
    EXPECT_FALSE(view.missingFolderLabel().isVisibleTo(&view));

    // With the folder renamed back, the button is checked again after the next redraw.
    ASSERT_TRUE(QDir().rename(parked, folder));
    state.selectSession(Builder::id("codex"));
    area.redraw();
    EXPECT_TRUE(view.resumeButton().isEnabled()) << "restored: enabled at the next redraw";
    EXPECT_FALSE(view.missingFolderLabel().isVisibleTo(&view));
}
