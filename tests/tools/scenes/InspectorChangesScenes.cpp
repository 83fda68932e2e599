// The inspector's Changes and Activity tabs in each of their states, and the inspector frame around
// them.
#include "../ScreenshotFixture.h"
#include "../ScreenshotScene.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/HookPostClient.h"

#include "views/inspector/InspectorView.h"
#include "views/inspector/activity/ActivityView.h"
#include "views/inspector/changes/ChangesView.h"
#include "views/inspector/changes/DiffSectionView.h"
#include "views/kit/KestrumTheme.h"

#include "platform/FileUrl.h"
#include "platform/Uuid.h"
#include "state/GitMonitor.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// Width of most scenes here; changes-diff-wide alone uses 1000.
constexpr int inspectorWidth = 390;
// Long enough for the scroll to the focused repository to end.
constexpr int scrollWait = 400;

// The committed text of src/main.c; sourceAfter differs by an added include, a changed initial
// value, a new main signature and one long printf line.
const QByteArray sourceBefore = "#include <stdio.h>\n"
                                "\n"
                                "static int count = 0;\n"
                                "\n"
                                "int main(void) {\n"
                                "\tprintf(\"hello\\n\");\n"
                                "\treturn 0;\n"
                                "}\n";

// The printf line is wider than the 390-pixel inspector, which gives the diff section a sideways
// scroll range.
const QByteArray sourceAfter =
    "#include <stdio.h>\n"
    "#include <stdlib.h>\n"
    "\n"
    "static int count = 1;\n"
    "\n"
    "int main(int argc, char** argv) {\n"
    "\tprintf(\"hello, %s, this line is long enough to scroll sideways in a narrow "
    "inspector\\n\", argc > 1 ? argv[1] : \"world\");\n"
    "\treturn 0;\n"
    "}\n";

// Opens a TempGitRepository at root for each call and only writes the file; any staging or commit
// is left to the caller.
void write(const QString& root, const QString& relative, const QByteArray& content) {
    TempGitRepository::at(root).writeFile(relative, content);
}

// The workspace's own repository: a changed source file, a deleted SQL comment line, a new file and an
// untracked one.
WorkspaceRuntime& changedWorkspace(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    const QString root = urlPath(main.record().path);
    // Writes before commitFile form the committed state; the writes after it are the working-tree
    // changes the snapshot picks up.
    const TempGitRepository repository = TempGitRepository::at(root);
    repository.writeFile(QStringLiteral("src/main.c"), sourceBefore);
    repository.commitFile(QStringLiteral("db/schema.sql"), "create table runs (id integer);\n"
                                                           "-- the old name column\n"
                                                           "create index runs_id on runs (id);\n");
    write(root, QStringLiteral("src/main.c"), sourceAfter);
    write(root, QStringLiteral("db/schema.sql"),
          "create table runs (id integer);\n"
          "create index runs_id on runs (id);\n");
    write(root, QStringLiteral("docs/notes.md"), "# Notes\n");
    // Staging docs/notes.md makes it a new file, while scratch.txt below is never added and so
    // stays untracked.
    repository.git({QStringLiteral("add"), QStringLiteral("docs/notes.md")});
    write(root, QStringLiteral("scratch.txt"), "untracked\n");
    // Read last, so the snapshot includes every write and the staging above.
    fixture.readGit(main);
    return main;
}

// Creates a repository under observed/<name> and registers it with the workspace, but does not
// read it; callers write files first and then call read. A null result throws ScreenshotFailure,
// so the scene fails with the repository's name.
ObservedRepositoryRuntime& observe(ScreenshotFixture& fixture, WorkspaceRuntime& workspace,
                                   const QString& name) {
    const TempGitRepository repository = fixture.harness().makeRepository(QStringLiteral("observed/") + name);
    ObservedRepositoryRuntime* observed =
        workspace.addObservedRepository(fileUrl(repository.path(), true), QDateTime::currentDateTimeUtc());
    if (!observed)
        throw ScreenshotFailure("could not observe " + name.toStdString());
    return *observed;
}

