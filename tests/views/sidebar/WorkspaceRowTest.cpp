/*
 * Checks WorkspaceRow, the sidebar row for one workspace: its session count and aggregate dot, its
 * subtitle for detached heads, plain folders and missing paths, selection by click, and its
 * context menu. RowColumn stands in for a repository section: it owns a WindowRefreshCoordinator
 * and, on each pass signal, keeps one row per workspace through KeyedChildren and gives each row a
 * fresh WorkspaceRowModel. Tests act on AppState and then poll the row's model with waitFor;
 * shown() compares the model as one value, and dotColour() and render() check the pixels.
 */
#include "views/sidebar/WorkspaceRow.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/KeyedChildren.h"
#include "views/kit/SessionStatus.h"
#include "views/window/WindowRefreshCoordinator.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateDocumentBuilder.h"
#include "support/SessionTestRig.h"
#include "support/StoreTestSupport.h"
#include "support/ViewTestSupport.h"

#include "services/stores/AppStateStore.h"
#include "terminal/KestrumTerminalView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QVBoxLayout>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// Rows of every workspace in a column, brought up to date in each refresh pass the way a
// repository section keeps its rows.
class RowColumn {
public:
    // m_rows is built from *m_layout, so m_layout must stay declared before m_rows for the layout
    // to exist when m_rows is constructed.
    explicit RowColumn(AppState& state)
        : m_state(state), m_refresh(state), m_layout(new QVBoxLayout(&m_column)) {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        m_layout->addStretch(1);
        // Each refresh pass rebuilds the rows; the first sync() below makes the rows exist before
        // any pass runs.
        QObject::connect(&m_refresh, &WindowRefresh::pass, [this] { sync(); });
        m_column.resize(260, 400);
        m_column.show();
        sync();
    }

    WorkspaceRow* row(const QUuid& workspaceId) const { return m_rows.find(workspaceId); }
    WindowRefresh& refresh() { return m_refresh; }
    // Waits until no pass has run for a while (the monitors' readings are in).
    bool waitUntilQuiet() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int before = m_passes;
            QTest::qWait(250);
            if (m_passes == before)
                return true;
        }
        return false;
    }
    // Read each time a row's remove action fires, not when the row is made, so a test can set it
    // after the rows exist.
    std::function<void()> removeAction;

private:
    // Counts the pass for waitUntilQuiet, lists workspace ids in state order, lets KeyedChildren
    // create rows for new ids, then pairs rows[i] with workspaces()[i], relying on the rows coming
    // back in key order.
    void sync() {
        ++m_passes;
        QList<QUuid> keys;
        for (const auto& workspace : m_state.workspaces())
            keys.append(workspace->id());
        const QList<WorkspaceRow*> rows = m_rows.sync(keys, [this](const QUuid&) {
            auto* row = new WorkspaceRow(m_state, &m_column);
            row->setRemoveAction([this] {
                if (removeAction)
                    removeAction();
            });
            return row;
        });
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const WorkspaceRuntime& workspace = *m_state.workspaces()[i];
            rows[i]->setModel(WorkspaceRowModel::make(m_refresh, workspace, m_state.task(workspace)));
        }
        // Lays the rows out right away, so sizes, clicks and renders see real geometry.
        m_layout->activate();
    }

    AppState& m_state;
    WindowRefreshCoordinator m_refresh;
    QWidget m_column;
    QVBoxLayout* m_layout;
    KeyedChildren<QUuid, WorkspaceRow> m_rows{*m_layout};
    int m_passes = 0;
};

// The colour drawn at the centre of the row's dot.
QColor dotColour(WorkspaceRow& row) {
    const QImage image = render(row);
    return image.pixelColor(row.width() - 10 - 4, row.height() / 2);
}

// A hook event for one session, with a fresh id and the current UTC time, ready to pass to
// AppState::record.
HookEvent hookEvent(const QString& name, const SessionRuntime& session) {
    HookEvent event;
    event.id = QUuid::createUuid();
    event.name = name;
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.appSessionId = session.id();
    return event;
}

