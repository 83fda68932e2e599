/*
 * Tests for the workspace header above the session area: its title, status line with its symbol,
 * folder path, session status pill and open menu. Each test changes AppState, redraws a
 * SessionArea, then reads the header's widgets back. Git readings and task creation finish in the
 * background, so every step waits with waitFor before it redraws and checks. The second test goes
 * through failed readings and a deleted folder and checks colours on a rendered image. The third
 * checks that a long path is cut in the middle on one line while the controls keep their place.
 */
#include "SessionAreaTestSupport.h"

#include "views/kit/ClampedText.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/StatusPill.h"
#include "views/kit/SymbolImage.h"
#include "views/session/WorkspaceHeader.h"
#include "views/session/WorkspaceOpenMenu.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/SessionTestRig.h"
#include "support/ViewTestSupport.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <chrono>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// Whether some pixel of the rectangle is drawn in the colour (text cores are, their edges blend).
bool drawsIn(const QImage& image, const QRect& rect, const QColor& colour) {
    // The bounds are inclusive because QRect's right() and bottom() are inclusive. The scan
    // returns at the first pixel within near's tolerance of 12, and an empty rectangle yields
    // false.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (near(image.pixelColor(x, y), colour, 12))
                return true;
        }
    }
    return false;
}

// Maps the child's origin into header coordinates so that the rectangle indexes an image rendered
// from the header. The child must be a descendant of the header for mapTo to apply.
QRect inHeader(const WorkspaceHeader& header, const QWidget& child) {
    return QRect(child.mapTo(&header, QPoint()), child.size());
}

} // namespace

class WorkspaceHeaderTest : public ::testing::Test {
protected:
    // The theme is installed once, before any test, so that the KestrumTheme colours compared
    // below are the ones the widgets actually draw.
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(WorkspaceHeaderTest, TitleIsTheTasksNameElseTheFolderAndTheStatusLineTheBranch) {
    SessionTestRig rig;
    AppState& state = rig.state();
    SessionArea area(state);
    WorkspaceHeader& header = area.view->header();
    WorkspaceRuntime& main = rig.workspace();
    // The branch comes from a background git reading. Until it arrives the status line shows
    // something else, so the test waits before redrawing.
    ASSERT_TRUE(waitFor([&] { return !main.git().branch.isEmpty(); }));
    area.redraw();
    EXPECT_TRUE(header.isVisible());
    // No task is selected yet, so the title is the folder's name.
    EXPECT_EQ(header.titleText().text(), u"alpha");
    EXPECT_EQ(header.statusText().text(), u"main");
    EXPECT_EQ(header.statusSymbol().symbol(), QString(Symbol::branch));
    EXPECT_EQ(header.pathText().text(), rig.repositoryPath());
    EXPECT_FALSE(header.statusPill().isVisibleTo(&header)) << "no session, no pill";
    EXPECT_TRUE(header.openMenu().isVisibleTo(&header));

    // The name contains < and &, which a rich-text label would swallow or misrender.
    // richTextOffenders at the end confirms that the header shows it as plain text.
    state.createTask(state.repositories().first().id, QStringLiteral("Fix <login> & co"),
                     QStringLiteral("main"), QStringLiteral("task"));
    // Creating a task runs git to add a worktree, hence the longer 15000 ms wait. The test also
    // waits for the operation flag to clear so the task record is complete.
    ASSERT_TRUE(
        waitFor([&] { return !state.tasks().isEmpty() && !state.isPerformingTaskOperation(); }, 15000));
    WorkspaceRuntime* task = state.workspace(state.tasks().first().workspaceId);
    ASSERT_TRUE(task);
    state.selectWorkspace(task->id());
    ASSERT_TRUE(waitFor([&] { return !task->git().branch.isEmpty(); }));
    area.redraw();
    EXPECT_EQ(header.titleText().text(), u"Fix <login> & co") << "the task's name, not its folder's";
    // The folder's name differs from the shown title, which proves that the title comes from the
    // task and not from the folder.
    EXPECT_NE(QDir(urlPath(task->record().path)).dirName(), u"Fix <login> & co");
    EXPECT_EQ(header.statusText().text(), state.tasks().first().branch);

    // A session makes the pill visible, and the pill mirrors the session record's state.
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    area.redraw();
    EXPECT_TRUE(header.statusPill().isVisibleTo(&header));
    EXPECT_EQ(header.statusPill().state(), session->record().state);
    EXPECT_EQ(richTextOffenders(header), QStringList());
}

// "Inspecting repository" lasts while a reading runs: once it ends without a branch (a git that did not
// answer, a folder git cannot read) the header says why, as the inspector does.
TEST_F(WorkspaceHeaderTest, AFailedReadingSaysWhyAndAMissingFolderIsCoral) {
    SessionTestRig rig;
    AppState& state = rig.state();
    // Git commands give up after 1 s, so the hung repository fails quickly. The expected "within 1
    // s" text depends on this limit.
    const ScopedGitTimeLimit limit(std::chrono::seconds(1));
    const TempGitRepository hung = rig.harness.makeRepository(QStringLiteral("hung"));
    hung.hangEveryGitCommand();
    const QString plain = rig.harness.sandbox().path(QStringLiteral("plain"));
    QDir().mkpath(plain);
    struct Case {
        QString folder;
        QString status;
    };
    const Case cases[] = {
        {hung.path(), QStringLiteral("git did not answer within 1 s")},
        {plain, QStringLiteral("fatal: not a git repository")},
    };
    SessionArea area(state);
    WorkspaceHeader& header = area.view->header();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const QString name = QFileInfo(c.folder).fileName();
        const RepositoryRecord repository = AppStateCoreTestAccess::addRepository(state, name);
        WorkspaceRuntime* workspace =
            AppStateCoreTestAccess::addWorkspace(state, repository.mainWorkspaceId, repository.id,
                                                 WorkspaceKind::mainCheckout(), fileUrl(c.folder, true));
        state.selectWorkspace(workspace->id());
        area.redraw();
        // The plain folder can fail before this redraw, so the "Inspecting repository" text is
        // only checked while no error has been recorded yet.
        if (!workspace->git().error) {
            EXPECT_EQ(header.statusText().text(), u"Inspecting repository");
        }
        ASSERT_TRUE(waitFor([&] { return workspace->git().error.has_value(); })) << "git read and failed";
        area.redraw();
        const QString status = header.statusText().text();
        EXPECT_TRUE(status.startsWith(c.status)) << status.toStdString();
        // Only a single line of git's error is shown.
        EXPECT_FALSE(status.contains(u'\n'));
        EXPECT_EQ(header.statusSymbol().symbol(), QString(Symbol::warningFilled));
        // While the folder exists the warning is muted. Coral is kept for the missing folder
        // below.
        EXPECT_EQ(header.statusSymbol().color(), KestrumTheme::mutedSteel()) << "the folder is there";
    }