void read(ObservedRepositoryRuntime& observed) {
    // Replaces the stored git snapshot with a fresh one read from the repository root on disk.
    observed.setGit(GitMonitor::readSnapshot(urlPath(observed.record().root)));
}

// Observed repositories: one with a changed file, one with only untracked files, one whose reading
// fails.
void observedChanges(ScreenshotFixture& fixture, WorkspaceRuntime& workspace) {
    ObservedRepositoryRuntime& api = observe(fixture, workspace, QStringLiteral("api-server"));
    const QString apiRoot = urlPath(api.record().root);
    write(apiRoot, QStringLiteral("README.md"), "# api-server\n\nServes the runs.\n");
    // Each repository is read only after its files are written; reading earlier would capture a
    // snapshot without the changes.
    read(api);
    ObservedRepositoryRuntime& docs = observe(fixture, workspace, QStringLiteral("docs-site"));
    write(urlPath(docs.record().root), QStringLiteral("draft.md"), "draft\n");
    write(urlPath(docs.record().root), QStringLiteral("image.png"), "png\n");
    read(docs);
    ObservedRepositoryRuntime& broken = observe(fixture, workspace, QStringLiteral("vendored"));
    // The .git directory is removed before read, so the snapshot for "vendored" is taken with no
    // repository behind it.
    QDir(urlPath(broken.record().root) + QStringLiteral("/.git")).removeRecursively();
    read(broken);
}

std::unique_ptr<QWidget> inPanel(QWidget* view) {
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::panelBackground());
    auto* layout = new QVBoxLayout(scene.get());
    // Zero margins let the view fill the whole backdrop.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return scene;
}

std::unique_ptr<QWidget> changes(ScreenshotFixture& fixture, WorkspaceRuntime& workspace) {
    auto* view = new ChangesView(fixture.refresh());
    view->setWorkspace(&workspace);
    // Connecting to the refresh pass keeps the view updating on later passes; the direct sync
    // below fills it right away, before any pass runs.
    QObject::connect(&fixture.refresh(), &WindowRefresh::pass, view, &ChangesView::sync);
    view->sync();
    return inPanel(view);
}

std::unique_ptr<QWidget> changesWithDiffs(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = changedWorkspace(fixture);
    observedChanges(fixture, main);
    return changes(fixture, main);
}

// Wide enough that no section scrolls sideways; two lines selected.
std::unique_ptr<QWidget> changesWide(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = changedWorkspace(fixture);
    std::unique_ptr<QWidget> scene = changes(fixture, main);
    // changes() returns the panel, so the view is found again as the panel's child.
    auto* view = scene->findChild<ChangesView*>();
    // The view is resized and synced again so its sections are built for the 1000-pixel width.
    view->resize(1000, 700);
    view->sync();
    // QList::value returns null when there is no first section, so the selection is skipped
    // instead of dereferencing null.
    if (DiffSectionView* section = view->sections().value(0))
        section->setSelection({3, 0}, {4, 12});
    return scene;
}

// At the inspector's width, scrolled sideways as far as the longest line goes: the repository and
// file headers keep their names and counts in sight.
std::unique_ptr<QWidget> changesScrolledSideways(ScreenshotFixture& fixture, const QSize& size) {
    WorkspaceRuntime& main = changedWorkspace(fixture);
    observedChanges(fixture, main);
    std::unique_ptr<QWidget> scene = changes(fixture, main);
    // The scene is fixed in size, shown and settled before reading the scroll maximum, so the
    // range reflects the laid-out width rather than an unlaid widget.
    scene->setFixedSize(size);
    scene->show();
    fixture.settle();
    auto* view = scene->findChild<ChangesView*>();
    view->sideways().setValue(view->sideways().maximum());
    return scene;
}

std::unique_ptr<QWidget> changesEmpty(ScreenshotFixture& fixture) {
    // A fresh repository with no writes after its creation, for the empty state.
    return changes(fixture, fixture.addRepository(QStringLiteral("kestrum")));
}

std::unique_ptr<QWidget> changesMissingFolder(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    // The observed repositories are read before the workspace folder is removed, so they keep
    // their snapshots while the workspace's own folder is gone.
    observedChanges(fixture, main);
    QDir(urlPath(main.record().path)).removeRecursively();
    return changes(fixture, main);
}

