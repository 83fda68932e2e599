#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/stores/AppStateStore.h"
#include "state/AppState.h"
#include "state/GitMonitor.h"
#include "support/AppStateDocumentBuilder.h"
#include "support/AppStateTestSupport.h"
#include "support/SessionTestRig.h"
#include "support/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace kestrum;
using namespace Qt::StringLiterals;

namespace {

// How often each part and the state itself said they changed.
struct Counts {
    qsizetype state, hookServer, observation, sessions, tasks;
};

class Spies {
public:
    explicit Spies(AppState& state)
        : m_state(&state, &AppState::changed)
        , m_hookServer(&state.hookServerLifecycle(), &HookServerLifecycle::changed)
        , m_observation(&state.workspaceObservation(), &WorkspaceObservation::changed)
        , m_sessions(&state.sessionLifecycle(), &SessionLifecycle::changed)
        , m_tasks(&state.taskOperations(), &TaskOperations::changed) {}

    // The counts since the last call.
    Counts take() {
        const Counts counts{m_state.count(), m_hookServer.count(), m_observation.count(), m_sessions.count(),
                            m_tasks.count()};
        for (QSignalSpy* spy : {&m_state, &m_hookServer, &m_observation, &m_sessions, &m_tasks})
            spy->clear();
        return counts;
    }

private:
    QSignalSpy m_state, m_hookServer, m_observation, m_sessions, m_tasks;
};

} // namespace

// A view may listen to the part it shows instead of the whole state: the part that made a change says
// so, the others stay quiet, and the state's own signal still comes for everything it announced before.
// A live session passes on its workspace's and terminal's changes at any time, so once one runs the
// session part is not expected to be quiet.
TEST(AppStateParts, ThePartThatChangedSaysSoAndTheStateStillFollows) {
    SessionTestRig rig(false);
    AppState& state = rig.state();
    QCoreApplication::processEvents();
    Spies spies(state);

    state.startHookServer();
    ASSERT_TRUE(waitFor([&] { return state.hookServerPort().has_value(); }));
    Counts counts = spies.take();
    EXPECT_GE(counts.hookServer, 1);
    EXPECT_GE(counts.state, counts.hookServer);
    EXPECT_EQ(counts.sessions + counts.tasks + counts.observation, 0);

    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitFor([&] { return session->hasActiveProcess(); }));
    QCoreApplication::processEvents();
    counts = spies.take();
    EXPECT_GE(counts.sessions, 1);
    EXPECT_EQ(counts.hookServer + counts.tasks + counts.observation, 0);

    // Refused while its process runs: a failure of the task part, said by it.
    const TaskRecord none{QUuid::createUuid(), QUuid::createUuid(), u"none"_s, u"task/none"_s, QUuid::createUuid()};
    state.removeTask(none);
    counts = spies.take();
    EXPECT_GE(counts.tasks, 1);
    EXPECT_GE(counts.state, counts.tasks);
    EXPECT_EQ(counts.hookServer + counts.observation, 0);

    // An observed repository hidden: the workspace announces the row, the observation part the cause.
    ObservedRepositoryRuntime* observed =
        rig.workspace().addObservedRepository(fileUrl(rig.repositoryPath() + u"-other"_s, true),
                                              QDateTime::currentDateTimeUtc());
    state.hideObservedRepository(*observed);
    counts = spies.take();
    EXPECT_EQ(counts.observation, 1);
    EXPECT_EQ(counts.hookServer + counts.tasks, 0);

    state.closeSession(*session, true);
    counts = spies.take();
    EXPECT_GE(counts.sessions, 1);
    EXPECT_GE(counts.state, 1);
}

// A workspace's git reading changes each of its sessions: with hundreds of them, the session part
// still says so once (each telling is a queued call, thousands of which would flood the event queue).
TEST(AppStateParts, ManySessionsChangedInOneTurnAreToldOnce) {
    using Builder = AppStateDocumentBuilder;
    AppStateHarness harness;
    const TempGitRepository repository = harness.makeRepository(u"repos/x"_s);
    Builder document = Builder().repository(u"X"_s, u"X0"_s).mainCheckout(u"X0"_s, u"X"_s, repository.path());
    for (int index = 0; index < 300; ++index)
        document.session(u"s%1"_s.arg(index), u"X0"_s);
    test::writeStoreFile(harness.stateFilePath(), AppStateStore::encode(document.document));
    AppState& state = harness.state();
    state.restoreState();
    ASSERT_EQ(state.sessions().size(), 300);
    WorkspaceRuntime& workspace = *state.workspaces().first();
    ASSERT_TRUE(waitFor([&] { return workspace.git().lastUpdated && workspace.pullRequest().lastUpdated; }));
    utilityPool().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    Spies spies(state);
    workspace.setGit(GitMonitor::readSnapshot(repository.path()));
    QCoreApplication::processEvents();
    Counts counts = spies.take();
    EXPECT_EQ(counts.sessions, 1);
    EXPECT_GE(counts.state, 1);
    EXPECT_LE(counts.state, 3);

    // A change made while the telling runs is told once more.
    bool changedAgain = false;
    const QMetaObject::Connection again =
        QObject::connect(&state.sessionLifecycle(), &SessionLifecycle::changed, [&] {
            if (!std::exchange(changedAgain, true))
                state.sessions().first()->setTerminalTitle(u"again"_s, QDateTime::currentDateTimeUtc());
        });
    state.sessions().last()->setTerminalTitle(u"first"_s, QDateTime::currentDateTimeUtc());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QObject::disconnect(again);
    EXPECT_EQ(spies.take().sessions, 2);
}

