/*
 * Checks that session title changes show in the record at once but reach the store only after a
 * set delay. A burst of titles ends in one save, and a title still waiting when the state is torn
 * down gets saved then.
 */
#include "support/SessionTestRig.h"

#include <gtest/gtest.h>

using namespace kestrum;

namespace {

// Harness options that change only the title save delay from their defaults.
AppStateHarnessOptions coalescing(std::chrono::milliseconds delay) {
    AppStateHarnessOptions options;
    options.titleSaveDelay = delay;
    return options;
}

} // namespace

// A program that animates its title would otherwise write state.json at every frame.
TEST(AppStateTitleSave, TitleChangesAreSavedTogetherOnceTheDelayIsOver) {
    SessionTestRig rig(true, coalescing(std::chrono::milliseconds(400)));
    rig.agents.writeTool(u"claude"_qs,
                         "for frame in 1 2 3 4 5; do printf '\\033]0;Working %s\\007' $frame; done\n"
                         "exec sleep 30");
    SessionRuntime* session = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(session);
    const int saves = rig.harness.stateStore->saves;
    ASSERT_TRUE(waitFor([&] { return session->record().title == u"Working 5"; }));
    // The last title is already on the record, yet the save count has not moved, so none of the
    // five titles was written on arrival.
    EXPECT_EQ(rig.harness.stateStore->saves, saves) << "the titles shown at once, not saved yet";
    ASSERT_TRUE(waitFor([&] { return rig.harness.stateStore->saves > saves; }));
    // Waiting another 600 ms, longer than the 400 ms delay, shows that no second save follows the
    // first one.
    QTest::qWait(600);
    EXPECT_EQ(rig.harness.stateStore->saves, saves + 1);
    EXPECT_EQ(rig.harness.stateStore->load()->sessions.last().title, u"Working 5");
}

TEST(AppStateTitleSave, APendingTitleIsSavedWhenTheStateGoes) {
    // With a delay of an hour the timer cannot fire during the test, so only the teardown of the
    // state can save the title.
    SessionTestRig rig(true, coalescing(std::chrono::hours(1)));
    rig.agents.writeTool(u"claude"_qs, "printf '\\033]0;Last words\\007'\nexec sleep 30");
    SessionRuntime* session = rig.createSession(SessionKind::claudeCode);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return session->record().title == u"Last words"; }));
    // The stored title still differs, so the later match comes from the save made at teardown.
    EXPECT_NE(rig.harness.stateStore->load()->sessions.last().title, u"Last words");
    // Relaunching rebuilds the state from the store, so the old title only survives if it was
    // written when the previous state went away.
    rig.relaunch(false);
    ASSERT_EQ(rig.state().sessions().size(), 1);
    EXPECT_EQ(rig.state().sessions().first()->record().title, u"Last words");
}