std::unique_ptr<QWidget> changesGitError(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    observedChanges(fixture, main);
    // The workspace's .git directory is removed and then readGit is called, so only the
    // workspace's own reading lacks a repository; the observed ones keep theirs.
    QDir(urlPath(main.record().path) + QStringLiteral("/.git")).removeRecursively();
    fixture.readGit(main);
    return changes(fixture, main);
}

// The inspector opened on the Changes tab for an observed repository, scrolled to it.
std::unique_ptr<QWidget> changesFocused(ScreenshotFixture& fixture, const QSize& size) {
    WorkspaceRuntime& main = changedWorkspace(fixture);
    observedChanges(fixture, main);
    // The InspectorView is the scene itself, shown at its fixed size so that scrolling has real
    // geometry to work with.
    auto scene = std::make_unique<InspectorView>(fixture.state(), fixture.refresh());
    scene->setFixedSize(size);
    scene->show();
    for (ObservedRepositoryRuntime* observed : main.observedRepositories()) {
        // Only the observed repository whose root contains "api-server" is opened, using an id
        // made of "observed-" plus its path.
        if (observed->record().root.path().contains(u"api-server"))
            scene->showChanges(u"observed-" + urlPath(observed->record().root));
    }
    // Waits out the scroll so the capture shows where it ends, not a frame in the middle.
    QTest::qWait(scrollWait);
    return scene;
}

void postEvent(ScreenshotFixture& fixture, const SessionRuntime& session, const QString& name,
               const QByteArray& body) {
    // The count is taken before posting, so the wait succeeds only on a new event and not on
    // events the session already had.
    const qsizetype before = session.events().size();
    hookpost::post(*fixture.state().hookServerPort(),
                   u"/sessions/" + uuidText(session.id()) + u"/hooks/" + name, body,
                   fixture.state().hookToken());
    // If no event arrives within waitFor's limit, the scene fails with the hook's name.
    if (!waitFor([&] { return session.events().size() > before; }))
        throw ScreenshotFailure("the event " + name.toStdString() + " did not arrive");
}

// A session's hook events: every dot colour, tool lines, and one row expanded.
SessionRuntime& sessionWithEvents(ScreenshotFixture& fixture, bool largeBody) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    // Events are posted in order, and each post waits for its arrival, so they are recorded in
    // that sequence.
    SessionRuntime& session = fixture.startSession(main, SessionKind::terminal);
    postEvent(fixture, session, QStringLiteral("session-start"),
              R"({"session_id":"3b0c9c1e-agent","hook_event_name":"SessionStart","source":"startup"})");
    postEvent(fixture, session, QStringLiteral("user-prompt-submit"),
              R"({"session_id":"3b0c9c1e-agent","prompt":"Add an index to the runs table"})");
    QByteArray input = R"({"command":"sqlite3 runs.db < db/schema.sql","description":"Apply the schema"})";
    if (largeBody) {
        QByteArray long_;
        // Grows the text in chunks until it reaches at least 64 KiB; each chunk embeds the current
        // size, so no two lines are alike, the first being "applying migration step 0 of the
        // schema; ".
        while (long_.size() < 64 * 1024)
            long_ += "applying migration step " + QByteArray::number(long_.size()) + " of the schema; ";
        // For the large body, the long text replaces tool_input with an "output" field holding it.
        input = R"({"command":"sqlite3 runs.db","output":")" + long_ + R"("})";
    }
    postEvent(fixture, session, QStringLiteral("pre-tool-use"),
              R"({"session_id":"3b0c9c1e-agent","tool_name":"Bash","tool_input":)" + input + "}");
    postEvent(fixture, session, QStringLiteral("post-tool-use"),
              R"({"session_id":"3b0c9c1e-agent","tool_name":"Bash","tool_response":{"exit_code":0}})");
    postEvent(fixture, session, QStringLiteral("notification"),
              R"({"session_id":"3b0c9c1e-agent","message":"Claude needs your permission to use Edit"})");
    postEvent(fixture, session, QStringLiteral("stop"), R"({"session_id":"3b0c9c1e-agent"})");
    return session;
}