// Sessions dropped with their task or repository are a change of the session part, announced by it
// (whoever drove the removal) once they are gone; a removal that drops no session leaves it quiet.
TEST(AppStateParts, SessionsRemovedWithTheirTaskOrRepositoryAreAnnouncedByTheSessionPart) {
    using Builder = AppStateDocumentBuilder;
    enum class Removal { task, repository };
    const struct {
        const char* name;
        Removal removal;
        QString task;
        QStringList sessionsLeft;
    } rows[] = {
        {"task with sessions", Removal::task, u"XT"_s, {u"x0"_s, u"y1"_s}},
        {"task without sessions", Removal::task, u"XU"_s, {u"x1"_s, u"x2"_s, u"x0"_s, u"y1"_s}},
        {"repository with sessions", Removal::repository, QString(), {u"y1"_s}},
    };
    const QStringList labels{u"x1"_s, u"x2"_s, u"x0"_s, u"y1"_s};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AppStateHarness harness;
        const QString x = harness.sandbox().path(u"x"_s);
        const QString y = harness.sandbox().path(u"y"_s);
        // Task folders that are gone: nothing blocks their removal and no git worktree has to go.
        const Builder document = Builder()
                                     .repository(u"X"_s, u"X0"_s, {u"XT"_s, u"XU"_s})
                                     .mainCheckout(u"X0"_s, u"X"_s, x)
                                     .task(u"XT"_s, u"X"_s, u"X1"_s, x + u"-t"_s)
                                     .task(u"XU"_s, u"X"_s, u"X2"_s, x + u"-u"_s, u"task/other"_s)
                                     .repository(u"Y"_s, u"Y0"_s)
                                     .mainCheckout(u"Y0"_s, u"Y"_s, y)
                                     .session(u"x1"_s, u"X1"_s)
                                     .session(u"x2"_s, u"X1"_s, SessionKind::codexCLI)
                                     .session(u"x0"_s, u"X0"_s)
                                     .session(u"y1"_s, u"Y0"_s);
        test::writeStoreFile(harness.stateFilePath(), AppStateStore::encode(document.document));
        AppState& state = harness.state();
        state.restoreState();
        // The first readings done, so that nothing else makes the session part speak meanwhile.
        ASSERT_TRUE(waitFor([&] {
            return std::all_of(state.workspaces().cbegin(), state.workspaces().cend(), [](const auto& w) {
                return w->git().lastUpdated.has_value() && w->pullRequest().lastUpdated.has_value();
            });
        }));
        utilityPool().waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        // What an observer of the session part finds in the records each time it is told.
        QList<QStringList> heard;
        const QMetaObject::Connection listening =
            QObject::connect(&state.sessionLifecycle(), &SessionLifecycle::changed, [&] {
                heard.append(labelsOf(state.sessions(), labels, [](const auto& s) { return s->id(); }));
            });
        if (row.removal == Removal::task) {
            const auto task = std::find_if(state.tasks().cbegin(), state.tasks().cend(),
                                           [&](const TaskRecord& t) { return t.id == Builder::id(row.task); });
            ASSERT_NE(task, state.tasks().cend());
            state.removeTask(*task);
        } else {
            state.removeRepository(state.repositories().first(), false, false);
        }
        ASSERT_TRUE(waitFor([&] { return !state.isPerformingTaskOperation(); }));
        QObject::disconnect(listening);
        EXPECT_FALSE(state.taskOperationError());
        EXPECT_EQ(labelsOf(state.sessions(), labels, [](const auto& s) { return s->id(); }), row.sessionsLeft);
        if (row.sessionsLeft.size() == labels.size())
            EXPECT_EQ(heard, QList<QStringList>());
        else
            EXPECT_EQ(heard, QList<QStringList>{row.sessionsLeft});
    }
}
