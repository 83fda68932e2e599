/*
 * Checks how AppState writes its settings and state documents through counting stores. Each
 * operation saves only when the stored value really changes. A failed save keeps the change in
 * memory and sets an error message for that store until the next successful save, and a restore
 * failure message outlasts later saves. The saved state document holds every record but no session
 * state. The fixture reads disk back through fresh AppSettingsStore and AppStateStore instances on
 * the harness's files, so each check compares memory with an independent load.
 */
#include "platform/FileUrl.h"
#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateTestSupport.h"
#include "support/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace kestrum;
using namespace Qt::StringLiterals;
using Access = AppStateCoreTestAccess;

namespace {

// gtest builds a new fixture for every test, so each test gets its own harness, sandbox and
// counting stores.
class AppStatePersistenceTest : public ::testing::Test {
protected:
    AppState& state() { return harness.state(); }
    // Loads a separate store on the harness's settings.yaml instead of asking AppState, so the
    // check sees only what a save actually wrote.
    AppSettingsDocument settingsOnDisk() {
        return AppSettingsStore(fileUrl(harness.applicationSupport() + u"/settings.yaml"_s)).load().value();
    }
    // Reads the state file the same way, through a new AppStateStore on the harness's state file
    // path.
    AppStateDocument stateOnDisk() { return AppStateStore(fileUrl(harness.stateFilePath())).load().value(); }

    // Owns the AppState under test, its counting settings and state stores, and the sandbox
    // holding their files.
    AppStateHarness harness;
};

} // namespace

TEST_F(AppStatePersistenceTest, SettingsOperationsSaveOnlyRealChanges) {
    // Held by reference so that `saves` is read live after each operation.
    CountingSettingsStore& store = *harness.settingsStore;

    // Fractions are stored normalised.
    state().updateMainSplitPreference({1, 3, 1});
    // {1, 3, 1} sums to 5, so dividing each part by 5 gives {0.2, 0.6, 0.2}, the value expected in
    // memory and on disk.
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(state().appSettings().mainSplit, (MainSplitPreference{0.2, 0.6, 0.2}));
    EXPECT_EQ(settingsOnDisk().mainSplit, (MainSplitPreference{0.2, 0.6, 0.2}));
    // {2, 6, 2} sums to 10 and normalises to the same {0.2, 0.6, 0.2}, and the already normal
    // value equals it, so neither call counts as a change.
    state().updateMainSplitPreference({2, 6, 2});
    state().updateMainSplitPreference({0.2, 0.6, 0.2});
    EXPECT_EQ(store.saves, 1);

    // The prefix is stored cleaned; a text that cleans to the stored one, or a second "no prefix", saves
    // nothing.
    state().updateTaskBranchPrefix(u"!!!"_s);
    // "!!!" cleans to no prefix, which the fresh settings already hold, so the count stays at 1.
    EXPECT_EQ(store.saves, 1);
    state().updateTaskBranchPrefix(u" Alice "_s);
    EXPECT_EQ(store.saves, 2);
    // The cleaned value is read back rather than written out, so the test does not depend on the
    // exact cleaning rules.
    const std::optional<QString> cleaned = state().appSettings().taskBranchPrefix;
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(settingsOnDisk().taskBranchPrefix, cleaned);
    state().updateTaskBranchPrefix(*cleaned);
    // The stored value wrapped in spaces and a newline cleans back to itself, so this call saves
    // nothing either.
    state().updateTaskBranchPrefix(u"  "_s + *cleaned + u"\n"_s);
    EXPECT_EQ(store.saves, 2);
    // "///" also cleans to no prefix, which clears the stored one: a real change, hence the third
    // save.
    state().updateTaskBranchPrefix(u"///"_s);
    EXPECT_EQ(store.saves, 3);
    EXPECT_FALSE(state().appSettings().taskBranchPrefix);
    EXPECT_FALSE(settingsOnDisk().taskBranchPrefix);

    state().dismissCodexHookTrustNotice();
    // The second dismissal finds the flag already set and saves nothing, so the count rises by one
    // only.
    state().dismissCodexHookTrustNotice();
    EXPECT_EQ(store.saves, 4);
    EXPECT_TRUE(settingsOnDisk().codexHookTrustNoticeDismissed);
    // Settings operations never write the state file.
    EXPECT_EQ(harness.stateStore->saves, 0);
}

