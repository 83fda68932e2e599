/*
 * Checks what restoreState makes of the files it finds at launch. Each test writes a state or
 * settings document into the sandboxed application-support folder, restores a fresh AppState, and
 * checks three things: the records and selection that result, the error messages and set-aside
 * copies, and the store's save count. Table-driven tests give every row its own AppStateHarness,
 * so no file or save count carries over between rows. Records are compared as short labels: the
 * builder derives each id from a label, and the helpers below map restored ids back to those
 * labels.
 */
#include "support/AppStateDocumentBuilder.h"
#include "support/AppStateTestSupport.h"
#include "support/StoreTestSupport.h"

#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "terminal/KestrumTerminalView.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kestrum;
using test::readStoreFile;
using test::storeFilesStartingWith;
using test::writeStoreFile;

namespace {

using Builder = AppStateDocumentBuilder;

// Every label a case builds with. An id that comes from a label not listed here reads as "?" in
// labelOf, so a new label in a case must be added here too.
const QStringList allLabels{QStringLiteral("R"),  QStringLiteral("R2"), QStringLiteral("A"),
                            QStringLiteral("B"),  QStringLiteral("T"),  QStringLiteral("s1"),
                            QStringLiteral("s2"), QStringLiteral("s3"), QStringLiteral("s4"),
                            QStringLiteral("t1")};

// Turns the restored records into labels, so a case can state its expectation as a plain list such
// as {"R", "R2"}.
QStringList repositoryLabels(const AppState& state) {
    return labelsOf(state.repositories(), allLabels, [](const RepositoryRecord& r) { return r.id; });
}
QStringList taskLabels(const AppState& state) {
    return labelsOf(state.tasks(), allLabels, [](const TaskRecord& t) { return t.id; });
}
QStringList workspaceLabels(const AppState& state) {
    // Workspaces and sessions are held through pointers, unlike repositories and tasks, hence the
    // generic lambda and ->.
    return labelsOf(state.workspaces(), allLabels, [](const auto& w) { return w->id(); });
}
QStringList sessionLabels(const AppState& state) {
    return labelsOf(state.sessions(), allLabels, [](const auto& s) { return s->id(); });
}
// An empty optional gives "none", which is what a row expects when nothing is selected. An id
// outside allLabels gives "?", so a failure prints a word instead of a uuid.
QString labelOf(const std::optional<QUuid>& id) {
    if (!id)
        return QStringLiteral("none");
    for (const QString& label : allLabels) {
        if (Builder::id(label) == *id)
            return label;
    }
    return QStringLiteral("?");
}

// The harness is shared by the tests that are not table-driven; table rows make their own.
class AppStateRestoreTest : public ::testing::Test {
protected:
    // Writes the encoded bytes straight to the state file path instead of going through the
    // store's save, so the harness's save count stays at zero until AppState itself saves.
    void writeState(const AppStateDocument& document) {
        writeStoreFile(harness.stateFilePath(), AppStateStore::encode(document));
    }
    QStringList asideStateFiles() const {
        return storeFilesStartingWith(harness.applicationSupport(), QStringLiteral("state.json."));
    }