    // The plain folder's workspace was selected last, so removing it is enough for the next redraw
    // to report the missing path.
    ASSERT_TRUE(QDir(plain).removeRecursively());
    area.redraw();
    EXPECT_EQ(header.statusText().text(), u"Missing path");
    EXPECT_EQ(header.statusSymbol().symbol(), QString(Symbol::warningFilled));
    EXPECT_EQ(header.statusSymbol().color(), KestrumTheme::errorCoral());
    EXPECT_EQ(header.pathText().text(), plain) << "the old path stays";
    const QImage image = render(header);
    EXPECT_TRUE(drawsIn(image, inHeader(header, header.statusText()), KestrumTheme::errorCoral()));
    EXPECT_TRUE(drawsIn(image, inHeader(header, header.pathText()), KestrumTheme::errorCoral()));
    // No muted pixel in the path shows that the whole path is recoloured, not just part of it.
    EXPECT_FALSE(drawsIn(image, inHeader(header, header.pathText()), KestrumTheme::mutedSteel()));
}

TEST_F(WorkspaceHeaderTest, ALongPathStaysOnOneLineCutInTheMiddle) {
    SessionTestRig rig;
    AppState& state = rig.state();
    QString path = rig.harness.sandbox().path(QStringLiteral("deep"));
    for (int level = 0; level < 12; ++level)
        path += QStringLiteral("/a-rather-long-folder-name-%1").arg(level);
    QDir().mkpath(path);
    const RepositoryRecord repository = AppStateCoreTestAccess::addRepository(state, QStringLiteral("deep"));
    WorkspaceRuntime* workspace = AppStateCoreTestAccess::addWorkspace(
        state, repository.mainWorkspaceId, repository.id, WorkspaceKind::mainCheckout(), fileUrl(path, true));
    state.selectWorkspace(workspace->id());
    SessionArea area(state);
    WorkspaceHeader& header = area.view->header();
    area.redraw();
    const ElidedLabel& shown = header.pathText();
    // A label that wrapped would be taller than its one-line size hint.
    EXPECT_EQ(shown.height(), shown.sizeHint().height()) << "one line";
    const QString text = shown.shownText();
    EXPECT_TRUE(text.contains(u'…')) << text.toStdString();
    // The shown text keeps the path's first four characters and its last component "name-11", with
    // an ellipsis in between, which proves the cut is in the middle.
    EXPECT_TRUE(text.startsWith(path.left(4))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"name-11")) << text.toStdString();
    EXPECT_LE(header.width(), area.view->width());
    const QRect menu = inHeader(header, header.openMenu());
    // The menu stays at least 18 px inside the header's right edge and 15 px from its top,
    // whatever the path's length.
    EXPECT_LE(menu.right(), header.width() - 18) << "the controls keep their place";
    EXPECT_EQ(menu.top(), 15);
}
