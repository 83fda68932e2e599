/*
 * Drives a SidebarView over an AppStateHarness and checks what a user and assistive technology
 * see: the empty invitation giving way to repository sections, and the status line at the foot of
 * the pane showing store errors, hook-server states and task errors. Each test builds state
 * through the harness, hosts the view in a SidebarHost, changes the state, then polls with
 * waitFor, because the view catches up on the event loop. The local status() helper flattens the
 * line into one comparable Status, and render() keeps images of notable states. The last two tests
 * hold a ServerStatus alone at set widths to check how its text wraps and is cut.
 */
#include "SidebarTestSupport.h"

#include "views/kit/ClampedText.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/ProminentButton.h"
#include "views/sidebar/EmptySidebar.h"
#include "views/sidebar/ServerStatus.h"

#include "support/ViewTestSupport.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"
#include "services/stores/AppSettingsStore.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTextLayout>

using namespace kestrum;
using namespace kestrum::sidebartest;
using namespace kestrum::viewtest;

namespace {

// What the status line shows, in words; "(hidden)" when the sidebar does not show it.
struct Status {
    // The whole message from shownLine(), before any cutting for width; shownText() is what
    // actually fits on screen.
    QString text;
    QString symbol;
    bool restartShown = false;
    // Only ever true together with restartShown, so a hidden button never compares as enabled.
    bool restartEnabled = false;
    bool operator==(const Status&) const = default;
};

// Lets gtest print a Status in failure messages: the quoted text, the symbol, then " restart" or "
// restart (disabled)" only when the button is shown.
std::ostream& operator<<(std::ostream& os, const Status& value) {
    return os << '"' << value.text.toStdString() << "\" " << value.symbol.toStdString()
              << (value.restartShown ? (value.restartEnabled ? " restart" : " restart (disabled)") : "");
}

// Returned by status() for any hidden frame, whatever the line itself still holds, so one
// comparison covers "not shown".
const Status hidden{QStringLiteral("(hidden)"), {}, false, false};

// Checks the frame before the line, so a hidden frame wins. isHidden() reads each widget's own
// hidden flag rather than whether it is on screen, so the reading does not change when the whole
// view is hidden.
Status status(const SidebarView& view) {
    if (view.serverStatusFrame()->isHidden())
        return hidden;
    const ServerStatus& line = *view.serverStatus();
    const bool restartShown = !line.restartButton()->isHidden();
    return {line.shownLine().text, line.shownLine().symbol, restartShown,
            restartShown && line.restartButton()->isEnabled()};
}

// Starts from AppSettingsDocument::defaultValue(), so any other setting saved earlier is reset;
// restoreState() makes the state read the saved file. Both callers run it before creating the
// SidebarHost that should see the change.
void turnOnTroubleshooting(AppStateHarness& harness) {
    AppSettingsDocument settings = AppSettingsDocument::defaultValue();
    settings.enableTroubleshootingControls = true;
    harness.settingsStore->save(settings);
    harness.state().restoreState();
}

} // namespace