// Whatever the workspace row shows, in words.
struct Shown {
    QString subtitle;
    bool isMissing;
    qsizetype count;
    // Empty when the row draws no dot.
    std::optional<SessionState> dot;
    bool operator==(const Shown&) const = default;
};

Shown shown(const WorkspaceRow& row) {
    const WorkspaceRowModel& model = row.model();
    return {model.subtitle, model.isMissing, model.sessionCount, model.aggregateState};
}

std::ostream& operator<<(std::ostream& os, const Shown& value) {
    return os << '"' << value.subtitle.toStdString() << '"' << (value.isMissing ? " missing" : "")
              << ", count " << value.count << ", dot "
              << (value.dot ? statusLabel(*value.dot).toStdString() : "none");
}

using Builder = AppStateDocumentBuilder;

} // namespace

class WorkspaceRowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(WorkspaceRowTest, AggregateDotSumsUpTheLiveSessions) {
    SessionTestRig rig;
    AppState& state = rig.state();
    WorkspaceRuntime& workspace = rig.workspace();
    RowColumn column(state);
    WorkspaceRow* row = column.row(workspace.id());
    ASSERT_TRUE(row);
    // The subtitle becomes "main" only after the branch has been read.
    ASSERT_TRUE(waitFor([&] { return row->model().subtitle == u"main"; })) << "the branch once git was read";
    EXPECT_EQ(shown(*row), (Shown{"main", false, 0, std::nullopt})) << "no count and no dot";
    EXPECT_EQ(row->accessibleDescription(), u"main") << "the branch alone";

    // Each step adds sessions to those before; the dot follows the most pressing state.
    struct Step {
        const char* name;
        std::function<void()> act;
        qsizetype count;
        SessionState dot;
    };
    SessionRuntime* first = nullptr;
    SessionRuntime* second = nullptr;
    SessionRuntime* failing = nullptr;
    const QList<Step> steps{
        {"only a starting session counts as running",
         [&] {
             // Added directly in the starting state, which the dot shows as running.
             AppStateCoreTestAccess::addSession(state, workspace.id(), QDateTime::currentDateTimeUtc(),
                                                SessionKind::claudeCode, SessionState::starting);
             state.selectWorkspace(workspace.id());
         },
         1, SessionState::running},
        {"a session waiting for input wins over one running a command",
         [&] {
             first = rig.createSession(SessionKind::claudeCode);
             second = rig.createSession(SessionKind::claudeCode);
             ASSERT_TRUE(first && second);
             // The second session runs a tool while the first asks for permission, so waiting for
             // the user must win.
             state.record(hookEvent(QStringLiteral("pre-tool-use"), *second));
             state.record(hookEvent(QStringLiteral("permission-request"), *first));
         },
         3, SessionState::waitingForUser},
        {"a session in error wins over all",
         [&] {
             failing = rig.createSession(SessionKind::terminal);
             ASSERT_TRUE(failing);
             // The shell exits with status 3, which puts the terminal session into error.
             failing->terminalView()->send("exit 3\n");
             ASSERT_TRUE(waitFor([&] { return failing->record().state == SessionState::error; }));
         },
         4, SessionState::error},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_TRUE(waitFor([&] { return row->model().aggregateState == step.dot; })) << shown(*row);
        EXPECT_EQ(row->model().sessionCount, step.count);
        // For example, at count 3: "main, 3 sessions, " followed by the waiting state's label; a
        // count of 1 drops the "s".
        EXPECT_EQ(row->accessibleDescription(),
                  QStringLiteral("main, %1 session%2, %3")
                      .arg(step.count)
                      .arg(step.count == 1 ? QString() : QStringLiteral("s"), statusLabel(step.dot)));
        EXPECT_TRUE(near(dotColour(*row), statusColor(step.dot))) << describe(dotColour(*row));
    }
    render(*row, QStringLiteral("workspace-row-error"));
}

