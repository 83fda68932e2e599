/*
 * Tests the sidebar's repository list, which lays out every row at full height but makes widgets
 * only for the rows in sight. restoreLongList writes and restores twelve repositories, each with a
 * main checkout and two tasks, and the sidebar is hosted at 270×500 so most rows are out of sight.
 * The tests scroll and walk the list with the keyboard, then check which rows exist as widgets,
 * that focus and selections are scrolled into sight, and that the keyboard stop for the selection
 * is right. They also check that a restore at launch neither scrolls nor expands a section.
 * Further checks cover refresh passes updating only changed rows and the periodic folder check
 * reporting a deleted folder. PassCounter counts WindowRefresh passes so a test can wait until
 * they stop.
 */
#include "SidebarTestSupport.h"

#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/SessionStatus.h"
#include "views/sidebar/RepositoryHeader.h"
#include "views/sidebar/RepositoryList.h"
#include "views/sidebar/WorkspaceRow.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateDocumentBuilder.h"
#include "support/StoreTestSupport.h"
#include "support/ViewTestSupport.h"

#include "platform/FileUrl.h"
#include "services/stores/AppStateStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScrollBar>

using namespace kestrum;
using namespace kestrum::sidebartest;
using namespace kestrum::viewtest;

namespace {

using Builder = AppStateDocumentBuilder;

// Twelve repositories with four lines each (header, main row and two task rows) give at least 12 ×
// 4 × 30 = 1440 px, far taller than the 500 px host.
constexpr int longListRepositories = 12;

// For example, label("T", 3, "a") returns "T3a".
QString label(const char* prefix, int index, const char* suffix = "") {
    return QString::fromLatin1(prefix) + QString::number(index) + QString::fromLatin1(suffix);
}

// Repositories "R0".. with a main checkout "M<i>" and the tasks "T<i>a" and "T<i>b", each an empty
// folder (git readings fail fast there), written to the state file and, unless told otherwise,
// restored.
void restoreLongList(AppStateHarness& harness, bool firstCollapsed = false, bool restore = true) {
    Builder builder;
    for (int i = 0; i < longListRepositories; ++i) {
        // Each folder is created empty under the sandbox, so it exists and is not reported
        // missing, but holds no git repository.
        const auto folder = [&](const QString& name) {
            const QString path = harness.sandbox().path(u"folders/" + name);
            QDir().mkpath(path);
            return path;
        };
        // Rows are looked up by the task labels T<i>a and T<i>b, while selections use the
        // workspace labels W<i>a and W<i>b; Builder::id maps each label to its id.
        builder.repository(label("R", i), label("M", i), {label("T", i, "a"), label("T", i, "b")})
            .mainCheckout(label("M", i), label("R", i), folder(label("M", i)))
            .task(label("T", i, "a"), label("R", i), label("W", i, "a"), folder(label("W", i, "a")))
            .task(label("T", i, "b"), label("R", i), label("W", i, "b"), folder(label("W", i, "b")));
    }
    // Only the first repository's collapse flag is set; all the others stay expanded.
    builder.document.repositories.first().isCollapsed = firstCollapsed;
    test::writeStoreFile(harness.stateFilePath(), AppStateStore::encode(builder.document));
    // Skipping the restore lets a test create the window first and restore afterwards.
    if (restore)
        harness.state().restoreState();
}

// Wholly inside the list's visible part.
bool inSight(const RepositoryList& list, const QWidget& widget) {
    if (!widget.isVisible())
        return false;
    // The widget's origin is mapped into viewport coordinates, and contains() requires the whole
    // rectangle, so a row clipped at either edge counts as out of sight.
    const QRect shown(widget.mapTo(list.viewport(), QPoint()), widget.size());
    return list.viewport()->rect().contains(shown);
}

// The keyboard's place in words: a header's name, "+" for its create-task button, a row's title.
QString describeFocus(const RepositoryList& list) {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || !list.isAncestorOf(focus))
        return QStringLiteral("(outside)");
    // The casts are tried in order, and any PlainButton in the list reads as "+".
    if (const auto* row = qobject_cast<const WorkspaceRow*>(focus))
        return row->model().title;
    if (const auto* header = qobject_cast<const RepositoryHeader*>(focus))
        return header->model().name;
    if (qobject_cast<const PlainButton*>(focus))
        return QStringLiteral("+");
    return QStringLiteral("(other)");
}

