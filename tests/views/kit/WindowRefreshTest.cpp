/*
 * Checks two view helpers. WindowRefresh turns AppState change signals into a later pass signal. A
 * burst of changes collapses into one pass, a change made during a pass earns exactly one more,
 * and a workspace's own git reading triggers passes. pathExists and sessions give one answer per
 * pass, and no pass runs once the state is gone. KeyedChildren keeps a layout's children matched
 * to a list of keys, reusing, reordering and creating them, while removed children are hidden and
 * their deletion is deferred.
 */
#include "views/kit/WindowRefresh.h"
#include "views/kit/KeyedChildren.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

using namespace kestrum;

namespace {

// Lets queued work and timers run for a while.
void settle(int ms = 100) {
    QTest::qWait(ms);
}

} // namespace

// Traced: 1000 changes in one turn give 0 passes at once and 1 after settling. One more change
// gives pass 2, whose handler emits 5 changes that together give pass 3. The count then stays at
// 3.
TEST(WindowRefresh, BurstsCoalesceIntoOnePassAndAChangeDuringAPassGivesExactlyOneMore) {
    AppStateHarness harness;
    AppState& state = harness.state();
    WindowRefresh refresh(state);
    int passes = 0;
    bool changeDuringPass = false;
    QObject::connect(&refresh, &WindowRefresh::pass, [&] {
        ++passes;
        // The pass signal is delivered while the refresh reports the pass as running.
        EXPECT_TRUE(refresh.isPassRunning());
        if (changeDuringPass) {
            // Cleared before emitting, so pass 3 emits nothing and the chain of passes stops
            // there.
            changeDuringPass = false;
            for (int i = 0; i < 5; ++i)
                Q_EMIT state.changed();
        }
    });

    for (int i = 0; i < 1000; ++i)
        Q_EMIT state.changed();
    // The pass is deferred to a later turn of the event loop, so nothing has run yet at this
    // point.
    EXPECT_EQ(passes, 0) << "nothing runs inside the turn that changed";
    settle();
    EXPECT_EQ(passes, 1);

    changeDuringPass = true;
    Q_EMIT state.changed();
    settle();
    EXPECT_EQ(passes, 3);
    settle();
    EXPECT_EQ(passes, 3) << "quiet without changes";
}

// The refresh exists before the folder is registered, so the registration's state change is what
// starts the first pass.
TEST(WindowRefresh, AWorkspaceWithoutSessionsIsWatchedByItself) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    WindowRefresh refresh(state);
    harness.registerFolder(repository.path());
    WorkspaceRuntime* workspace = state.selectedWorkspace();
    ASSERT_TRUE(workspace);
    int passes = 0;
    QObject::connect(&refresh, &WindowRefresh::pass, [&] { ++passes; });
    // Registration changed the state: the pass that follows starts watching the new workspace.
    ASSERT_TRUE(waitFor([&] { return passes > 0 && !workspace->git().branch.isEmpty(); }));
    // Lets any passes still queued by the registration run before the counter is reset, so the
    // next count measures only the git change.
    settle();
    passes = 0;

    // Only the git reading of a workspace with no sessions changes, and exactly one pass follows.
    GitSnapshot reading = workspace->git();
    reading.branch = QStringLiteral("feature");
    workspace->setGit(reading);
    EXPECT_TRUE(waitFor([&] { return passes == 1; }));
}