class SidebarViewTest : public ::testing::Test {
protected:
    // Applies the theme once for the suite, so the colours compared against KestrumTheme values
    // and the rendered images use it.
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(SidebarViewTest, TheInvitationGivesWayToTheListAndComesBack) {
    AppStateHarness harness;
    AppState& state = harness.state();
    SidebarHost host(state);
    SidebarView& view = host.view;
    EXPECT_TRUE(view.emptySidebar()->isVisible());
    EXPECT_FALSE(view.list()->isVisible());
    EXPECT_TRUE(view.addButton()->isVisible());
    EXPECT_EQ(view.addButton()->toolTip(), plainToolTip(QStringLiteral("Add repository")));
    EXPECT_TRUE(view.serverStatusFrame()->isHidden());
    EXPECT_TRUE(richTextOffenders(view).isEmpty()) << richTextOffenders(view).join(u' ').toStdString();
    render(view, QStringLiteral("sidebar-empty"));

    // The chooser runs from the event loop, never inside the button's handler.
    const TempGitRepository alpha = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.chosenFolder = fileUrl(alpha.path(), true);
    QTest::mouseClick(view.emptySidebar()->addButton(), Qt::LeftButton);
    // Nothing is registered right after the click, since the chooser has not run yet; the section
    // only appears later, hence waitFor.
    EXPECT_TRUE(state.repositories().isEmpty());
    ASSERT_TRUE(waitFor([&] { return view.sectionCount() == 1; }));
    EXPECT_FALSE(view.emptySidebar()->isVisible());
    EXPECT_TRUE(view.list()->isVisible());

    // An empty chosenFolder plays a cancelled chooser; the 50 ms wait gives the deferred chooser
    // time to run before checking that no section was added.
    harness.chosenFolder.reset(); // cancelled
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(view.sectionCount(), 1);

    const TempGitRepository beta = harness.makeRepository(QStringLiteral("repos/beta"));
    harness.chosenFolder = fileUrl(beta.path(), true);
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    // Still one: the second registration is deferred the same way as the first.
    EXPECT_EQ(state.repositories().size(), 1);
    ASSERT_TRUE(waitFor([&] { return view.sectionCount() == 2; }));
    ASSERT_TRUE(host.section(0) && host.section(1));
    EXPECT_EQ(host.section(0)->repository().name, QStringLiteral("alpha"));
    ASSERT_TRUE(host.section(0)->header() && host.section(1)->header());
    EXPECT_LT(host.section(0)->header()->y(), host.section(1)->header()->y()) << "in registration order";
    EXPECT_TRUE(richTextOffenders(view).isEmpty()) << richTextOffenders(view).join(u' ').toStdString();

    // Iterates over a copy, because each removal changes state.repositories(); each removal is
    // awaited before the next one starts.
    for (const RepositoryRecord& repository : QList<RepositoryRecord>(state.repositories())) {
        state.removeRepository(repository, false, false);
        ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }));
    }
    ASSERT_TRUE(waitFor([&] { return view.emptySidebar()->isVisible(); }));
    EXPECT_FALSE(view.list()->isVisible());
    EXPECT_EQ(view.sectionCount(), 0);
}

TEST_F(SidebarViewTest, AStoreErrorBringsTheStatusLineUntilGoodSavesClearIt) {
    AppStateHarness harness;
    AppState& state = harness.state();
    // A long folder name makes a long error.
    const QString longName =
        QStringLiteral("a-repository-folder-with-a-name-long-enough-to-need-more-than-two-lines");
    // The long folder name goes into the later missing-path error, making it long enough to need
    // cutting.
    const TempGitRepository repository = harness.makeRepository(u"repos/" + longName);
    harness.registerFolder(repository.path());
    SidebarHost host(state);
    SidebarView& view = host.view;
    EXPECT_EQ(status(view), hidden);

    // From here the store's saves fail; collapsing a repository is a change that gets saved, so
    // the save error reaches the line.
    harness.stateStore->failSaves = true;
    state.setRepositoryCollapsed(state.repositories().first(), true);
    const QString saveError = QStringLiteral("Could not save Kestrum state: The disk is full.");
    ASSERT_TRUE(waitFor([&] { return status(view).text == saveError; })) << status(view);
    EXPECT_EQ(status(view), (Status{saveError, Symbol::warningFilled}))
        << "no restart button before the server knows a port";
    EXPECT_EQ(view.serverStatus()->shownLine().color, KestrumTheme::errorCoral());
    EXPECT_EQ(view.serverStatus()->statusLabel()->toolTip(), plainToolTip(saveError));
    // Frame below the pane's midpoint: at 800 high, its y must exceed 400.
    EXPECT_GT(view.serverStatusFrame()->y(), view.height() / 2) << "at the bottom of the pane";
    render(view, QStringLiteral("sidebar-store-error"));

    // The good save says so, as a notice and not as an error; once the notice has been in sight a
    // while, the line goes with nothing else changing. Out of sight, its time does not run.
    ServerStatus& line = *view.serverStatus();
    // A short notice time, so the test can wait the notice out.
    line.setNoticeTime(40);
    // The good save happens while the view is hidden: after 200 ms the message must still be
    // there, because its time only runs while it is in sight.
    host.view.hide();
    harness.stateStore->failSaves = false;
    state.setRepositoryCollapsed(state.repositories().first(), false);
    const QString savedAgain = QStringLiteral("Kestrum state is saved again.");
    ASSERT_TRUE(waitFor([&] { return line.shownLine().text == savedAgain; })) << status(view);
    EXPECT_EQ(line.shownLine().symbol, Symbol::checkmarkCircle);
    EXPECT_EQ(line.shownLine().color, KestrumTheme::mutedSteel());
    EXPECT_FALSE(line.shownLine().isError);
    QTest::qWait(200);
    EXPECT_EQ(state.statusMessage(), savedAgain) << "not seen while the sidebar was hidden";
    host.view.show();
    EXPECT_EQ(status(view), (Status{savedAgain, Symbol::checkmarkCircle}));
    render(view, QStringLiteral("sidebar-saved-again"));
    // Once shown, the notice clears on its own, and with it the state's message and the frame.
    ASSERT_TRUE(waitFor([&] { return view.serverStatusFrame()->isHidden(); })) << status(view);
    EXPECT_FALSE(state.statusMessage());
    EXPECT_FALSE(state.shouldShowServerStatus());

    // A long error is cut after two lines; its help text keeps all of it.
    ASSERT_TRUE(QDir(repository.path()).removeRecursively());
    state.createTask(state.repositories().first().id, QStringLiteral("Fix"), QStringLiteral("main"),
                     QStringLiteral("kestrum"));
    const QString missing = u"Workspace path no longer exists: " + repository.path();
    ASSERT_TRUE(waitFor([&] { return status(view).text == missing; })) << status(view);
    // status(view).text holds the whole message, while shownText() is cut with an ellipsis and the
    // tooltip carries all of it.
    EXPECT_NE(line.shownText(), missing);
    EXPECT_TRUE(line.shownText().endsWith(u'…')) << line.shownText().toStdString();
    EXPECT_EQ(line.statusLabel()->toolTip(), plainToolTip(missing));
    const int lineHeight = QFontMetrics(line.font()).height();
    // Two lines at most: with a 16-pixel font line the height must be above 36 and at most 54.
    EXPECT_LE(line.height(), 2 * lineHeight + 2 * 10 + 2);
    EXPECT_GT(line.height(), lineHeight + 2 * 10);
    EXPECT_TRUE(richTextOffenders(view).isEmpty()) << richTextOffenders(view).join(u' ').toStdString();
    render(view, QStringLiteral("sidebar-long-error"));
}