// Counts the passes, to wait until the monitors' first readings are in.
class PassCounter {
public:
    explicit PassCounter(WindowRefresh& refresh) {
        // m_context is the connection's context, so the connection ends when the counter is
        // destroyed and the lambda never touches a dead this.
        QObject::connect(&refresh, &WindowRefresh::pass, &m_context, [this] { ++passes; });
    }
    bool waitUntilQuiet() {
        // Waits in 250 ms slices until one slice passes with no new pass. It gives up after 40
        // slices, about 10 s.
        for (int attempt = 0; attempt < 40; ++attempt) {
            const int before = passes;
            QTest::qWait(250);
            if (passes == before)
                return true;
        }
        return false;
    }
    int passes = 0;

private:
    QObject m_context;
};

} // namespace

class RepositoryListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(RepositoryListTest, OnlyRowsInSightAreWidgetsAndTheKeyboardWalksEveryRow) {
    AppStateHarness harness;
    restoreLongList(harness);
    AppState& state = harness.state();
    SidebarHost host(state, QSize(270, 500));
    RepositoryList& list = *host.view.list();
    RepositorySection* first = host.section(0);
    RepositorySection* last = host.section(longListRepositories - 1);
    ASSERT_TRUE(first && last);
    // rowCount counts laid-out rows, so the last section reports all three even though none of
    // them is a widget yet.
    EXPECT_EQ(last->rowCount(), 3) << "every section's rows are laid out";
    EXPECT_GT(list.widgetCount(), 4);
    EXPECT_LT(list.widgetCount(), 20) << "rows out of sight are not widgets";
    ASSERT_TRUE(first->header() && first->row(Builder::id("M0")));
    EXPECT_TRUE(inSight(list, *first->row(Builder::id("M0"))));
    // Out of sight, the row has no widget, so the lookup returns null.
    EXPECT_FALSE(last->row(Builder::id("T11b")));
    const int fullHeight = list.widget()->height();
    EXPECT_GT(fullHeight, longListRepositories * 4 * 30) << "the column is as tall as every row";

    // At the end of the list the last rows are made and the first ones dropped.
    QScrollBar* bar = list.verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(last->row(Builder::id("T11b")));
    EXPECT_TRUE(inSight(list, *last->row(Builder::id("T11b"))));
    EXPECT_EQ(last->row(Builder::id("T11b"))->model().title, QStringLiteral("T11b"));
    EXPECT_FALSE(first->header());
    // Widgets scrolled away are deleted later, so the count only drops after deferred deletes run.
    runDeferredDeletes();
    EXPECT_LT(list.widgetCount(), 20);
    bar->setValue(0);

    // Down walks every header, create-task button and row in order, each scrolled into sight; at the
    // end it stays on the last row.
    host.view.activateWindow();
    // The window must be active for the key clicks below to move focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.view));
    first->header()->setFocus(Qt::TabFocusReason);
    QStringList expected;
    for (int i = 0; i < longListRepositories; ++i)
        expected << label("R", i) << QStringLiteral("+") << QStringLiteral("Main checkout")
                 << label("T", i, "a") << label("T", i, "b");
    // The walk starts with the first header. Expected holds 60 places, so 59 presses fill it, and
    // the 60th press, on the last row, leaves focus where it is, which ends the loop.
    QStringList walked{describeFocus(list)};
    for (int step = 1; step <= expected.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        const QString place = describeFocus(list);
        if (place == walked.last())
            break;
        walked.append(place);
        EXPECT_TRUE(inSight(list, *QApplication::focusWidget())) << place.toStdString();
    }
    EXPECT_EQ(walked, expected);

    // And back: Up from the last row walks up, and stays on the first header.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    // Up from the last row, T11b, lands on T11a.
    EXPECT_EQ(describeFocus(list), label("T", longListRepositories - 1, "a"));
    bar->setValue(0);
    first->header()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    // Up on the first header has nowhere to go, so focus stays on it.
    EXPECT_EQ(QApplication::focusWidget(), first->header());

    // The row holding the keyboard stays a widget when it scrolls out of sight, and Space selects.
    first->row(Builder::id("M0"))->setFocus(Qt::TabFocusReason);
    bar->setValue(bar->maximum());
    // M0 is far above the viewport here but survives because it holds focus.
    ASSERT_TRUE(first->row(Builder::id("M0")));
    EXPECT_TRUE(first->row(Builder::id("M0"))->hasFocus());
    QTest::keyClick(first->row(Builder::id("M0")), Qt::Key_Space);
    EXPECT_EQ(state.selectedWorkspaceId(), Builder::id("M0"));
}

