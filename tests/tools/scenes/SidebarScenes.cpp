// The sidebar: the pane empty and with repositories, the status line's states, the create-task and
// remove-repository sheets and the remove-task confirmation.
#include "../ScreenshotFixture.h"
#include "../ScreenshotScene.h"

#include "support/GitCommandGate.h"
#include "support/WorktreeGitGate.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"
#include "services/stores/AppSettingsStore.h"
#include "views/kit/KestrumTheme.h"
#include "views/sidebar/CreateTaskSheet.h"
#include "views/sidebar/RemoveRepositorySheet.h"
#include "views/sidebar/RemoveTaskConfirmation.h"
#include "views/sidebar/ServerStatus.h"
#include "views/sidebar/SidebarView.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// The width of the sidebar scenes and of the status-line scene; the narrowest status-line scene
// uses 230 instead.
constexpr int sidebarWidth = 270;

// Turns a failed setup check into a ScreenshotFailure carrying the given text, so the scene is not
// taken.
void require(bool condition, const char* what) {
    if (!condition)
        throw ScreenshotFailure(what);
}

// The troubleshooting setting on, read as at launch: the status line shows without an error.
void turnOnTroubleshooting(ScreenshotFixture& fixture) {
    // The default settings with only the troubleshooting flag changed are saved through the
    // settings store, and restoreState then reads them back. The save has to come first for the
    // state to see the flag.
    AppSettingsDocument settings = AppSettingsDocument::defaultValue();
    settings.enableTroubleshootingControls = true;
    fixture.harness().settingsStore->save(settings);
    fixture.state().restoreState();
}

void startHookServer(ScreenshotFixture& fixture) {
    fixture.state().startHookServer();
    // The server is taken as started only once the state reports a port.
    require(waitFor([&] { return fixture.state().hookServerPort().has_value(); }), "no hook server");
}

// Keeps `object` (a gate holding git, say) until the view goes.
template <typename Object> void keepWhileShown(QWidget& view, std::unique_ptr<Object> object) {
    // The lambda owns the object through a shared_ptr. When the view is destroyed, the connection
    // and its lambda go with it, and the object is released then.
    QObject::connect(&view, &QObject::destroyed, [kept = std::shared_ptr<Object>(std::move(object))] {});
}

// A dialog drawn inside a scene of the window's background, at its own size in the top-left corner.
std::unique_ptr<QWidget> embedded(std::unique_ptr<QWidget> dialog) {
    // The scene has the app's background colour. The dialog becomes a plain child widget placed at
    // the origin and sized to its own hint.
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::appBackground());
    dialog->setParent(scene.get(), Qt::Widget);
    dialog->move(0, 0);
    dialog->adjustSize();
    // The scene owns the dialog through Qt's parent once setParent has run. Releasing the
    // unique_ptr stops it deleting the dialog when this function returns.
    dialog.release();
    return scene;
}

// A linear search for the task record whose workspaceId is the workspace's; it throws when no task
// matches.
const TaskRecord& taskOf(ScreenshotFixture& fixture, const WorkspaceRuntime& workspace) {
    for (const TaskRecord& task : fixture.state().tasks()) {
        if (task.workspaceId == workspace.id())
            return task;
    }
    throw ScreenshotFailure("no task for the workspace");
}

void makeDirty(ScreenshotFixture& fixture, WorkspaceRuntime& workspace) {
    // Writes notes.txt into the workspace folder; the result of open is not checked.
    QFile file(urlPath(workspace.record().path) + QStringLiteral("/notes.txt"));
    file.open(QIODevice::WriteOnly);
    file.write("draft\n");
    file.close();
    // readGit re-reads the workspace so the state sees its new pending change.
    fixture.readGit(workspace);
}

// Built from the state as it stands; with nothing added it shows the empty sidebar.
std::unique_ptr<QWidget> sidebar(ScreenshotFixture& fixture) {
    return std::make_unique<SidebarView>(fixture.state(), fixture.refresh());
}