TEST_F(SidebarViewTest, TheStatusLineFollowsTheHookServerAndTheNewestError) {
    AppStateHarnessOptions options;
    // Long enough for the restart to be seen.
    options.hookServerRestartDelay = std::chrono::milliseconds(400);
    AppStateHarness harness(options);
    AppState& state = harness.state();
    turnOnTroubleshooting(harness);
    harness.registerFolder(harness.makeRepository(QStringLiteral("repos/alpha")).path());
    const QUuid repositoryId = state.repositories().first().id;
    SidebarHost host(state);
    SidebarView& view = host.view;
    // Waits for an exact Status match, prints both what was seen and what was expected on failure,
    // and returns the result so ASSERT_TRUE can stop the test.
    const auto shows = [&](const Status& expected) {
        const bool shown = waitFor([&] { return status(view) == expected; });
        EXPECT_TRUE(shown) << status(view) << " instead of " << expected;
        return shown;
    };

    ASSERT_TRUE(shows({QStringLiteral("Starting local hook server"), Symbol::clock}));
    // Empty help text, since the whole message fits.
    EXPECT_EQ(view.serverStatus()->statusLabel()->toolTip(), QString());

    const QString notReady = QStringLiteral("Hook server is not ready yet.");
    // A session asked for before the server is ready gives the not-ready warning.
    state.createSession(SessionKind::codexCLI);
    ASSERT_TRUE(shows({notReady, Symbol::warningFilled}));

    // The newest message only: a task's error replaces it, and once a later creation clears that, the
    // older message does not come back.
    const QString badName = QStringLiteral("Task name must contain at least one letter or number.");
    state.createTask(repositoryId, QStringLiteral("!!!"), QStringLiteral("main"), QStringLiteral("kestrum"));
    ASSERT_TRUE(shows({badName, Symbol::warningFilled}));
    // A successful creation clears the task error; the line goes back to the server's own state,
    // not to the older not-ready message.
    state.createTask(repositoryId, QStringLiteral("Fix"), QStringLiteral("main"), QStringLiteral("kestrum"));
    ASSERT_TRUE(shows({QStringLiteral("Starting local hook server"), Symbol::clock}));
    // A long timeout, because the task operation has to finish before the server is started.
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }, 30000));

    // The server's port brings the restart button, beside an error as well.
    state.startHookServer();
    ASSERT_TRUE(waitFor([&] { return state.hookServerPort().has_value(); }));
    const quint16 port = *state.hookServerPort();
    const QString listening = u"Local hooks listening on :" + QString::number(port);
    // Once a port is known, the restart button is shown and enabled.
    ASSERT_TRUE(shows({listening, Symbol::radioWaves, true, true}));
    state.createTask(repositoryId, QStringLiteral("!!!"), QStringLiteral("main"), QStringLiteral("kestrum"));
    // An error takes the text and symbol, but the restart button stays.
    ASSERT_TRUE(shows({badName, Symbol::warningFilled, true, true}));
    state.createTask(repositoryId, QStringLiteral("Fix two"), QStringLiteral("main"), QStringLiteral("kestrum"));
    ASSERT_TRUE(shows({listening, Symbol::radioWaves, true, true}));
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }, 30000));
    PlainButton* restart = view.serverStatus()->restartButton();
    EXPECT_EQ(restart->toolTip(), plainToolTip(QStringLiteral("Restart local hook server on the same port")));

    // The restart comes back on the same port.
    QTest::mouseClick(restart, Qt::LeftButton);
    // While the restart runs, the button is still shown but disabled.
    ASSERT_TRUE(shows({QStringLiteral("Restarting local hook server"), Symbol::history, true, false}));
    render(view, QStringLiteral("sidebar-restarting"));
    // The expected text still carries the port read before the click, so a match means the server
    // came back on the same port.
    ASSERT_TRUE(shows({listening, Symbol::radioWaves, true, true}));
    EXPECT_EQ(view.serverStatus()->shownLine().color, KestrumTheme::worktreeTeal());
    EXPECT_TRUE(richTextOffenders(view).isEmpty()) << richTextOffenders(view).join(u' ').toStdString();
    render(view, QStringLiteral("sidebar-listening"));
}