TEST_F(RepositoryListTest, ANewRepositoryIsScrolledIntoViewAndASelectedTaskOpensItsCollapsedSection) {
    AppStateHarness harness;
    restoreLongList(harness);
    AppState& state = harness.state();
    SidebarHost host(state, QSize(270, 500));
    RepositoryList& list = *host.view.list();
    ASSERT_EQ(list.verticalScrollBar()->value(), 0);

    // Registered at the end of the long list: its section comes into sight.
    const TempGitRepository zeta = harness.makeRepository(QStringLiteral("repos/zeta"));
    harness.registerFolder(zeta.path());
    // Registration completes asynchronously; the new section is index 12, after the twelve
    // restored ones.
    ASSERT_TRUE(waitFor([&] { return host.view.sectionCount() == longListRepositories + 1; }));
    RepositorySection* section = host.section(longListRepositories);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->repository().name, QStringLiteral("zeta"));
    ASSERT_TRUE(waitFor([&] {
        return section->header() && inSight(list, *section->header()) && section->rowCount() == 1 &&
               section->row(section->repository().mainWorkspaceId) &&
               inSight(list, *section->row(section->repository().mainWorkspaceId));
    }));

    // Collapsed while its row is selected, it stays collapsed.
    ASSERT_EQ(state.selectedWorkspaceId(), section->repository().mainWorkspaceId);
    state.setRepositoryCollapsed(state.repositories().last(), true);
    ASSERT_TRUE(waitFor([&] { return section->rowCount() == 0; }));
    // The short wait gives any reaction to the collapse time to reopen the section, so the check
    // below is meaningful.
    QTest::qWait(100);
    EXPECT_TRUE(state.repositories().last().isCollapsed);
    list.verticalScrollBar()->setValue(0);

    // A task created there is selected: its section opens, in the stored record too, and its row is
    // scrolled into sight.
    const int savesBefore = harness.stateStore->saves;
    state.createTask(section->id(), QStringLiteral("Fix login"), QStringLiteral("main"),
                     QStringLiteral("kestrum"));
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }, 30000));
    // Twelve repositories with two tasks each, plus the new one, make 25 tasks.
    ASSERT_EQ(state.tasks().size(), longListRepositories * 2 + 1)
        << state.taskOperationError().value_or(QString()).toStdString();
    const TaskRecord task = state.tasks().last();
    ASSERT_TRUE(waitFor([&] {
        const WorkspaceRow* row = section->row(task.id);
        return row && row->model().isSelected && inSight(list, *row);
    }));
    EXPECT_FALSE(state.repositories().last().isCollapsed);
    EXPECT_GT(harness.stateStore->saves, savesBefore);
    // Loading the stored document confirms the expanded state reached disk, not just memory.
    ASSERT_TRUE(harness.stateStore->load());
    EXPECT_FALSE(harness.stateStore->load()->repositories.last().isCollapsed) << "saved open";
    EXPECT_EQ(section->collapseButton()->toolTip(), plainToolTip(QStringLiteral("Collapse repository")));
}