// Three repositories: one with tasks in every row state and a task selected, one collapsed, one
// whose main checkout folder is gone; the status line with the listening port.
std::unique_ptr<QWidget> repositories(ScreenshotFixture& fixture) {
    // Troubleshooting is turned on first, since it reloads the state, and the later setup is added
    // after that reload.
    turnOnTroubleshooting(fixture);
    AppState& state = fixture.state();
    WorkspaceRuntime& kestrum = fixture.addRepository(QStringLiteral("kestrum"));
    fixture.addSession(kestrum, SessionState::stopped, SessionKind::claudeCode, true);
    WorkspaceRuntime& login = fixture.addTask(kestrum, QStringLiteral("Fix login redirect"));
    fixture.addSession(login, SessionState::runningCommand);
    fixture.addSession(login, SessionState::running, SessionKind::codexCLI);
    WorkspaceRuntime& tests = fixture.addTask(kestrum, QStringLiteral("Add tests for the hook server"));
    fixture.addSession(tests, SessionState::waitingForUser);
    fixture.addTask(kestrum, QStringLiteral("Update README"));
    WorkspaceRuntime& website = fixture.addRepository(QStringLiteral("website"));
    fixture.addTask(website, QStringLiteral("New landing page"));
    // The website repository is found by name among the records and collapsed through the state.
    for (const RepositoryRecord& repository : state.repositories()) {
        if (repository.name == u"website")
            state.setRepositoryCollapsed(repository, true);
    }
    WorkspaceRuntime& tools = fixture.addRepository(QStringLiteral("tools"));
    // The tools repository is added, then its folder is deleted, giving a main checkout whose
    // folder is gone.
    QDir(urlPath(tools.record().path)).removeRecursively();
    // The hook server is started so the status line has a listening port; the login task is
    // selected last.
    startHookServer(fixture);
    state.selectWorkspace(login.id());
    return sidebar(fixture);
}

// A long error cut after two lines, beside the restart button.
std::unique_ptr<QWidget> longError(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(
        QStringLiteral("a-repository-whose-folder-name-is-rather-long-for-the-sidebar"));
    startHookServer(fixture);
    // The folder is deleted after the server starts. createTask on that repository then fails, and
    // require confirms that the error is there before the sidebar is built.
    QDir(urlPath(main.record().path)).removeRecursively();
    fixture.state().createTask(main.record().repositoryId, QStringLiteral("Fix"), QStringLiteral("main"),
                               QStringLiteral("kestrum"));
    require(fixture.state().taskOperationError().has_value(), "no task error");
    return sidebar(fixture);
}

// Every rule of the status line, each line on its own.
std::unique_ptr<QWidget> statusLines(ScreenshotFixture& fixture) {
    // Each status line is shown directly through display, with fixed text, symbol, colour and
    // restart-button flags, so no server or error has to occur.
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::sidebarBackground());
    auto* column = new QVBoxLayout(scene.get());
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    struct Shown {
        ServerStatus::Line line;
        bool restartShown;
        bool restartEnabled;
    };
    // The six entries pair each line with whether the restart button shows and whether it is
    // enabled; starting has no button, and restarting shows it disabled.
    const QList<Shown> lines{
        {{QStringLiteral("Starting local hook server"), Symbol::clock, KestrumTheme::mutedSteel()},
         false,
         false},
        {{QStringLiteral("Local hooks listening on :49152"), Symbol::radioWaves,
          KestrumTheme::worktreeTeal()},
         true,
         true},
        {{QStringLiteral("Restarting local hook server"), Symbol::history, KestrumTheme::mutedSteel()},
         true,
         false},
        {{QStringLiteral("Could not save Kestrum state: The disk is full."), Symbol::warningFilled,
          KestrumTheme::errorCoral(), true},
         false,
         false},
        {{QStringLiteral("Could not restart hook server on :49152: Address already in use"),
          Symbol::warningFilled, KestrumTheme::errorCoral(), true},
         true,
         true},
        {{QStringLiteral("Kestrum state is saved again."), Symbol::checkmarkCircle, KestrumTheme::mutedSteel(),
          false, true},
         true,
         true},
    };
    for (const Shown& shown : lines) {
        auto* status = new ServerStatus(fixture.state(), scene.get());
        status->display(shown.line, shown.restartShown, shown.restartEnabled);
        column->addWidget(status);
    }
    column->addStretch(1);
    return scene;
}

// A sheet for creating a task in the repository of the given workspace.
std::unique_ptr<CreateTaskSheet> createTaskSheet(ScreenshotFixture& fixture, const WorkspaceRuntime& main) {
    return std::make_unique<CreateTaskSheet>(fixture.state(), fixture.refresh(), main.record().repositoryId);
}

std::unique_ptr<QWidget> createTask(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    // A "release" branch is created in the repository so the sheet has more than one branch to
    // offer.
    testGit(urlPath(main.record().path), {QStringLiteral("branch"), QStringLiteral("release")});
    auto sheet = createTaskSheet(fixture, main);
    // The sheet is shown, and the fields are filled only after didLoadOptions reports that the
    // options have loaded.
    sheet->show();
    require(waitFor([&] { return sheet->didLoadOptions(); }), "no task options");
    sheet->branchPrefixField()->setText(QStringLiteral("Web Team"));
    sheet->taskNameField()->setText(QStringLiteral("Add login page"));
    return embedded(std::move(sheet));
}