    AppStateHarness harness;
    // Declared after harness so that the sandbox exists when these are initialised; members
    // initialise in declaration order.
    const QString pathA = harness.sandbox().path(QStringLiteral("repos/a"));
    const QString pathB = harness.sandbox().path(QStringLiteral("repos/b"));
};

// How the records of a document come back, what is selected, and whether the file is written again.
struct DocumentCase {
    const char* name;
    // Receives the two folder paths and returns a builder whose document is encoded into the state
    // file before the restore.
    std::function<Builder(const QString& pathA, const QString& pathB)> build;
    // Expected labels of the restored records, in the order AppState holds them.
    QStringList repositories;
    QStringList tasks;
    QStringList workspaces;
    QStringList sessions;
    // Label of the selected id, or "none".
    QString selectedWorkspace;
    QString selectedSession;
    // When true, the restore itself must save exactly once, and the file must equal the encoding
    // of the restored state. When false, the file's bytes must be exactly as they were written.
    bool savedAtOnce;
    // "a" or "b": the folder of the first workspace kept.
    QString firstWorkspaceFolder = QStringLiteral("a");
};

TEST_F(AppStateRestoreTest, RebuildsTheRecordsThatStillHaveTheirWorkspace) {
    const QList<DocumentCase> cases{
        {"terminal sessions are dropped and the file is written at once",
         [](const QString& a, const QString&) {
             // The terminal session t1 is dropped, so the restored state no longer matches the
             // file; this is the one row that expects a save.
             return Builder()
                 .repository("R", "A")
                 .mainCheckout("A", "R", a)
                 .session("s1", "A")
                 .session("t1", "A", SessionKind::terminal);
         },
         {"R"},
         {},
         {"A"},
         {"s1"},
         "A",
         "s1",
         true},
        {"an agent session whose workspace is missing is dropped without a write",
         [](const QString& a, const QString&) {
             // s1 points at workspace B, which the document never defines. It is dropped, yet
             // unlike the terminal case nothing is saved.
             return Builder()
                 .repository("R", "A")
                 .mainCheckout("A", "R", a)
                 .session("s1", "B")
                 .session("s2", "A", SessionKind::codexCLI);
         },
         {"R"},
         {},
         {"A"},
         {"s2"},
         "A",
         "s2",
         false},
        {"the first of repeated workspace ids wins",
         [](const QString& a, const QString& b) {
             // Both checkouts carry id A, one at path a and one at path b. The default
             // firstWorkspaceFolder "a" proves the first one was kept.
             return Builder()
                 .repository("R", "A")
                 .mainCheckout("A", "R", a)
                 .mainCheckout("A", "R", b)
                 .session("s1", "A");
         },
         {"R"},
         {},
         {"A"},
         {"s1"},
         "A",
         "s1",
         false},
        {"a repository without its main workspace goes while its task stays",
         [](const QString&, const QString& b) {
             // R names A as its main workspace, but A is never defined, so R is dropped. Task T
             // and its workspace B at path b survive, hence "b" as the expected folder.
             return Builder().repository("R", "A", {"T"}).task("T", "R", "B", b).session("s1", "B");
         },
         {},
         {"T"},
         {"B"},
         {"s1"},
         "B",
         "s1",
         false,
         "b"},
        {"the first workspace and its first session in file order are selected",
         [](const QString& a, const QString& b) {
             // s1 comes first in the file but belongs to B. The selection goes to A, the first
             // workspace, and then to s2, A's first session in file order. The last arguments of
             // session do not decide it.
             return Builder()
                 .repository("R", "A")
                 .mainCheckout("A", "R", a)
                 .repository("R2", "B")
                 .mainCheckout("B", "R2", b)
                 .session("s1", "B", SessionKind::claudeCode, 13)
                 .session("s2", "A", SessionKind::claudeCode, 11)
                 .session("s3", "A", SessionKind::codexCLI, 12)
                 .session("s4", "A", SessionKind::claudeCode, 9);
         },
         {"R", "R2"},
         {},
         {"A", "B"},
         {"s1", "s2", "s3", "s4"},
         "A",
         "s2",
         false},
        {"nothing to select",
         [](const QString&, const QString&) { return Builder().repository("R", "A"); },
         {},
         {},
         {},
         {},
         "none",
         "none",
         false,
         ""},
    };
    // Each row gets its own harness, so the state file, the store and the save count start fresh.
    // pathA and pathB are only strings taken from the fixture's sandbox.
    for (const DocumentCase& row : cases) {
        SCOPED_TRACE(row.name);
        AppStateHarness local;
        writeStoreFile(local.stateFilePath(), AppStateStore::encode(row.build(pathA, pathB).document));
        // Captured before the restore, so a row with savedAtOnce false can prove the file was not
        // rewritten.
        const QByteArray before = readStoreFile(local.stateFilePath());
        AppState& state = local.state();
        state.restoreState();

        EXPECT_EQ(repositoryLabels(state), row.repositories);
        EXPECT_EQ(taskLabels(state), row.tasks);
        EXPECT_EQ(workspaceLabels(state), row.workspaces);
        EXPECT_EQ(sessionLabels(state), row.sessions);
        EXPECT_EQ(labelOf(state.selectedWorkspaceId()), row.selectedWorkspace);
        // Guarded because first() on an empty list must not be called; "nothing to select"
        // restores no workspace.
        if (!state.workspaces().isEmpty()) {
            EXPECT_EQ(urlPath(state.workspaces().first()->record().path),
                      row.firstWorkspaceFolder == u"a" ? pathA : pathB);
        }
        EXPECT_EQ(labelOf(state.selectedSessionId()), row.selectedSession);
        EXPECT_FALSE(state.stateStoreError());
        EXPECT_EQ(local.stateStore->saves, row.savedAtOnce ? 1 : 0);
        if (row.savedAtOnce) {
            EXPECT_EQ(readStoreFile(local.stateFilePath()), AppStateStore::encode(state.stateDocument()));
        } else {
            EXPECT_EQ(readStoreFile(local.stateFilePath()), before);
        }
    }
}

// Restored sessions come back stopped and historical, with their records otherwise identical to
// the file's.
TEST_F(AppStateRestoreTest, RestoredSessionsAreHistoricalAndStoppedWithTheirRecords) {
    Builder builder = Builder()
                          .repository("R", "A")
                          .mainCheckout("A", "R", pathA)
                          .session("s1", "A")
                          .session("s2", "A", SessionKind::codexCLI, 14);
    // Written as running, so the check at the expected record proves the restore turns it to
    // stopped.
    builder.document.sessions[0].state = SessionState::running;
    // A working directory below the checkout must come back unchanged in the record.
    builder.document.sessions[0].agentWorkingDirectory = fileUrl(pathA + u"/src", true);
    writeState(builder.document);
    AppState& state = harness.state();
    state.restoreState();

    ASSERT_EQ(state.sessions().size(), 2);
    for (qsizetype index = 0; index < 2; ++index) {
        const SessionRuntime& session = *state.sessions()[index];
        SessionRecord expected = builder.document.sessions[index];
        expected.state = SessionState::stopped;
        EXPECT_EQ(session.record(), expected);
        EXPECT_TRUE(session.isHistorical());
        EXPECT_FALSE(session.hasActiveProcess());
        // With no events restored, the last activity falls back to the creation time.
        EXPECT_EQ(session.lastActivityAt(), expected.createdAt);
        EXPECT_TRUE(session.events().isEmpty());
        EXPECT_FALSE(session.configurationUrl());
        EXPECT_FALSE(session.terminalView()->isProcessRunning());
        // A view made with its session, dormant until the session is resumed.
        EXPECT_FALSE(session.terminalView()->isMaterialized());
        // Both sessions belong to A, the only workspace.
        EXPECT_EQ(session.workspace(), state.workspaces().first().get());
    }
}

// A file the restore cannot use (another schema version, or damaged) is set aside at once under a
// name the message gives, and the message stays through later saves.
struct FileCase {
    const char* name;
    // nullopt means no file is written at all.
    std::optional<QByteArray> content;
    // The message after "Could not restore Kestrum state: ", up to the name of the kept copy.
    std::optional<QString> reason;
};

TEST_F(AppStateRestoreTest, AFileItCannotUseStartsEmptyIsSetAsideAndTheMessageSaysWhere) {
    // Built from a valid document and then given another schema version, so the version is the
    // only thing wrong with the file.
    AppStateDocument versionThree =
        Builder().repository("R", "A").mainCheckout("A", "R", pathA).session("s1", "A").document;
    versionThree.schemaVersion = 3;
    const QList<FileCase> cases{
        {"no file", std::nullopt, std::nullopt},
        {"schema version 3", AppStateStore::encode(versionThree),
         u"Kestrum state uses unsupported schema version 3. It was written by another version of Kestrum."_qs},
        {"schema version 1 that does not decode", QByteArray(R"({"schemaVersion": 1, "projects": []})"),
         QString()},
        {"not JSON", QByteArray("{\"schemaVersion\": 2, \"repositories\": ["), QString()},
    };
    // Each row gets a fresh harness, so set-aside files from one row are not counted in the next.
    for (const FileCase& row : cases) {
        SCOPED_TRACE(row.name);
        AppStateHarness local;
        if (row.content)
            writeStoreFile(local.stateFilePath(), *row.content);
        AppState& state = local.state();
        state.restoreState();

        EXPECT_TRUE(state.repositories().isEmpty());
        EXPECT_TRUE(state.workspaces().isEmpty());
        EXPECT_TRUE(state.sessions().isEmpty());
        EXPECT_FALSE(state.selectedWorkspaceId());
        EXPECT_FALSE(state.selectedSessionId());
        // Moving the file aside is not a store save.
        EXPECT_EQ(local.stateStore->saves, 0);
        const QStringList aside =
            storeFilesStartingWith(local.applicationSupport(), QStringLiteral("state.json.unreadable-"));
        if (!row.reason) {
            EXPECT_FALSE(state.stateStoreError());
            EXPECT_TRUE(aside.isEmpty());
        } else {
            // Exactly one copy is kept, byte for byte as written, and the original name is freed.
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(readStoreFile(local.applicationSupport() + u'/' + aside.first()), *row.content);
            EXPECT_FALSE(QFile::exists(local.stateFilePath()));
            ASSERT_TRUE(state.stateStoreError());
            const QString message = *state.stateStoreError();
            const QString prefix = u"Could not restore Kestrum state: "_qs + *row.reason;
            EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
            EXPECT_TRUE(message.endsWith(u" The file was kept as "_qs + aside.first() + u" in " +
                                         local.applicationSupport() + u'.'))
                << message.toStdString();
            // The message must hold more than 30 characters besides the prefix and the file name.
            // This is how the rows with an empty reason prove a reason was still given.
            EXPECT_GT(message.size(), prefix.size() + aside.first().size() + 30) << "the reason is given";
        }

        // The next change writes a current document beside the kept copy; the message stays in view.
        const std::optional<QString> message = state.stateStoreError();
        const TempGitRepository repository = local.makeRepository(QStringLiteral("repos/next"));
        // Registering a folder changes the state and so saves it. The file must then decode as
        // schema version 2 with the one new repository, while the message and the set of kept
        // copies stay unchanged.
        local.registerFolder(repository.path());
        const AppStateDocument written = AppStateStore::decode(readStoreFile(local.stateFilePath()));
        EXPECT_EQ(written.schemaVersion, 2);
        EXPECT_EQ(written.repositories.size(), 1);
        EXPECT_EQ(state.stateStoreError(), message);
        EXPECT_EQ(
            storeFilesStartingWith(local.applicationSupport(), QStringLiteral("state.json.unreadable-")),
            aside);
    }
}

// What may stand in place of a store's file: none is read (a named pipe would block the launch for
// good, /dev/zero would fill the memory), each takes the road of a file that cannot be used.
TEST_F(AppStateRestoreTest, SpecialFilesInPlaceOfTheStoresAreSetAsideUnread) {
    // make puts the special entry at path and is given the store's size limit. reason is the text
    // expected right after "path: " in the message.
    struct SpecialCase {
        const char* name;
        std::function<bool(const QString& path, qint64 limit)> make;
        QString reason;
    };
    const QList<SpecialCase> kinds{
        {"named pipe",
         [](const QString& path, qint64) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         "it is not a regular file."},
        {"link to /dev/zero", [](const QString& path, qint64) { return QFile::link(u"/dev/zero"_qs, path); },
         "it is not a regular file."},
        {"folder", [](const QString& path, qint64) { return QDir().mkdir(path); },
         "it is not a regular file."},
        {"link to itself",
         [](const QString& path, qint64) {
             // The link's target is its own file name, relative to its folder, so resolving it
             // loops and fails with ELOOP.
             return ::symlink(QFile::encodeName(QFileInfo(path).fileName()).constData(),
                              QFile::encodeName(path).constData()) == 0;
         },
         QString::fromLocal8Bit(std::strerror(ELOOP))},
        {"link to nothing",
         [](const QString& path, qint64) { return QFile::link(path + u".gone"_qs, path); },
         QString::fromLocal8Bit(std::strerror(ENOENT))},
        {"file past the limit",
         [](const QString& path, qint64 limit) {
             // One byte past the limit. The reason is only a prefix, because the message goes on
             // to name the limit.
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.resize(limit + 1);
         },
         "it is larger than "},
    };
    // Every kind is tried in place of the settings file and of the state file in turn.
    for (const bool settings : {false, true}) {
        for (const SpecialCase& kind : kinds) {
            SCOPED_TRACE(std::string(settings ? "settings.yaml as " : "state.json as ") + kind.name);
            AppStateHarness local;
            // Makes sure the folder exists before the special entry is made in it.
            QDir().mkpath(local.applicationSupport());
            const QString name = settings ? u"settings.yaml"_qs : u"state.json"_qs;
            const QString path = local.applicationSupport() + u'/' + name;
            ASSERT_TRUE(kind.make(path, settings ? AppSettingsStore::sizeLimit : AppStateStore::sizeLimit));
            // lstat records the entry's own type without following a link, for comparison with the
            // copy that was set aside.
            struct stat made {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &made), 0);

            AppState& state = local.state();
            state.restoreState();

            const std::optional<QString> message =
                settings ? state.settingsStoreError() : state.stateStoreError();
            ASSERT_TRUE(message);
            EXPECT_TRUE(message->contains(path + u": " + kind.reason))
                << message->toStdString();
            // QDir::System lets entries such as pipes show up in the listing, which the default
            // filter would leave out.
            const QStringList aside =
                QDir(local.applicationSupport())
                    .entryList({name + u".unreadable-*"}, QDir::AllEntries | QDir::System);
            ASSERT_EQ(aside.size(), 1);
            EXPECT_TRUE(message->contains(u"The file was kept as "_qs + aside.first()))
                << message->toStdString();
            // Moved as it was (a link stays a link), and the place is free for the next save.
            struct stat kept {};
            ASSERT_EQ(
                ::lstat(QFile::encodeName(local.applicationSupport() + u'/' + aside.first()).constData(),
                        &kept),
                0);
            // Compares only the file type bits, so a link must still be a link and a pipe still a
            // pipe.
            EXPECT_EQ(kept.st_mode & S_IFMT, made.st_mode & S_IFMT);
            // exists() follows links and reports false for a dangling one, so isSymLink() is
            // checked as well.
            EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
            // The problem with one store must leave the other store's error empty.
            EXPECT_FALSE(settings ? state.stateStoreError() : state.settingsStoreError());
        }
    }
}