TEST(WindowRefresh, APassAsksTheFileSystemOncePerWorkspaceAndGroupsSessionsOnce) {
    AppStateHarness harness;
    AppState& state = harness.state();
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.registerFolder(repository.path());
    WorkspaceRuntime* workspace = state.selectedWorkspace();
    ASSERT_TRUE(workspace);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Added later-first, so the expected order {earlier, later} differs from insertion order.
    SessionRuntime* later = AppStateCoreTestAccess::addSession(state, workspace->id(), now.addSecs(60));
    SessionRuntime* earlier = AppStateCoreTestAccess::addSession(state, workspace->id(), now);

    WindowRefresh refresh(state);
    std::optional<bool> before;
    std::optional<bool> after;
    QList<SessionRuntime*> sessions;
    QObject::connect(&refresh, &WindowRefresh::pass, [&] {
        before = refresh.pathExists(*workspace);
        // The folder is deleted between the two asks, yet the second ask still returns true, since
        // the answer is kept for the rest of the pass.
        QDir(repository.path()).removeRecursively();
        after = refresh.pathExists(*workspace);
        sessions = refresh.sessions(*workspace);
    });
    refresh.schedule();
    ASSERT_TRUE(waitFor([&] { return after.has_value(); }));
    EXPECT_TRUE(*before);
    EXPECT_TRUE(*after) << "one answer per pass";
    EXPECT_EQ(sessions, (QList<SessionRuntime*>{earlier, later}));
    // Once the pass has ended, the deleted folder reads as missing.
    EXPECT_FALSE(refresh.pathExists(*workspace)) << "outside a pass the file system answers";

    // Reset so the wait below sees the second pass, which overwrites before with a fresh check
    // that is now false.
    after.reset();
    refresh.schedule();
    ASSERT_TRUE(waitFor([&] { return after.has_value(); }));
    EXPECT_FALSE(*before) << "the next pass asks again";
}

// A pass is scheduled and then the harness relaunches, destroying the state. Neither that pending
// pass nor a later schedule call may emit.
TEST(WindowRefresh, NoPassRunsOnceTheStateIsGone) {
    AppStateHarness harness;
    WindowRefresh refresh(harness.state());
    int passes = 0;
    QObject::connect(&refresh, &WindowRefresh::pass, [&] { ++passes; });
    refresh.schedule();
    harness.relaunch();
    settle();
    refresh.schedule();
    settle();
    EXPECT_EQ(passes, 0);
}

// The header holds the first layout slot and the keyed children follow it. sync returns the
// children in key order and calls create only for keys it has not seen.
TEST(KeyedChildren, ChildrenFollowTheirKeysThroughCreationReorderAndRemoval) {
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    auto* header = new QLabel(QStringLiteral("header"));
    layout->addWidget(header);
    container.show();
    KeyedChildren<QString, QLabel> children(*layout, 1);
    int created = 0;
    const auto create = [&](const QString& key) {
        ++created;
        auto* label = new QLabel(key, &container);
        // Lets the last sync show that a child its creator hid is not forced visible.
        if (key == u"hidden")
            label->hide();
        return label;
    };
    const auto layoutOrder = [&] {
        QStringList order;
        for (int i = 0; i < layout->count(); ++i)
            order.append(static_cast<QLabel*>(layout->itemAt(i)->widget())->text());
        return order;
    };

    const QList<QLabel*> first = children.sync({"a", "b", "c"}, create);
    EXPECT_EQ(created, 3);
    EXPECT_EQ(layoutOrder(), (QStringList{"header", "a", "b", "c"}));
    EXPECT_TRUE(first[0]->isVisible()) << "shown within the pass, laid out at once";
    // Forces the layout to apply now, so the children's positions can be compared.
    layout->activate();
    EXPECT_GT(first[2]->y(), first[0]->y());
    QPointer<QLabel> b = first[1];

    // Traced: c and a are kept, and the duplicate c yields a single child, so the result is
    // {first[2], first[0]}. b leaves the layout, is hidden, and is only scheduled for deletion.
    const QList<QLabel*> second = children.sync({"c", "a", "c"}, create);
    EXPECT_EQ(created, 3) << "kept keys keep their child";
    EXPECT_EQ(second, (QList<QLabel*>{first[2], first[0]}));
    EXPECT_EQ(layoutOrder(), (QStringList{"header", "c", "a"}));
    EXPECT_TRUE(b) << "deleted later, not inside the pass";
    EXPECT_TRUE(b->isHidden());
    // Runs the pending deferred deletes now, after which the QPointer to b reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(b);

    // Only d is new, so created goes from 3 to 4, and d lands between c and a.
    children.sync({"c", "d", "a"}, create);
    EXPECT_EQ(created, 4);
    EXPECT_EQ(layoutOrder(), (QStringList{"header", "c", "d", "a"}));
    EXPECT_EQ(children.find("d")->text(), QStringLiteral("d"));
    EXPECT_EQ(children.find("b"), nullptr);
    EXPECT_EQ(children.size(), 3);
    // A sync with the single key hidden returns one child, the one create hid.
    EXPECT_FALSE(children.sync({"hidden"}, create).first()->isVisible())
        << "a child its creator hid stays hidden";
}
