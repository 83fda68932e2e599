#include "platform/FileUrl.h"
#include "state/AppState.h"
#include "support/AppStateTestSupport.h"
#include "support/SessionTestRig.h"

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