// A second restoreState call is ignored, after a failed first call and after a successful one.
TEST_F(AppStateRestoreTest, OnlyTheFirstCallRestores) {
    // After a failure as after a success, later calls leave everything as it is.
    writeStoreFile(harness.stateFilePath(), "not json");
    AppState& failed = harness.state();
    failed.restoreState();
    const std::optional<QString> error = failed.stateStoreError();
    ASSERT_TRUE(error);
    // A usable file now sits at the path, but the second call must not read it.
    writeState(Builder().repository("R", "A").mainCheckout("A", "R", pathA).document);
    failed.restoreState();
    EXPECT_TRUE(failed.repositories().isEmpty());
    EXPECT_EQ(failed.stateStoreError(), error);

    // The relaunched state restores from the file written just above, giving R.
    harness.relaunch();
    AppState& restored = harness.state();
    restored.restoreState();
    ASSERT_EQ(restored.repositories().size(), 1);
    // Replacing the file with R2/B must not change the already restored state, and nothing is
    // saved.
    writeState(Builder().repository("R2", "B").mainCheckout("B", "R2", pathB).document);
    restored.restoreState();
    EXPECT_EQ(repositoryLabels(restored), QStringList{"R"});
    EXPECT_EQ(workspaceLabels(restored), QStringList{"A"});
    EXPECT_EQ(harness.stateStore->saves, 0);
}