TEST_F(RepositoryListTest, ASelectedRowIsScrolledToOnlyWhenOutOfSightAndAFirstRowBringsItsHeader) {
    AppStateHarness harness;
    restoreLongList(harness);
    AppState& state = harness.state();
    SidebarHost host(state, QSize(270, 500));
    RepositoryList& list = *host.view.list();
    QScrollBar* bar = list.verticalScrollBar();
    RepositorySection* fifth = host.section(5);
    ASSERT_TRUE(fifth);

    // A click on a first row in sight whose header is just above the view moves nothing.
    list.revealSection(*fifth);
    ASSERT_TRUE(fifth->header());
    // The scroll offset is set 2 px past the header's bottom, so the header sits just above the
    // viewport while the main row below it stays in sight.
    bar->setValue(fifth->header()->geometry().bottom() + 2);
    WorkspaceRow* main5 = fifth->row(Builder::id("M5"));
    ASSERT_TRUE(main5 && inSight(list, *main5));
    ASSERT_FALSE(fifth->header() && inSight(list, *fifth->header()));
    const int before = bar->value();
    QTest::mouseClick(main5, Qt::LeftButton, {}, main5->rect().center());
    ASSERT_TRUE(waitFor([&] { return state.selectedWorkspaceId() == Builder::id("M5"); }));
    // The wait gives any deferred scroll time to happen before the offset is compared.
    QTest::qWait(100);
    EXPECT_EQ(bar->value(), before) << "the row under the pointer stays put";

    // Selected from elsewhere while out of sight, a row is scrolled into sight; a first row brings
    // its header along.
    const struct {
        const char* workspace;
        const char* row;
        int section;
    } cases[] = {{"W11b", "T11b", 11}, {"M2", "M2", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        state.selectWorkspace(Builder::id(c.workspace));
        RepositorySection* section = host.section(c.section);
        ASSERT_TRUE(waitFor([&] {
            const WorkspaceRow* row = section->row(Builder::id(c.row));
            return row && row->model().isSelected && inSight(list, *row);
        }));
        // Only main checkouts are labelled with M, and they are each section's first row.
        if (QByteArray(c.row).startsWith('M')) {
            ASSERT_TRUE(section->header());
            EXPECT_TRUE(inSight(list, *section->header()));
        }
    }
}

// The keyboard's way to the selection (the pane keys, Tab into the list) ends on its row, or, while its
// section is collapsed, on that section's header, scrolled into sight: never on another control.
TEST_F(RepositoryListTest, TheSelectionsStopIsItsRowOrItsCollapsedSectionsHeader) {
    AppStateHarness harness;
    restoreLongList(harness);
    AppState& state = harness.state();
    SidebarHost host(state, QSize(270, 500));
    RepositoryList& list = *host.view.list();
    const struct {
        const char* workspace;
        int section;
        bool collapsed;
    } cases[] = {{"W9a", 9, false}, {"W9a", 9, true}, {"M7", 7, true}, {"M1", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.workspace) + (c.collapsed ? " collapsed" : " open"));
        state.selectWorkspace(Builder::id(c.workspace));
        RepositorySection* section = host.section(c.section);
        // A selection made in the window opens its section.
        ASSERT_TRUE(waitFor([&] { return section->rowCount() > 0; }));
        state.setRepositoryCollapsed(state.repositories().at(c.section), c.collapsed);
        ASSERT_TRUE(waitFor([&] { return (section->rowCount() == 0) == c.collapsed; }));
        // Scrolled away from it.
        list.verticalScrollBar()->setValue(c.section < 5 ? list.verticalScrollBar()->maximum() : 0);
        // The stop is checked right after selectedStop returns, with no wait, so that call itself
        // brings the stop into sight.
        QWidget* stop = host.view.selectedStop();
        ASSERT_TRUE(stop);
        EXPECT_TRUE(inSight(list, *stop));
        if (c.collapsed) {
            EXPECT_EQ(stop, section->header());
        } else {
            const auto* row = qobject_cast<const WorkspaceRow*>(stop);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->model().workspaceId, Builder::id(c.workspace));
        }
    }
}

TEST_F(RepositoryListTest, TheRestoreAtLaunchNeitherScrollsNorOpensTheSelectedSection) {
    AppStateHarness harness;
    // The first repository is collapsed and nothing is restored yet, so the host and counter exist
    // before the restore.
    restoreLongList(harness, true, false);
    AppState& state = harness.state();
    // The window is there before the state is restored.
    SidebarHost host(state, QSize(270, 500));
    PassCounter counter(host.refresh);
    state.restoreState();
    ASSERT_TRUE(waitFor([&] { return host.view.sectionCount() == longListRepositories; }));
    // Waiting until passes stop makes sure any scroll or expansion the restore might trigger has
    // already happened.
    ASSERT_TRUE(counter.waitUntilQuiet());
    EXPECT_EQ(state.selectedWorkspaceId(), Builder::id("M0")) << "in the collapsed first repository";
    EXPECT_TRUE(state.repositories().first().isCollapsed);
    EXPECT_EQ(host.section(0)->rowCount(), 0);
    EXPECT_EQ(host.view.list()->verticalScrollBar()->value(), 0);
}

