// The whole main window over a sandbox with repositories, tasks, sessions and hook events; its quit
// alert, the About window, the empty state and the window across widths.
#include "../ScreenshotFixture.h"
#include "../ScreenshotScene.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/HookPostClient.h"

#include "app/AboutWindowController.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/QuitAlert.h"
#include "app/UpdateService.h"
#include "models/AppVersionInfo.h"
#include "platform/FileUrl.h"
#include "platform/Uuid.h"
#include "state/GitMonitor.h"
#include "views/inspector/InspectorView.h"
#include "views/inspector/SegmentedControl.h"
#include "views/inspector/activity/ActivityListView.h"
#include "views/inspector/activity/ActivityView.h"
#include "views/inspector/activity/HookEventListModel.h"
#include "views/kit/WindowRefresh.h"
#include "views/session/SessionTabBar.h"
#include "views/sidebar/CreateTaskSheet.h"
#include "views/sidebar/RemoveRepositorySheet.h"
#include "views/sidebar/RepositorySection.h"
#include "views/sidebar/WorkspaceRow.h"
#include "views/window/AboutKestrumView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>

namespace kestrum {

namespace {

// Size of most scenes. It is both the registered scene size and shownWindow's default fixed size,
// so the two agree.
const QSize windowSize(1440, 900);
// The narrow size shared by the "window-900-…" scenes. It is registered and passed to shownWindow
// from this one constant.
const QSize narrowWindowSize(900, 700);

// Runs git in folder with an author name and email given by -c, so commits work without any user
// git configuration. Throws ScreenshotFailure if git fails to finish within 30 s or exits
// non-zero, so no scene is drawn over a half-built sandbox.
void git(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Kestrum"), QStringLiteral("-c"),
                              QStringLiteral("user.email=kestrum@example.invalid")} +
                      arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        throw ScreenshotFailure("git " + arguments.join(u' ').toStdString() + " failed in " +
                                folder.toStdString());
}

// Creates any missing parent folders, then writes text, replacing any earlier file. Throws if the
// file cannot be opened or if fewer than text.size() bytes were written.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        throw ScreenshotFailure("could not write " + path.toStdString());
}

// The main window over the fixture's state; its delegate, update service and About window go with it.
std::unique_ptr<MainWindow> mainWindow(ScreenshotFixture& fixture) {
    // MainWindow is handed references to all three objects, so they must outlive it. The delegate
    // and update service become the window's children and go with it. The About controller is
    // deleted from the window's destroyed signal instead.
    auto* delegate = new AppDelegate;
    auto* updates = new UpdateService(QString(), QStringLiteral("1.4"));
    auto* about = new AboutWindowController;
    auto window = std::make_unique<MainWindow>(*delegate, *updates, *about);
    delegate->setParent(window.get());
    updates->setParent(window.get());
    QObject::connect(window.get(), &QObject::destroyed, [about] { delete about; });
    // The window shows the fixture's state before the delegate is given the window and the state.
    window->showState(fixture.state());
    delegate->setMainWindow(window.get());
    delegate->setAppState(&fixture.state());
    return window;
}

// A repository observed by the workspace's agent, read from a real checkout.
ObservedRepositoryRuntime& observe(ScreenshotFixture& fixture, WorkspaceRuntime& workspace,
                                   const QString& name) {
    // A real git repository under the harness's "observed/<name>" folder, so the snapshot below is
    // read from an actual checkout.
    const TempGitRepository repository = fixture.harness().makeRepository(QStringLiteral("observed/") + name);
    ObservedRepositoryRuntime* observed =
        workspace.addObservedRepository(fileUrl(repository.path(), true), QDateTime::currentDateTimeUtc());
    // A null result from addObservedRepository ends the scene with a failure instead of being
    // dereferenced.
    if (!observed)
        throw ScreenshotFailure("could not observe " + name.toStdString());
    // The git snapshot is read synchronously, so the observed repository has its changes before
    // anything is drawn.
    observed->setGit(GitMonitor::readSnapshot(repository.path()));
    return *observed;
}

// Non-owning pointers into the fixture's state, for scenes to act on after populate() returns.
struct Populated {
    WorkspaceRuntime* main = nullptr;
    WorkspaceRuntime* task = nullptr;
    ObservedRepositoryRuntime* observed = nullptr;
    SessionRuntime* terminal = nullptr;
    SessionRuntime* codex = nullptr;
};

