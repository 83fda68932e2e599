/*
 * Checks that registering a fresh repository folder through the harness adds one repository named
 * after the folder, selects a workspace and writes the state file.
 */
#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrum;

TEST(AppStateSmoke, RegistersARepositoryAndSavesIt)
{
    AppStateHarness harness;
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.registerFolder(repository.path());
    AppState& state = harness.state();
    ASSERT_EQ(state.repositories().size(), 1);
    EXPECT_EQ(state.repositories().first().name, u"alpha");
    ASSERT_TRUE(state.selectedWorkspace());
    EXPECT_TRUE(QFile::exists(harness.stateFilePath()));
    // The branch is filled in after the call returns, so the test polls until it is non-empty
    // before comparing it.
    EXPECT_TRUE(waitFor([&] { return !state.selectedWorkspace()->git().branch.isEmpty(); }));
    EXPECT_EQ(state.selectedWorkspace()->git().branch, u"main");
}