TEST_F(AppStateRestoreTest, MonitorsEveryWorkspaceAndEveryVisibleObservedRepository) {
    harness.gh().setScript("pwd -P >> \"$fake/folders\"; echo 'no pull requests found' >&2; exit 1");
    const TempGitRepository a = harness.makeRepository(QStringLiteral("repos/a"));
    const TempGitRepository b = harness.makeRepository(QStringLiteral("repos/b"));
    const TempGitRepository seen = harness.makeRepository(QStringLiteral("repos/seen"));
    const TempGitRepository hidden = harness.makeRepository(QStringLiteral("repos/hidden"));
    // s2 is observed but hidden (the trailing true), and s3 points at a workspace that does not
    // exist, so only s1 and s2 attach to A.
    writeState(Builder()
                   .repository("R", "A")
                   .mainCheckout("A", "R", a.path())
                   .repository("R2", "B")
                   .mainCheckout("B", "R2", b.path())
                   .observed("s1", "A", seen.path())
                   .observed("s2", "A", hidden.path(), true)
                   .observed("s3", "missing", seen.path())
                   .document);
    AppState& state = harness.state();
    state.restoreState();

    ASSERT_EQ(state.workspaces().size(), 2);
    const WorkspaceRuntime& first = *state.workspaces()[0];
    const WorkspaceRuntime& second = *state.workspaces()[1];
    ASSERT_EQ(first.observedRepositories().size(), 2);
    const ObservedRepositoryRuntime& visible = *first.observedRepositories()[0];
    const ObservedRepositoryRuntime& invisible = *first.observedRepositories()[1];
    EXPECT_TRUE(invisible.record().isHidden);
    EXPECT_TRUE(second.observedRepositories().isEmpty());

    EXPECT_TRUE(waitFor([&] {
        return first.git().lastUpdated && second.git().lastUpdated && visible.git().lastUpdated &&
               first.pullRequest().lastUpdated && second.pullRequest().lastUpdated &&
               visible.pullRequest().lastUpdated;
    }));
    EXPECT_EQ(first.git().branch, u"main");
    EXPECT_EQ(visible.git().branch, u"main");
    // The hidden one is attached, but neither git nor gh ever looks at it.
    QTest::qWait(200);
    EXPECT_FALSE(invisible.git().lastUpdated);
    EXPECT_FALSE(invisible.pullRequest().lastUpdated);
    const QString ghFolders =
        QString::fromUtf8(readStoreFile(harness.gh().scratchPath(QStringLiteral("folders"))));
    // The visible repository's folder was queried by gh and the hidden one's never was.
    EXPECT_TRUE(ghFolders.contains(seen.path())) << ghFolders.toStdString();
    EXPECT_FALSE(ghFolders.contains(hidden.path())) << ghFolders.toStdString();
    EXPECT_EQ(harness.stateStore->saves, 0);
}

