/*
 * Checks how AppState opens folders and workspaces in another application through the harness's
 * fake opener. The fixture offers two applications and creates a folder that exists. Each test
 * then reads back what the opener was asked to open, the status message, and the application
 * identifier remembered in the app settings. Failed or refused opens must not start the opener or
 * change the settings. A successful open saves the settings only when the remembered choice
 * changes. A failure reported on a worker thread must still change the state only on the GUI
 * thread.
 */
#include "support/AppStateTestSupport.h"

#include "platform/FileUrl.h"
#include "services/stores/AppSettingsStore.h"

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

using namespace kestrum;

namespace {

// The assertions use only the id and name; the URL is built from the id.
WorkspaceOpenApplication application(const QString& id, const QString& name) {
    WorkspaceOpenApplication result;
    result.bundleIdentifier = id;
    result.displayName = name;
    result.applicationUrl = fileUrl(u"/usr/share/applications/" + id);
    return result;
}

const WorkspaceOpenApplication files =
    application(QStringLiteral("org.gnome.Nautilus.desktop"), QStringLiteral("Files"));
const WorkspaceOpenApplication editor =
    application(QStringLiteral("org.gnome.TextEditor.desktop"), QStringLiteral("Text Editor"));

class AppStateOpeningTest : public ::testing::Test {
protected:
    // Offer order matters: the first offered application is the default when nothing usable is
    // remembered.
    void SetUp() override {
        harness.opener->offered = {files, editor};
        QDir().mkpath(folderPath);
    }

    std::optional<QString> remembered() {
        return harness.state().appSettings().lastWorkspaceOpenApplicationBundleIdentifier;
    }