// Two repositories, one with two tasks (one with an uncommitted change, a type change and a long
// line), an observed repository with an open pull request and a hidden one, troubleshooting on, a
// historical Claude Code session, a live terminal and a live Codex session with a few hook events.
Populated populate(ScreenshotFixture& fixture) {
    // Settings are copied, changed and written back through the test access. Troubleshooting
    // controls are what make the inspector offer its Activity tab.
    AppSettingsDocument settings = fixture.state().appSettings();
    settings.enableTroubleshootingControls = true;
    AppStateCoreTestAccess::setAppSettings(fixture.state(), settings);

    // website is added first and given no tasks or sessions, so it stays a main checkout without
    // sessions.
    WorkspaceRuntime& website = fixture.addRepository(QStringLiteral("website"));
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    const QString mainPath = urlPath(main.record().path);
    // These files are committed, so the task's edits below show as changes against a real commit.
    writeFile(mainPath + QStringLiteral("/src/session.cpp"), "int sessions() { return 0; }\n");
    writeFile(mainPath + QStringLiteral("/docs/guide.md"), "# Guide\n\nStart here.\n");
    git(mainPath, {QStringLiteral("add"), QStringLiteral(".")});
    git(mainPath,
        {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Sources")});
    // Re-reads the main checkout's git state after the commit, so it shows as clean rather than as
    // the files just written.
    fixture.readGit(main);

    // Only the first task gets edits and sessions. The second is only another row in the sidebar.
    WorkspaceRuntime& login = fixture.addTask(main, QStringLiteral("Add login page"));
    fixture.addTask(main, QStringLiteral("Update docs"));
    const QString taskPath = urlPath(login.record().path);
    writeFile(
        taskPath + QStringLiteral("/src/session.cpp"),
        "int sessions() {\n    // The login page counts as a session of its own once the user signed in, "
        "whatever the agent reported before the page was shown for the first time.\n    return 1;\n}\n");
    // The committed file is removed before linking because QFile::link does not overwrite an
    // existing entry. Replacing a file by a symbolic link shows in git as a type change.
    QFile::remove(taskPath + QStringLiteral("/docs/guide.md"));
    if (!QFile::link(QStringLiteral("../README.md"), taskPath + QStringLiteral("/docs/guide.md")))
        throw ScreenshotFailure("could not link the guide");
    writeFile(taskPath + QStringLiteral("/src/login.cpp"), "// The login page.\n");
    fixture.readGit(login);

    ObservedRepositoryRuntime& observed = observe(fixture, login, QStringLiteral("design-system"));
    // Starts from an empty snapshot and fills the fields an open pull request row shows: number,
    // title, link, status and the change counts.
    PullRequestSnapshot pullRequest = PullRequestSnapshot::empty();
    pullRequest.number = 128;
    pullRequest.title = QStringLiteral("Add the login form components");
    pullRequest.url = QUrl(QStringLiteral("https://example.com/kestrum/design-system/pull/128"));
    pullRequest.status = PullRequestStatus::open;
    pullRequest.changedFiles = 6;
    pullRequest.additions = 214;
    pullRequest.deletions = 18;
    observed.setPullRequest(pullRequest);
    const QString observedPath = urlPath(observed.record().root);
    // This file is written after observe() took its reading, so the snapshot is read again to
    // include it as an uncommitted change.
    writeFile(observedPath + QStringLiteral("/src/LoginForm.tsx"),
              "export function LoginForm() {\n  return <form aria-label=\"Sign in\" />;\n}\n");
    observed.setGit(GitMonitor::readSnapshot(observedPath));
    // A second observed repository is made and hidden at once, so state holds an observed
    // repository the Overview does not list.
    fixture.state().hideObservedRepository(observe(fixture, login, QStringLiteral("old-prototype")));

    // A stopped Claude Code session, the historical one among the live ones below.
    fixture.addSession(login, SessionState::stopped, SessionKind::claudeCode, true);
    Populated populated;
    populated.main = &main;
    populated.task = &login;
    populated.observed = &observed;
    populated.terminal = &fixture.startSession(login, SessionKind::terminal);
    populated.codex = &fixture.startSession(login, SessionKind::codexCLI);
    // Hook events go over HTTP to the state's own hook server, at the port it reports. The path is
    // /sessions/<Codex session id>/hooks/<event>, and each request carries the state's token.
    const quint16 port = *fixture.state().hookServerPort();
    const QString path = u"/sessions/" + uuidText(populated.codex->id()) + u"/hooks/";
    // Each body carries the task's folder as cwd, in a JSON fragment spliced into the bodies
    // below.
    const QByteArray cwd = "\"cwd\":\"" + taskPath.toUtf8() + "\"";
    // Posted in this order: session-start, user-prompt-submit, pre-tool-use and post-tool-use for
    // the same Bash command.
    hookpost::post(port, path + u"session-start", "{" + cwd + "}", fixture.state().hookToken());
    hookpost::post(port, path + u"user-prompt-submit",
                   "{" + cwd + ",\"prompt\":\"Add a login page with email and password\"}",
                   fixture.state().hookToken());
    hookpost::post(port, path + u"pre-tool-use",
                   "{" + cwd + R"(,"tool_name":"Bash","tool_input":{"command":"make test"}})",
                   fixture.state().hookToken());
    hookpost::post(port, path + u"post-tool-use",
                   "{" + cwd + R"(,"tool_name":"Bash","tool_input":{"command":"make test"}})",
                   fixture.state().hookToken());
    // The task and its terminal session are selected. The terminal is also the session quitAlert
    // puts into a running command.
    fixture.state().selectWorkspace(login.id());
    fixture.state().selectSession(populated.terminal->id());
    (void)website;
    // Lets the posted hooks and git readings land before any window is built over the state.
    fixture.settle();
    return populated;
}

// A window with a dialog of its own drawn over it where the desktop would place it: centred.
class WindowWithDialog final : public QWidget {
public:
    // Takes ownership of the main window. The dialog is held through a QPointer, so if it is
    // deleted, painting just shows the window.
    WindowWithDialog(std::unique_ptr<MainWindow> window, QWidget* dialog)
        : m_window(std::move(window)), m_dialog(dialog) {}

protected:
    // Each paint fixes the main window to this widget's size and grabs it. If there is a dialog,
    // it dims the whole area with black at alpha 60 and draws the dialog centred. Example: at
    // 1440×900, rect().center() is (719, 449). A 400×200 dialog, whose own centre is (199, 99),
    // lands with its top-left at (520, 350).
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_window->setFixedSize(size());
        painter.drawPixmap(0, 0, m_window->grab());
        if (!m_dialog)
            return;
        const QPixmap dialog = m_dialog->grab();
        QRect frame(QPoint(), dialog.size());
        frame.moveCenter(rect().center());
        painter.fillRect(rect(), QColor(0, 0, 0, 60));
        painter.drawPixmap(frame.topLeft(), dialog);
    }

private:
    std::unique_ptr<MainWindow> m_window;
    QPointer<QWidget> m_dialog;
};

// The populated window without showing or sizing it. It is registered once at the default size and
// again for each tested width.
std::unique_ptr<QWidget> wholeWindow(ScreenshotFixture& fixture) {
    populate(fixture);
    return mainWindow(fixture);
}

// The window shown at its size and brought up to date, for a scene to act on.
std::unique_ptr<MainWindow> shownWindow(ScreenshotFixture& fixture, QSize size = windowSize) {
    // The fixed size makes the layout match the scene size exactly. The settle after show() lets
    // the refresh and layout land before the scene acts.
    auto window = mainWindow(fixture);
    window->setFixedSize(size);
    window->show();
    fixture.settle();
    return window;
}

// Returns the first child of that type anywhere under window. It throws instead of returning null,
// so scenes can use the result directly.
template <typename Widget> Widget& find(QWidget& window) {
    auto* widget = window.findChild<Widget*>();
    if (!widget)
        throw ScreenshotFailure("the window has no such view");
    return *widget;
}

// Searches the task's repository groups for the one belonging to the observed repository; if
// several match, the last one wins. Its id is then passed to showChanges.
std::unique_ptr<QWidget> changes(ScreenshotFixture& fixture, QSize size = windowSize) {
    const Populated populated = populate(fixture);
    auto window = shownWindow(fixture, size);
    std::optional<QString> group;
    for (const RepositoryGitGroup& candidate : window->refresh()->repositoryGroups(*populated.task)) {
        if (candidate.observedRepositoryId == populated.observed->id())
            group = candidate.id;
    }
    if (!group)
        throw ScreenshotFailure("no group for the observed repository");
    // Opens the inspector's Changes tab focused on that group.
    find<InspectorView>(*window).showChanges(group);
    return window;
}

// A window 900 wide, as on half a laptop's screen: the session area is narrower than the empty
// workspace's row of buttons, and a long title's tab is wider than the room beside "New Session".
std::unique_ptr<QWidget> narrowEmptyWorkspace(ScreenshotFixture& fixture) {
    populate(fixture);
    WorkspaceRuntime* website = nullptr;
    // Takes the last workspace, in workspaces() order, that is a main checkout without sessions.
    // After populate, both repositories' main checkouts qualify, since sessions were added only to
    // the task.
    for (const std::shared_ptr<WorkspaceRuntime>& workspace : fixture.state().workspaces()) {
        if (fixture.state().sessions(*workspace).isEmpty() && workspace->record().kind.isMainCheckout())
            website = workspace.get();
    }
    if (!website)
        throw ScreenshotFailure("no workspace without sessions");
    // Selecting a workspace without sessions puts its empty state in the session area at 900 px.
    fixture.state().selectWorkspace(website->id());
    return shownWindow(fixture, narrowWindowSize);
}

std::unique_ptr<QWidget> narrowLongTitle(ScreenshotFixture& fixture) {
    const Populated populated = populate(fixture);
    // The title goes to the Codex session, and that session is then selected so its tab is the one
    // drawn.
    populated.codex->setTerminalTitle(
        QStringLiteral("Refactor the session strip so that a long prompt never hides the close button"),
        QDateTime::currentDateTimeUtc());
    fixture.state().selectSession(populated.codex->id());
    return shownWindow(fixture, narrowWindowSize);
}

// The Activity tab with its second event open; with the keyboard on that event when asked, as Tab and
// Down put it there.
std::unique_ptr<QWidget> activity(ScreenshotFixture& fixture, bool keyboardOnEvent = false) {
    const Populated populated = populate(fixture);
    // The Codex session is the one that received the hook events, so its Activity has rows.
    fixture.state().selectSession(populated.codex->id());
    auto window = shownWindow(fixture);
    InspectorView& inspector = find<InspectorView>(*window);
    // activityView() exists only once the Activity tab is shown and has been settled. A null
    // result ends the scene with a failure.
    inspector.selectTab(InspectorTab::activity);
    fixture.settle();
    if (!inspector.activityView())
        throw ScreenshotFailure("no activity list");
    // Expands the row at index 1, the second event in the list.
    inspector.activityView()->setExpanded(1, true);
    if (keyboardOnEvent) {
        ActivityListView& list = *inspector.activityView()->list();
        // Activating the window and focusing with TabFocusReason makes the list draw focus as if
        // reached by the keyboard. Index 1 puts the keyboard on the expanded event.
        QApplication::setActiveWindow(window.get());
        list.setFocus(Qt::TabFocusReason);
        list.setCurrentIndex(list.eventModel().index(1));
        fixture.settle();
    }
    return window;
}

// Finds the sidebar section whose repository id matches the workspace record's. Throws when none
// does.
RepositorySection& section(QWidget& window, const WorkspaceRuntime& main) {
    for (RepositorySection* section : window.findChildren<RepositorySection*>()) {
        if (section->repository().id == main.record().repositoryId)
            return *section;
    }
    throw ScreenshotFailure("no section for the repository");
}

std::unique_ptr<QWidget> createTaskSheet(ScreenshotFixture& fixture) {
    const Populated populated = populate(fixture);
    auto window = shownWindow(fixture);
    RepositorySection& repository = section(*window, *populated.main);
    // After opening and settling, the sheet pointer is read. If it is null, WindowWithDialog draws
    // the window alone.
    repository.openCreateTaskSheet();
    fixture.settle();
    QWidget* sheet = repository.createTaskSheet();
    return std::make_unique<WindowWithDialog>(std::move(window), sheet);
}

std::unique_ptr<QWidget> removeRepositorySheet(ScreenshotFixture& fixture) {
    const Populated populated = populate(fixture);
    auto window = shownWindow(fixture);
    RepositorySection& repository = section(*window, *populated.main);
    repository.openRemoveRepositorySheet();
    fixture.settle();
    QWidget* sheet = repository.removeRepositorySheet();
    return std::make_unique<WindowWithDialog>(std::move(window), sheet);
}

// Closing the live Codex session through the tab bar is expected to raise a confirmation. That
// confirmation is drawn centred over the window.
std::unique_ptr<QWidget> closeSession(ScreenshotFixture& fixture) {
    const Populated populated = populate(fixture);
    auto window = shownWindow(fixture);
    SessionTabBar& tabs = find<SessionTabBar>(*window);
    tabs.requestClose(populated.codex->id());
    fixture.settle();
    return std::make_unique<WindowWithDialog>(std::move(window), tabs.closeConfirmation());
}

std::unique_ptr<QWidget> quitAlert(ScreenshotFixture& fixture) {
    const Populated populated = populate(fixture);
    auto window = shownWindow(fixture);
    // Set just before closing: the command poll resets a state no process backs, and showing the
    // window can take longer than its grace on a loaded machine.
    populated.terminal->setState(SessionState::runningCommand);
    // With a session running a command, close() must leave a QuitAlert among the window's
    // children. If none is found, the scene fails.
    window->close();
    QWidget* alert = window->findChild<QuitAlert*>();
    if (!alert)
        throw ScreenshotFailure("closing the window asked nothing");
    return std::make_unique<WindowWithDialog>(std::move(window), alert);
}

// The keyboard on a control as Tab puts it there: the ring on an unselected sidebar row, or on the
// inspector's chosen (orange) tab.
std::unique_ptr<QWidget> keyboardFocus(ScreenshotFixture& fixture, bool onInspectorTab) {
    populate(fixture);
    auto window = shownWindow(fixture);
    QApplication::setActiveWindow(window.get());
    QWidget* target = nullptr;
    if (onInspectorTab) {
        // The first segment is the one chosen on a freshly shown window, so the focus ring is
        // drawn on the chosen tab.
        target = find<InspectorView>(*window).picker().segment(0);
    } else {
        // If there are several unselected rows, the last one found gets the focus.
        for (WorkspaceRow* row : window->findChildren<WorkspaceRow*>()) {
            if (!row->model().isSelected)
                target = row;
        }
    }
    if (!target)
        throw ScreenshotFailure("nothing to focus");
    target->setFocus(Qt::TabFocusReason);
    fixture.settle();
    return window;
}

// The About view alone, not tied to the fixture. Fixed version and build strings keep its picture
// stable from run to run.
std::unique_ptr<QWidget> aboutWindow(ScreenshotFixture&) {
    AppVersionInfo version;
    version.version = QStringLiteral("1.4");
    version.build = QStringLiteral("212");
    return std::make_unique<AboutKestrumView>(version);
}

// Registration runs during static initialisation of this file; the bool only gives the call a
// place to run. Each entry pairs a scene name and size with the function that builds its widget.
const bool registered = registerScreenshotScenes({
    {QStringLiteral("window"), windowSize, wholeWindow},
    {QStringLiteral("window-welcome"), windowSize,
     [](ScreenshotFixture& fixture) -> std::unique_ptr<QWidget> { return mainWindow(fixture); }},
    // The panes across widths: at 1,120 px between the dividers or less, the default fractions. Below
    // the window's minimum width only where a window manager does not keep to it (or without one).
    {QStringLiteral("window-width-683"), QSize(683, 760), wholeWindow},
    {QStringLiteral("window-width-760"), QSize(760, 760), wholeWindow},
    {QStringLiteral("window-width-860"), QSize(860, 760), wholeWindow},
    {QStringLiteral("window-width-960"), QSize(960, 760), wholeWindow},
    {QStringLiteral("window-width-minimum"), QSize(MainWindow::minimumWindowWidth, 760), wholeWindow},
    {QStringLiteral("window-width-1122"), QSize(1122, 760), wholeWindow},
    {QStringLiteral("window-width-1600"), QSize(1600, 760), wholeWindow},
    {QStringLiteral("window-quit-alert"), windowSize, quitAlert},
    {QStringLiteral("window-changes"), windowSize,
     [](ScreenshotFixture& fixture) { return changes(fixture); }},
    {QStringLiteral("window-900-changes"), narrowWindowSize,
     [](ScreenshotFixture& fixture) { return changes(fixture, narrowWindowSize); }},
    {QStringLiteral("window-900-empty-workspace"), narrowWindowSize, narrowEmptyWorkspace},
    {QStringLiteral("window-900-long-title"), narrowWindowSize, narrowLongTitle},
    {QStringLiteral("window-activity"), windowSize,
     [](ScreenshotFixture& fixture) { return activity(fixture); }},
    {QStringLiteral("window-create-task-sheet"), windowSize, createTaskSheet},
    {QStringLiteral("window-remove-repository-sheet"), windowSize, removeRepositorySheet},
    {QStringLiteral("window-close-session"), windowSize, closeSession},
    {QStringLiteral("window-about"), AboutWindowController::windowSize, aboutWindow},
    {QStringLiteral("window-keyboard-focus-row"), windowSize,
     [](ScreenshotFixture& fixture) { return keyboardFocus(fixture, false); }},
    {QStringLiteral("window-keyboard-focus-inspector-tab"), windowSize,
     [](ScreenshotFixture& fixture) { return keyboardFocus(fixture, true); }},
    {QStringLiteral("window-keyboard-focus-activity-event"), windowSize,
     [](ScreenshotFixture& fixture) { return activity(fixture, true); }},
});

} // namespace

} // namespace kestrum