TEST_F(RepositoryListTest, APassUpdatesTheRowsThatChangedAndAMissingFolderShowsWithinSeconds) {
    AppStateHarness harness;
    const TempGitRepository alpha = harness.makeRepository(QStringLiteral("repos/alpha"));
    const TempGitRepository beta = harness.makeRepository(QStringLiteral("repos/beta"));
    test::writeStoreFile(harness.stateFilePath(),
                         AppStateStore::encode(Builder()
                                                   .repository("R1", "A")
                                                   .mainCheckout("A", "R1", alpha.path())
                                                   .session("s1", "A")
                                                   .repository("R2", "B")
                                                   .mainCheckout("B", "R2", beta.path())
                                                   .session("s2", "B")
                                                   .document));
    AppState& state = harness.state();
    state.restoreState();
    SidebarHost host(state);
    PassCounter counter(host.refresh);
    WorkspaceRow* a = host.section(0)->row(Builder::id("A"));
    WorkspaceRow* b = host.section(1)->row(Builder::id("B"));
    ASSERT_TRUE(a && b);
    // A "main" subtitle on both rows means each repository's first git reading has arrived.
    ASSERT_TRUE(waitFor([&] { return a->model().subtitle == u"main" && b->model().subtitle == u"main"; }));
    ASSERT_TRUE(counter.waitUntilQuiet());
    WorkspaceRuntime* workspaceB = state.workspace(Builder::id("B"));
    SessionRuntime* sessionA = state.session(Builder::id("s1"));
    ASSERT_TRUE(workspaceB && sessionA);

    struct Shown {
        QString subtitle;
        qsizetype count;
        std::optional<SessionState> dot;
        bool selected;
        bool operator==(const Shown&) const = default;
    };
    const auto shown = [](const WorkspaceRow& row) {
        const WorkspaceRowModel& model = row.model();
        return Shown{model.subtitle, model.sessionCount, model.aggregateState, model.isSelected};
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        Shown a;
        Shown b;
    };
    // The steps build on one another: each changes one thing, and each expects the full state of
    // both rows so far. A starts selected with its session stopped, and B's restored session stays
    // stopped until step four.
    const QList<Step> steps{
        {"a session's state",
         [&] { sessionA->setState(SessionState::waitingForUser); },
         {"main", 1, SessionState::waitingForUser, true},
         {"main", 1, SessionState::stopped, false}},
        {"a git reading",
         [&] {
             GitSnapshot reading = workspaceB->git();
             reading.branch = QStringLiteral("feature");
             workspaceB->setGit(reading);
         },
         {"main", 1, SessionState::waitingForUser, true},
         {"feature", 1, SessionState::stopped, false}},
        {"the selection",
         [&] { state.selectWorkspace(Builder::id("B")); },
         {"main", 1, SessionState::waitingForUser, false},
         {"feature", 1, SessionState::stopped, true}},
        {"a session added",
         [&] {
             // A session added through the test access does not schedule a pass by itself, so one
             // is scheduled by hand. B then shows two sessions, and its aggregate, one running and
             // one stopped, reads running.
             AppStateCoreTestAccess::addSession(state, Builder::id("B"), QDateTime::currentDateTimeUtc(),
                                                SessionKind::codexCLI, SessionState::running);
             host.refresh.schedule();
         },
         {"main", 1, SessionState::waitingForUser, false},
         {"feature", 2, SessionState::running, true}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_TRUE(waitFor([&] { return shown(*a) == step.a && shown(*b) == step.b; }))
            << step.name << ": " << shown(*a).subtitle.toStdString() << " / "
            << shown(*b).subtitle.toStdString();
    }
    // The accessible description ends with the status of A's aggregate state.
    EXPECT_TRUE(a->accessibleDescription().endsWith(statusLabel(SessionState::waitingForUser)))
        << a->accessibleDescription().toStdString();

    // Nothing watches the folder and no pass reads it: the rows in sight are read again within a few
    // seconds.
    ASSERT_TRUE(QDir(beta.path()).removeRecursively());
    // Only the periodic folder check can notice the deletion, so the test allows four of its
    // intervals.
    EXPECT_TRUE(waitFor([&] { return b->model().isMissing; }, 4 * SidebarView::folderCheckInterval));
    EXPECT_EQ(b->model().subtitle, QStringLiteral("Missing path"));
    // A missing folder shows its aggregate state as error, and only the row whose folder was
    // deleted is marked.
    EXPECT_EQ(b->model().aggregateState, SessionState::error);
    EXPECT_FALSE(a->model().isMissing);
}