    AppStateHarness harness;
    // The harness is declared first, so its sandbox already exists when this member is
    // initialised.
    const QString folderPath = harness.sandbox().path(QStringLiteral("projects/site"));
    const QUrl folder = fileUrl(folderPath, true);
};

TEST_F(AppStateOpeningTest, AFileOrAMissingFolderOffersNothingAndCannotBeOpened) {
    AppState& state = harness.state();
    const QString filePath = harness.sandbox().path(QStringLiteral("projects/notes.txt"));
    // Creates a file where a directory is expected; it counts as missing just as a path that does
    // not exist does.
    QFile(filePath).open(QIODevice::WriteOnly);
    const QString missingPath = harness.sandbox().path(QStringLiteral("projects/gone"));

    for (const QString& path : {filePath, missingPath}) {
        SCOPED_TRACE(path.toStdString());
        const QUrl url = fileUrl(path);
        EXPECT_TRUE(state.availableOpenApplications(url).isEmpty());
        EXPECT_FALSE(state.preferredOpenApplication(url));
        state.openDirectory(url, files);
        EXPECT_EQ(state.statusMessage(), u"Directory path no longer exists: " + path);
    }
    EXPECT_TRUE(harness.opener->opened.isEmpty());
    EXPECT_FALSE(remembered());
    // Neither failed open touched the settings file.
    EXPECT_EQ(harness.settingsStore->saves, 0);
}

TEST_F(AppStateOpeningTest, PreferredApplicationIsTheRememberedOneWhileItIsStillOffered) {
    AppState& state = harness.state();
    EXPECT_EQ(state.preferredOpenApplication(folder)->bundleIdentifier, files.bundleIdentifier);

    state.openDirectory(folder, editor);
    EXPECT_EQ(state.preferredOpenApplication(folder)->bundleIdentifier, editor.bundleIdentifier);

    // Uninstalled since: the first offered application takes its place; the memory stays.
    harness.opener->offered = {files};
    // A remembered application that is no longer offered is passed over but not forgotten.
    EXPECT_EQ(state.preferredOpenApplication(folder)->bundleIdentifier, files.bundleIdentifier);
    EXPECT_EQ(remembered(), editor.bundleIdentifier);
}

TEST_F(AppStateOpeningTest, OpeningRemembersTheChoiceWithOneSavePerChange) {
    AppState& state = harness.state();
    state.openDirectory(folder, editor);
    state.openDirectory(folder, editor);
    // Opening with the same application again does not save, though the opener is still called
    // each time.
    EXPECT_EQ(harness.settingsStore->saves, 1);
    state.openDirectory(folder, files);
    EXPECT_EQ(harness.settingsStore->saves, 2);

    const QList<std::pair<QUrl, QString>> expected{{folder, editor.bundleIdentifier},
                                                   {folder, editor.bundleIdentifier},
                                                   {folder, files.bundleIdentifier}};
    EXPECT_EQ(harness.opener->opened, expected);
    // The choice is in the settings file for the next launch.
    EXPECT_EQ(AppSettingsStore(harness.settingsStore->fileUrl())
                  .load()
                  ->lastWorkspaceOpenApplicationBundleIdentifier,
              files.bundleIdentifier);
    EXPECT_FALSE(state.statusMessage());
}

TEST_F(AppStateOpeningTest, AnApplicationNoLongerOfferedIsReportedByNameAndNothingIsRemembered) {
    harness.opener->offered = {files};
    harness.state().openDirectory(folder, editor);
    // The message uses the display name, not the bundle identifier.
    EXPECT_EQ(harness.state().statusMessage(), u"Text Editor is not installed or could not be found.");
    EXPECT_TRUE(harness.opener->opened.isEmpty());
    EXPECT_FALSE(remembered());
}

TEST_F(AppStateOpeningTest, AWorkspaceWhoseFolderIsGoneIsReportedWithItsPath) {
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/app"));
    harness.registerFolder(repository.path());
    AppState& state = harness.state();
    ASSERT_EQ(state.workspaces().size(), 1);
    const WorkspaceRuntime& workspace = *state.workspaces().first();

    state.openWorkspace(workspace, files);
    ASSERT_EQ(harness.opener->opened.size(), 1);
    EXPECT_EQ(urlPath(harness.opener->opened.first().first), repository.path());

    ASSERT_TRUE(QDir(repository.path()).removeRecursively());
    state.openWorkspace(workspace, files);
    EXPECT_EQ(state.statusMessage(), u"Workspace path no longer exists: " + repository.path());
    // A missing workspace folder stops the call before it reaches the opener, so the count stays
    // at one.
    EXPECT_EQ(harness.opener->opened.size(), 1);
}

TEST_F(AppStateOpeningTest, AFailureReportedFromAnotherThreadSetsTheTextOnTheGuiThread) {
    harness.opener->failure = WorkspaceOpenFailure{QStringLiteral("g-io-error-quark"), 1,
                                                   QStringLiteral("The application could not be launched.")};
    // The fake opener reports its outcome from another thread, and the state must carry it over to
    // the GUI thread itself.
    harness.opener->completeOnWorkerThread = true;
    AppState& state = harness.state();
    // Whatever thread the opener answers on, the state changes only on its own.
    QMutex mutex;
    // The connection is direct, so the slot runs on whatever thread emits and needs the mutex
    // around the set.
    QSet<QThread*> changedOn;
    QObject::connect(
        &state, &AppState::changed, &state,
        [&] {
            const QMutexLocker lock(&mutex);
            changedOn.insert(QThread::currentThread());
        },
        Qt::DirectConnection);

    state.openDirectory(folder, editor);
    ASSERT_TRUE(waitFor([&] { return state.statusMessage().has_value(); }));
    EXPECT_EQ(state.statusMessage(),
              u"Could not open site in Text Editor: The application could not be launched.");
    const QMutexLocker lock(&mutex);
    EXPECT_EQ(changedOn, QSet<QThread*>{QThread::currentThread()});
    // The choice was remembered even though the launch failed afterwards.
    EXPECT_EQ(remembered(), editor.bundleIdentifier);
}

} // namespace