// The settings come back first, whatever happens to the state file; a file that cannot be used is
// set aside as the state file is.
struct SettingsCase {
    const char* name;
    std::optional<QByteArray> content;
    // The message after "Could not restore Kestrum settings: ", up to the name of the kept copy.
    std::optional<QString> reason;
    // The prefix expected after the restore. nullopt means the whole settings document must equal
    // the defaults.
    std::optional<QString> taskBranchPrefix;
};

TEST_F(AppStateRestoreTest, RestoresTheSettingsBeforeTheState) {
    AppSettingsDocument remembered = AppSettingsDocument::defaultValue();
    remembered.taskBranchPrefix = QStringLiteral("feature");
    AppSettingsDocument otherVersion = remembered;
    // Identical to remembered except for the schema version, so the version alone is what is
    // rejected.
    otherVersion.schemaVersion = 2;
    const QList<SettingsCase> cases{
        {"a settings file", AppSettingsStore::encodeYaml(remembered), std::nullopt,
         QStringLiteral("feature")},
        {"no settings file", std::nullopt, std::nullopt, std::nullopt},
        {"another schema version", AppSettingsStore::encodeYaml(otherVersion),
         u"Kestrum settings use unsupported schema version 2. It was written by another version of Kestrum."_qs,
         std::nullopt},
        {"a syntax error", QByteArray("schemaVersion: 1\nmainSplit: [\n"), QString(), std::nullopt},
    };
    // A fresh harness for each row, so kept copies and save counts do not carry over.
    for (const SettingsCase& row : cases) {
        SCOPED_TRACE(row.name);
        AppStateHarness local;
        const QString settingsPath = local.applicationSupport() + QStringLiteral("/settings.yaml");
        if (row.content)
            writeStoreFile(settingsPath, *row.content);
        AppState& state = local.state();
        state.restoreState();

        EXPECT_EQ(state.appSettings().taskBranchPrefix, row.taskBranchPrefix);
        if (!row.taskBranchPrefix) {
            AppSettingsDocument expected = AppSettingsDocument::defaultValue();
            EXPECT_EQ(state.appSettings(), expected);
        }
        // Restoring never saves the settings, not even after setting a file aside.
        EXPECT_EQ(local.settingsStore->saves, 0);
        const QStringList aside =
            storeFilesStartingWith(local.applicationSupport(), QStringLiteral("settings.yaml.unreadable-"));
        if (row.reason) {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(readStoreFile(local.applicationSupport() + u'/' + aside.first()), *row.content);
            EXPECT_FALSE(QFile::exists(settingsPath));
            ASSERT_TRUE(state.settingsStoreError());
            const QString message = *state.settingsStoreError();
            EXPECT_TRUE(message.startsWith(u"Could not restore Kestrum settings: "_qs + *row.reason))
                << message.toStdString();
            EXPECT_TRUE(message.endsWith(u" The file was kept as "_qs + aside.first() + u" in " +
                                         local.applicationSupport() + u'.'))
                << message.toStdString();
        } else {
            EXPECT_FALSE(state.settingsStoreError());
            EXPECT_TRUE(aside.isEmpty());
            // A usable file is left byte for byte as it was.
            if (row.content) {
                EXPECT_EQ(readStoreFile(settingsPath), *row.content);
            }
        }
        // There is no state file, and trouble with the settings must not surface as a state error.
        EXPECT_FALSE(state.stateStoreError());

        // A saved setting leaves the message in view.
        const std::optional<QString> message = state.settingsStoreError();
        // A changed setting saves once and leaves the restore message in place.
        state.updateTaskBranchPrefix(QStringLiteral("other"));
        EXPECT_EQ(local.settingsStore->saves, 1);
        EXPECT_EQ(state.settingsStoreError(), message);
    }
}

} // namespace