std::unique_ptr<QWidget> activity(ScreenshotFixture& fixture, bool largeBody) {
    SessionRuntime& session = sessionWithEvents(fixture, largeBody);
    auto* view = new ActivityView(session);
    QObject::connect(&fixture.refresh(), &WindowRefresh::pass, view, &ActivityView::sync);
    // The expanded row's index depends on largeBody: 3 for the large body, 2 otherwise.
    view->setExpanded(largeBody ? 3 : 2, true);
    return inPanel(view);
}

std::unique_ptr<QWidget> activityWithoutEvents(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    // addSession posts no hooks, so this session has no events to list.
    return inPanel(
        new ActivityView(fixture.addSession(main, SessionState::stopped, SessionKind::claudeCode, true)));
}

void troubleshooting(ScreenshotFixture& fixture) {
    // A copy of the settings is changed and written back through the test accessor, because the
    // flag is only seen once the state holds the new document.
    AppSettingsDocument settings = fixture.state().appSettings();
    settings.enableTroubleshootingControls = true;
    AppStateCoreTestAccess::setAppSettings(fixture.state(), settings);
}

std::unique_ptr<QWidget> inspector(ScreenshotFixture& fixture, std::optional<InspectorTab> tab) {
    auto view = std::make_unique<InspectorView>(fixture.state(), fixture.refresh());
    // With no tab, the inspector stays on whichever tab it opens with.
    if (tab)
        view->selectTab(*tab);
    return view;
}

const bool registered = registerScreenshotScenes({
    {QStringLiteral("changes-diff"), QSize(inspectorWidth, 900), changesWithDiffs},
    {QStringLiteral("changes-diff-wide"), QSize(1000, 700), changesWide},
    {QStringLiteral("changes-diff-scrolled-sideways"), QSize(inspectorWidth, 700),
     [](ScreenshotFixture& f) { return changesScrolledSideways(f, QSize(inspectorWidth, 700)); }},
    {QStringLiteral("changes-empty"), QSize(inspectorWidth, 400), changesEmpty},
    {QStringLiteral("changes-unavailable-missing-folder"), QSize(inspectorWidth, 400), changesMissingFolder},
    {QStringLiteral("changes-unavailable-git-error"), QSize(inspectorWidth, 400), changesGitError},
    {QStringLiteral("inspector-changes-focused"), QSize(inspectorWidth, 800),
     [](ScreenshotFixture& f) { return changesFocused(f, QSize(inspectorWidth, 800)); }},
    {QStringLiteral("activity-events"), QSize(inspectorWidth, 600),
     [](ScreenshotFixture& f) { return activity(f, false); }},
    {QStringLiteral("activity-large-body"), QSize(inspectorWidth, 600),
     [](ScreenshotFixture& f) { return activity(f, true); }},
    {QStringLiteral("activity-no-events"), QSize(inspectorWidth, 300), activityWithoutEvents},
    {QStringLiteral("activity-no-session"), QSize(inspectorWidth, 300),
     [](ScreenshotFixture&) { return inPanel(new EmptyActivityView); }},
    {QStringLiteral("inspector-no-workspace"), QSize(inspectorWidth, 400),
     [](ScreenshotFixture& f) { return inspector(f, InspectorTab::changes); }},
    {QStringLiteral("inspector-overview"), QSize(inspectorWidth, 700),
     [](ScreenshotFixture& f) {
         // Only the workspace and its changes exist, with no observed repositories, and the
         // inspector is left on its default tab.
         changedWorkspace(f);
         return inspector(f, std::nullopt);
     }},
    {QStringLiteral("inspector-activity"), QSize(inspectorWidth, 500),
     [](ScreenshotFixture& f) {
         // Troubleshooting is switched on and the events posted before the inspector is built, so
         // it is constructed with both in place.
         troubleshooting(f);
         sessionWithEvents(f, false);
         return inspector(f, InspectorTab::activity);
     }},
});

} // namespace

} // namespace kestrum