// Each new message of the status line is told to assistive technology once, as it appears: its text,
// a notification, is shown (Qt tells AT-SPI "showing", what a screen reader speaks for a notification).
// Not the hook server's own states, not a redraw of the same message.
TEST_F(SidebarViewTest, EachNewMessageIsAnnouncedOnceAsItAppears) {
    AppStateHarness harness;
    AppState& state = harness.state();
    harness.registerFolder(harness.makeRepository(QStringLiteral("repos/alpha")).path());
    const QUuid repositoryId = state.repositories().first().id;
    const QString badName = QStringLiteral("Task name must contain at least one letter or number.");
    const QString notReady = QStringLiteral("Hook server is not ready yet.");
    const auto createTask = [&](const QString& name) {
        state.createTask(repositoryId, name, QStringLiteral("main"), QStringLiteral("kestrum"));
        EXPECT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }, 30000));
    };
    // What each notification said as it was shown (a show Qt tells assistive technology about: not the
    // window's own, spontaneous, ones).
    struct Announcements : QObject {
        QStringList said;
        bool eventFilter(QObject* watched, QEvent* event) override {
            QAccessibleInterface* object = QAccessible::queryAccessibleInterface(watched);
            if (event->type() == QEvent::Show && !event->spontaneous() && object &&
                object->role() == QAccessible::Notification)
                said.append(object->text(QAccessible::Name));
            return false;
        }
    };
    // Watches only the children that exist when it is called; any widget the line creates later
    // goes unheard.
    const auto listen = [](SidebarView& view, Announcements& announcements) {
        for (QWidget* widget : view.serverStatus()->findChildren<QWidget*>())
            widget->installEventFilter(&announcements);
    };
    {
        SidebarHost host(state);
        SidebarView& view = host.view;
        Announcements announcements;
        listen(view, announcements);
        createTask(u"!!!"_qs);
        ASSERT_TRUE(waitFor([&] { return status(view).text == badName; }));
        // Redrawn for other changes, the line says nothing more.
        state.setRepositoryCollapsed(state.repositories().first(), true);
        state.setRepositoryCollapsed(state.repositories().first(), false);
        QTest::qWait(50);
        EXPECT_EQ(announcements.said, QStringList{badName}) << "the line appearing with its message";

        state.createSession(SessionKind::codexCLI);
        ASSERT_TRUE(waitFor([&] { return status(view).text == notReady; })) << status(view);
        createTask(u"!!!"_qs);
        ASSERT_TRUE(waitFor([&] { return status(view).text == badName; })) << status(view);
        createTask(u"Fix"_qs);
        ASSERT_TRUE(waitFor([&] { return view.serverStatusFrame()->isHidden(); })) << status(view);
        // Three announcements for three changes of message; clearing the line by a good creation
        // adds none.
        EXPECT_EQ(announcements.said, (QStringList{badName, notReady, badName}))
            << "each newer message in the line in sight";
    }
    // Troubleshooting is turned on between the blocks, so the second view shows the hook server's
    // states.
    turnOnTroubleshooting(harness);
    {
        SidebarHost host(state);
        SidebarView& view = host.view;
        Announcements announcements;
        listen(view, announcements);
        state.startHookServer();
        ASSERT_TRUE(waitFor([&] { return status(view).symbol == Symbol::radioWaves; })) << status(view);
        createTask(u"!!!"_qs);
        ASSERT_TRUE(waitFor([&] { return status(view).text == badName; }));
        createTask(u"Fix two"_qs);
        // The listening state is never announced, but the same bad name after it is, so the list
        // ends with two equal entries.
        ASSERT_TRUE(waitFor([&] { return status(view).symbol == Symbol::radioWaves; })) << status(view);
        createTask(u"!!!"_qs);
        ASSERT_TRUE(waitFor([&] { return status(view).text == badName; }));
        EXPECT_EQ(announcements.said, (QStringList{badName, badName}))
            << "the same failure again, after the line moved on";
    }
}