TEST_F(WorkspaceRowTest, ARestoredHistoricalSessionShowsCountOneAndTheStoppedDot) {
    AppStateHarness harness;
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    // Writes a stored state with one repository, its main checkout at the real repository, and one
    // session; restoring it makes that session historical.
    test::writeStoreFile(harness.stateFilePath(),
                         AppStateStore::encode(Builder()
                                                   .repository("R", "A")
                                                   .mainCheckout("A", "R", repository.path())
                                                   .session("s1", "A")
                                                   .document));
    AppState& state = harness.state();
    state.restoreState();
    ASSERT_EQ(state.sessions().size(), 1);
    ASSERT_TRUE(state.sessions().first()->isHistorical());
    RowColumn column(state);
    WorkspaceRow* row = column.row(Builder::id("A"));
    ASSERT_TRUE(row);

    EXPECT_EQ(row->model().sessionCount, 1);
    EXPECT_EQ(row->model().aggregateState, SessionState::stopped);
    EXPECT_TRUE(row->accessibleDescription().endsWith(u", 1 session, Stopped"))
        << row->accessibleDescription().toStdString();
    // A stopped dot is drawn in mutedSteel.
    EXPECT_TRUE(near(dotColour(*row), KestrumTheme::mutedSteel())) << describe(dotColour(*row));
    EXPECT_EQ(row->model().title, QStringLiteral("Main checkout"));
    EXPECT_EQ(row->accessibleName(), QStringLiteral("Main checkout"));
}

TEST_F(WorkspaceRowTest, SubtitleShowsAMissingFolderAFolderOutsideGitAndADetachedHead) {
    AppStateHarness harness;
    const TempGitRepository detached = harness.makeRepository(QStringLiteral("repos/detached"));
    detached.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    const QString plain = harness.sandbox().path(QStringLiteral("plain-folder"));
    QDir().mkpath(plain);
    const TempGitRepository doomed = harness.makeRepository(QStringLiteral("repos/doomed"));
    // A is a detached checkout, B is a folder outside git, and C has one stored session and is
    // deleted later.
    test::writeStoreFile(harness.stateFilePath(),
                         AppStateStore::encode(Builder()
                                                   .repository("R1", "A")
                                                   .mainCheckout("A", "R1", detached.path())
                                                   .repository("R2", "B")
                                                   .mainCheckout("B", "R2", plain)
                                                   .repository("R3", "C")
                                                   .mainCheckout("C", "R3", doomed.path())
                                                   .session("s1", "C")
                                                   .document));
    AppState& state = harness.state();
    state.restoreState();
    RowColumn column(state);
    WorkspaceRow* a = column.row(Builder::id("A"));
    WorkspaceRow* b = column.row(Builder::id("B"));
    WorkspaceRow* c = column.row(Builder::id("C"));
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(waitFor([&] {
        return a->model().subtitle == u"(detached)" && b->model().aggregateState &&
               c->model().subtitle == u"main";
    })) << shown(*a)
        << " / " << shown(*b) << " / " << shown(*c);

    EXPECT_EQ(shown(*a), (Shown{"(detached)", false, 0, std::nullopt}));
    // A failed read falls back to the folder name, with an error dot even with no sessions.
    EXPECT_EQ(shown(*b), (Shown{"plain-folder", false, 0, SessionState::error}))
        << "a failed read: folder name";
    EXPECT_EQ(shown(*c), (Shown{"main", false, 1, SessionState::stopped}));

    // Nothing watches the folder: a deletion shows with the next change of anything (a late monitor
    // reading on a loaded machine may be that change, so no quiet interval is asserted).
    ASSERT_TRUE(column.waitUntilQuiet()) << "the monitors' first readings are in";
    ASSERT_TRUE(QDir(doomed.path()).removeRecursively());
    // Selecting another workspace is the unrelated change that brings the next pass, where C is
    // found missing.
    state.selectWorkspace(Builder::id("A"));
    ASSERT_TRUE(waitFor([&] { return c->model().isMissing; }));
    // The count stays at 1, while the dot turns to error.
    EXPECT_EQ(shown(*c), (Shown{"Missing path", true, 1, SessionState::error})) << "the count stays";

    const QImage image = render(*c, QStringLiteral("workspace-row-missing"));
    bool coralText = false;
    // Scans the lower half of the row, x from 32 to 119, for a mostly opaque pixel within 3 of
    // errorCoral: the "Missing path" text.
    for (int y = c->height() / 2 + 2; y < c->height() - 8 && !coralText; ++y) {
        for (int x = 32; x < 120 && !coralText; ++x) {
            QColor pixel = image.pixelColor(x, y);
            coralText = pixel.alpha() > 128 &&
                        near(QColor(pixel.red(), pixel.green(), pixel.blue()), KestrumTheme::errorCoral(), 3);
        }
    }
    EXPECT_TRUE(coralText) << "\"Missing path\" in errorCoral";
}