TEST_F(AppStatePersistenceTest, CollapsingSavesOnlyAChangeOfTheStoredRecord) {
    const RepositoryRecord alpha = Access::addRepository(state(), u"alpha"_s);
    Access::addWorkspace(state(), alpha.mainWorkspaceId, alpha.id, WorkspaceKind::mainCheckout(),
                         fileUrl(harness.sandbox().path(u"alpha"_s), true));
    CountingStateStore& store = *harness.stateStore;

    // A new repository starts expanded, so asking for "not collapsed" is no change and nothing is
    // saved.
    state().setRepositoryCollapsed(alpha, false);
    EXPECT_EQ(store.saves, 0);
    state().setRepositoryCollapsed(alpha, true);
    EXPECT_EQ(store.saves, 1);
    EXPECT_TRUE(state().repositories().first().isCollapsed);
    EXPECT_TRUE(stateOnDisk().repositories.first().isCollapsed);

    // The stored record decides, not the stale copy passed in.
    state().setRepositoryCollapsed(alpha, true);
    // `alpha` still says "not collapsed", yet nothing is saved because the stored record is
    // already collapsed.
    EXPECT_EQ(store.saves, 1);
    RepositoryRecord stale = alpha;
    stale.isCollapsed = true;
    // The stale copy claims "collapsed", but the stored record decides, so expanding it is a
    // change and saves.
    state().setRepositoryCollapsed(stale, false);
    EXPECT_EQ(store.saves, 2);
    EXPECT_FALSE(stateOnDisk().repositories.first().isCollapsed);

    // A repository that is not registered changes nothing.
    RepositoryRecord unknown = alpha;
    // A fresh id matches no registered repository, so the call is ignored and the list keeps its
    // one record.
    unknown.id = QUuid::createUuid();
    state().setRepositoryCollapsed(unknown, true);
    EXPECT_EQ(store.saves, 2);
    EXPECT_EQ(state().repositories().size(), 1);
}

TEST_F(AppStatePersistenceTest, FailedSavesSetTheirMessageUntilTheNextSuccess) {
    const RepositoryRecord alpha = Access::addRepository(state(), u"alpha"_s);
    Access::addWorkspace(state(), alpha.mainWorkspaceId, alpha.id, WorkspaceKind::mainCheckout(),
                         fileUrl(harness.sandbox().path(u"alpha"_s), true));

    // From here the counting state store reports a failure whose text the message below ends with.
    harness.stateStore->failSaves = true;
    state().setRepositoryCollapsed(alpha, true);
    EXPECT_EQ(state().stateStoreError(), u"Could not save Kestrum state: The disk is full."_s);
    // The change stays in memory although the file was never written.
    EXPECT_TRUE(state().repositories().first().isCollapsed);
    EXPECT_FALSE(QFile::exists(harness.stateFilePath()));
    harness.stateStore->failSaves = false;
    // A successful save clears the error and writes the current state, which is now expanded
    // again.
    state().setRepositoryCollapsed(alpha, false);
    EXPECT_FALSE(state().stateStoreError());
    EXPECT_FALSE(stateOnDisk().repositories.first().isCollapsed);

    harness.settingsStore->failSaves = true;
    state().dismissCodexHookTrustNotice();
    EXPECT_EQ(state().settingsStoreError(), u"Could not save Kestrum settings: The disk is full."_s);
    // As with the state store, the flag is kept in memory although its save failed.
    EXPECT_TRUE(state().appSettings().codexHookTrustNoticeDismissed);
    // The state file's message is its own.
    EXPECT_FALSE(state().stateStoreError());
    harness.settingsStore->failSaves = false;
    // Any successful settings save clears the message, and since the whole document is written,
    // the earlier dismissal reaches disk too.
    state().updateTaskBranchPrefix(u"alice"_s);
    EXPECT_FALSE(state().settingsStoreError());
    EXPECT_TRUE(settingsOnDisk().codexHookTrustNoticeDismissed);
}