// In the sidebar at its narrowest the listening line wraps between words: the port keeps its colon
// on the second line, never alone. What is read and shown is the line's own text.
TEST_F(SidebarViewTest, AtItsNarrowestTheListeningLineWrapsBetweenWords) {
    AppStateHarness harness;
    // A lone ServerStatus over the harness state, sized by hand as the narrowest sidebar would
    // size it.
    ServerStatus line(harness.state());
    const QString listening = QStringLiteral("Local hooks listening on :38873");
    line.display({listening, Symbol::radioWaves, KestrumTheme::worktreeTeal()}, true, true);
    // 230 - 2 * 12 gives a width of 206, with the height the line asks for at that width.
    line.resize(230 - 2 * 12, line.heightForWidth(230 - 2 * 12));
    line.show();
    QApplication::processEvents();
    const auto* text = line.findChild<ClampedText*>(QStringLiteral("serverStatusText"));
    ASSERT_TRUE(text);
    // Lays the label's text out again at the label's width, with word-or-anywhere wrapping, to see
    // where the rows break; each row has QChar(0x2060) removed and is trimmed, so the comparison
    // sees only its words.
    QTextLayout layout(text->text(), text->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(text->width());
        lines.append(text->text().mid(row.textStart(), row.textLength()).remove(QChar(0x2060)).trimmed());
    }
    layout.endLayout();
    EXPECT_EQ(lines, (QStringList{u"Local hooks listening on"_qs, u":38873"_qs})) << text->width();
    // Both the text the line reports and the accessible name equal the plain message.
    EXPECT_EQ(line.shownText(), listening);
    EXPECT_EQ(text->accessibleName(), listening);
}

// Narrower still, as in a window of half a laptop's screen, the listening line keeps the port whole and
// gives up its head from a word's start; the server's other states keep their start. Cut, the whole
// text is the line's help; whole again, the help goes.
TEST_F(SidebarViewTest, InANarrowSidebarTheStatusLineKeepsWhatMatters) {
    AppStateHarness harness;
    ServerStatus line(harness.state());
    line.show();
    // keepsEnd marks the message that must keep its tail (the port) when cut; the other one keeps
    // its head.
    const struct {
        QString text;
        QString symbol;
        bool keepsEnd;
    } lines[] = {
        {u"Local hooks listening on :38873"_qs, Symbol::radioWaves, true},
        {u"Restarting local hook server"_qs, Symbol::history, false},
    };
    for (const auto& shown : lines) {
        SCOPED_TRACE(shown.text.toStdString());
        line.display({shown.text, shown.symbol, KestrumTheme::worktreeTeal()}, true, true);
        // 128 - 2 * 12 gives 104, too narrow for either message whole.
        const int narrow = 128 - 2 * 12;
        line.resize(narrow, line.heightForWidth(narrow));
        QApplication::processEvents();
        const QString cut = line.shownText();
        ASSERT_NE(cut, shown.text);
        if (shown.keepsEnd) {
            EXPECT_TRUE(cut.startsWith(u'…') && cut.endsWith(u":38873")) << cut.toStdString();
            // The kept tail must start a word: for a cut such as "…on :38873", the full text must
            // end with " on :38873".
            EXPECT_TRUE(shown.text.endsWith(u' ' + cut.mid(1))) << cut.toStdString();
        } else {
            EXPECT_TRUE(cut.startsWith(u"Restarting ") && cut.endsWith(u'…')) << cut.toStdString();
        }
        EXPECT_EQ(line.statusLabel()->toolTip(), plainToolTip(shown.text));
        // At width 400 the text is whole again and the help text is cleared.
        line.resize(400, line.heightForWidth(400));
        QApplication::processEvents();
        EXPECT_EQ(line.shownText(), shown.text);
        EXPECT_EQ(line.statusLabel()->toolTip(), QString());
    }
}