TEST_F(WorkspaceRowTest, ClickAnywhereSelectsAndATaskMenuExplainsWhyItCannotBeRemoved) {
    SessionTestRig rig;
    AppState& state = rig.state();
    const RepositoryRecord repository = state.repositories().first();
    state.createTask(repository.id, QStringLiteral("Fix login"), QStringLiteral("main"),
                     QStringLiteral("kestrum"));
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation() && state.tasks().size() == 1; }))
        << state.taskOperationError().value_or(QString()).toStdString();
    const TaskRecord task = state.tasks().first();
    RowColumn column(state);
    int removals = 0;
    column.removeAction = [&] { ++removals; };
    WorkspaceRow* main = column.row(rig.workspace().id());
    WorkspaceRow* taskRow = column.row(task.workspaceId);
    ASSERT_TRUE(main && taskRow);
    // The task just created is the selected workspace.
    ASSERT_TRUE(waitFor([&] { return taskRow->model().isSelected; })) << "a new task is selected";
    EXPECT_EQ(taskRow->model().title, QStringLiteral("Fix login"));
    EXPECT_FALSE(main->model().isSelected);

    // The empty space right of the text selects too.
    QTest::mouseClick(main, Qt::LeftButton, {}, QPoint(main->width() - 3, main->height() - 2));
    EXPECT_EQ(state.selectedWorkspaceId(), rig.workspace().id());
    ASSERT_TRUE(waitFor([&] { return main->model().isSelected && !taskRow->model().isSelected; }));
    const QImage selected = render(*main, QStringLiteral("workspace-row-selected"));
    // The selected background is signalOrange at 0.12 opacity, within a tolerance of 6.
    EXPECT_TRUE(near(selected.pixelColor(main->width() / 2, 3),
                     KestrumTheme::withOpacity(KestrumTheme::signalOrange(), 0.12), 6))
        << describe(selected.pixelColor(main->width() / 2, 3));

    // Sends the context-menu event directly at (20, 10) and returns the popup it opened, or null
    // when none opened.
    const auto openMenu = [](WorkspaceRow& row) -> QMenu* {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10), row.mapToGlobal(QPoint(20, 10)));
        QApplication::sendEvent(&row, &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    // Adds " (disabled)" to each disabled action, so a single list shows both the text and whether
    // each action can be used.
    const auto texts = [](QMenu& menu) {
        QStringList result;
        for (QAction* action : menu.actions())
            result.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        return result;
    };
    EXPECT_EQ(openMenu(*main), nullptr) << "the main checkout's menu is empty";

    SessionRuntime* session = nullptr;
    // A terminal in the task's workspace keeps a process running, which disables removal and adds
    // the reason as a disabled entry.
    state.createSession(SessionKind::terminal, task.workspaceId);
    ASSERT_FALSE(state.sessions().isEmpty());
    session = state.sessions().last().get();
    ASSERT_TRUE(session->hasActiveProcess());
    QMenu* menu = openMenu(*taskRow);
    ASSERT_TRUE(menu);
    EXPECT_EQ(texts(*menu), (QStringList{"Remove Task (disabled)",
                                         "Stop active sessions before removing this task. (disabled)"}));
    menu->close();

    // Once the shell has exited, the menu offers removal alone, and triggering it calls the
    // column's removeAction exactly once.
    session->terminalView()->send("exit 0\n");
    ASSERT_TRUE(waitFor([&] { return !session->hasActiveProcess(); }));
    menu = openMenu(*taskRow);
    ASSERT_TRUE(menu);
    EXPECT_EQ(texts(*menu), (QStringList{"Remove Task"}));
    menu->actions().first()->trigger();
    EXPECT_EQ(removals, 1);
    menu->close();
}