// Why the state started empty stays in view: a failed save shows its own message, the next
// success brings the restore message back.
TEST_F(AppStatePersistenceTest, ARestoreMessageOutlastsSaves) {
    // A corrupt state file makes the restore fail and sets the restore message.
    test::writeStoreFile(harness.stateFilePath(), "{ not json");
    state().restoreState();
    const std::optional<QString> restore = state().stateStoreError();
    ASSERT_TRUE(restore);
    EXPECT_TRUE(restore->startsWith(u"Could not restore Kestrum state: "_s));

    const TempGitRepository repository = harness.makeRepository(u"repos/alpha"_s);
    // Registering a folder saves successfully (one repository on disk), yet the restore message
    // stays.
    harness.registerFolder(repository.path());
    EXPECT_EQ(state().stateStoreError(), restore);
    EXPECT_EQ(stateOnDisk().repositories.size(), 1);

    harness.stateStore->failSaves = true;
    state().setRepositoryCollapsed(state().repositories().first(), true);
    // The failed save's own message replaces the restore message for now.
    EXPECT_EQ(state().stateStoreError(), u"Could not save Kestrum state: The disk is full."_s);
    harness.stateStore->failSaves = false;
    state().setRepositoryCollapsed(state().repositories().first(), false);
    // After the next successful save the restore message comes back instead of the error clearing.
    EXPECT_EQ(state().stateStoreError(), restore);
}

TEST_F(AppStatePersistenceTest, SavedDocumentHoldsEveryRecordButNoSessionState) {
    const RepositoryRecord alpha = Access::addRepository(state(), u"alpha"_s);
    WorkspaceRuntime* main =
        Access::addWorkspace(state(), alpha.mainWorkspaceId, alpha.id, WorkspaceKind::mainCheckout(),
                             fileUrl(harness.sandbox().path(u"alpha"_s), true));
    const TaskRecord task = Access::addTask(state(), alpha, fileUrl(harness.sandbox().path(u"task"_s), true));
    WorkspaceRuntime* taskWorkspace = state().workspace(task.workspaceId);
    // A fixed timestamp keeps the built records and the ones read back equal.
    const QDateTime seen = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    ObservedRepositoryRuntime* inTask =
        taskWorkspace->addObservedRepository(fileUrl(harness.sandbox().path(u"x"_s), true), seen);
    ObservedRepositoryRuntime* hidden =
        main->addObservedRepository(fileUrl(harness.sandbox().path(u"y"_s), true), seen);
    ObservedRepositoryRuntime* visible =
        main->addObservedRepository(fileUrl(harness.sandbox().path(u"z"_s), true), seen);
    // Hides one observed repository by rewriting its record, so the document must still carry
    // hidden ones.
    ObservedRepositoryRecord hiddenRecord = hidden->record();
    hiddenRecord.isHidden = true;
    hidden->setRecord(hiddenRecord);
    SessionRuntime* historical =
        Access::addSession(state(), main->id(), seen, SessionKind::codexCLI, SessionState::stopped, true);
    SessionRuntime* terminal = Access::addSession(state(), task.workspaceId, seen, SessionKind::terminal,
                                                  SessionState::runningCommand);
    // One second later than the others, so this session's time differs from theirs.
    SessionRuntime* waiting = Access::addSession(state(), main->id(), seen.addSecs(1),
                                                 SessionKind::claudeCode, SessionState::waitingForUser);

    AppStateDocument expected;
    expected.repositories = state().repositories();
    expected.tasks = {task};
    expected.workspaces = {main->record(), taskWorkspace->record()};
    // By workspace in the order of `workspaces`, hidden ones included.
    expected.observedRepositories = {hidden->record(), visible->record(), inTask->record()};
    expected.sessions = {historical->record(), terminal->record(), waiting->record()};
    EXPECT_EQ(state().stateDocument(), expected);

    // Writes the state file now, through the counting store, so the file can be compared with the
    // document.
    Access::persistState(state());
    AppStateDocument onDisk = stateOnDisk();
    for (SessionRecord& session : expected.sessions)
        session.state = SessionState::starting; // what a record without its state reads back as
    EXPECT_EQ(onDisk, expected);
    // Checks the raw JSON as well: no session object in the file carries a "state" key.
    const QJsonArray sessions = QJsonDocument::fromJson(test::readStoreFile(harness.stateFilePath()))
                                    .object()
                                    .value(u"sessions")
                                    .toArray();
    ASSERT_EQ(sessions.size(), 3);
    for (const QJsonValue& session : sessions)
        EXPECT_FALSE(session.toObject().contains(u"state"));
}