// Before the branches arrive: git holds them until the picture is taken.
std::unique_ptr<QWidget> createTaskLoading(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    // The gate is created before the sheet and holds git's "for-each-ref". Kept alive with the
    // sheet, it leaves the branches unloaded while the picture is taken. The sheet is neither
    // shown nor waited for.
    auto gate = std::make_unique<GitCommandGate>(QStringLiteral("for-each-ref"));
    auto sheet = createTaskSheet(fixture, main);
    sheet->taskNameField()->setText(QStringLiteral("Add login page"));
    keepWhileShown(*sheet, std::move(gate));
    return embedded(std::move(sheet));
}

// Another task operation runs: "Create" waits for it.
std::unique_ptr<QWidget> createTaskBusy(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    auto sheet = createTaskSheet(fixture, main);
    sheet->show();
    require(waitFor([&] { return sheet->didLoadOptions(); }), "no task options");
    sheet->taskNameField()->setText(QStringLiteral("Add login page"));
    // The gate for worktree "add" exists before the other task is created, so that operation's git
    // command is held. waitUntilHeld confirms it started, and keeping the gate keeps the operation
    // running while the picture is taken.
    auto gate = std::make_unique<WorktreeGitGate>(QStringLiteral("add"));
    fixture.state().createTask(main.record().repositoryId, QStringLiteral("Another task"),
                               QStringLiteral("main"), QStringLiteral("kestrum"));
    require(gate->waitUntilHeld(), "the other task did not start");
    keepWhileShown(*sheet, std::move(gate));
    return embedded(std::move(sheet));
}

std::unique_ptr<QWidget> removeRepository(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    return embedded(std::make_unique<RemoveRepositorySheet>(fixture.state(), fixture.refresh(),
                                                            main.record().repositoryId));
}

// A live session and a task with pending changes, the box checked: removal is blocked.
std::unique_ptr<QWidget> removeRepositoryBlocked(ScreenshotFixture& fixture) {
    // The task's uncommitted file and the live terminal in the main checkout give the sheet both
    // things that block removal.
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    WorkspaceRuntime& task = fixture.addTask(main, QStringLiteral("Fix login redirect"));
    makeDirty(fixture, task);
    fixture.startSession(main, SessionKind::terminal);
    auto sheet = std::make_unique<RemoveRepositorySheet>(fixture.state(), fixture.refresh(),
                                                         main.record().repositoryId);
    // The delete-worktrees box is checked so the sheet is built in the checked state.
    sheet->deleteWorktreesBox()->setChecked(true);
    return embedded(std::move(sheet));
}

// A confirmation for one task. With blocked, the task's folder gets an uncommitted file first; the
// task record is found through its workspace.
std::unique_ptr<QWidget> removeTask(ScreenshotFixture& fixture, bool blocked) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    WorkspaceRuntime& workspace = fixture.addTask(main, QStringLiteral("Fix login redirect"));
    if (blocked)
        makeDirty(fixture, workspace);
    auto confirmation = std::make_unique<RemoveTaskConfirmation>(fixture.state(), fixture.refresh());
    confirmation->setTask(taskOf(fixture, workspace));
    return embedded(std::move(confirmation));
}

// Registers the sidebar scenes at load, each with its name, size and builder. The sheets use their
// own class widths, and statusLines is registered at two widths.
const bool registered = registerScreenshotScenes({
    {QStringLiteral("sidebar-empty"), QSize(sidebarWidth, 560), sidebar},
    {QStringLiteral("sidebar-repositories"), QSize(sidebarWidth, 900), repositories},
    {QStringLiteral("sidebar-long-error"), QSize(sidebarWidth, 560), longError},
    {QStringLiteral("server-status-lines"), QSize(sidebarWidth, 380), statusLines},
    // The sidebar at its narrowest: the listening line wraps between words, the port kept whole.
    {QStringLiteral("server-status-lines-narrowest"), QSize(230, 420), statusLines},
    {QStringLiteral("create-task-sheet"), QSize(CreateTaskSheet::sheetWidth, 277), createTask},
    {QStringLiteral("create-task-sheet-loading"), QSize(CreateTaskSheet::sheetWidth, 277), createTaskLoading},
    {QStringLiteral("create-task-sheet-busy"), QSize(CreateTaskSheet::sheetWidth, 277), createTaskBusy},
    {QStringLiteral("remove-repository-sheet"), QSize(RemoveRepositorySheet::sheetWidth, 206),
     removeRepository},
    {QStringLiteral("remove-repository-sheet-blocked"), QSize(RemoveRepositorySheet::sheetWidth, 278),
     removeRepositoryBlocked},
    {QStringLiteral("remove-task-confirmation"), QSize(240, 160),
     [](ScreenshotFixture& fixture) { return removeTask(fixture, false); }},
    {QStringLiteral("remove-task-confirmation-blocked"), QSize(240, 160),
     [](ScreenshotFixture& fixture) { return removeTask(fixture, true); }},
});

} // namespace

} // namespace kestrum
