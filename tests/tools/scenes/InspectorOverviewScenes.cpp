// The inspector's Overview: its small widgets, pull-request rows, the repositories card with its
// menu, and the whole tab for a workspace and for sessions in each state that changes it.
#include "../ScreenshotFixture.h"
#include "../ScreenshotScene.h"

#include "support/HookPostClient.h"

#include "views/inspector/overview/CopyButton.h"
#include "views/inspector/overview/CopyableDetailRow.h"
#include "views/inspector/overview/CopyableInlineValue.h"
#include "views/inspector/overview/DetailRow.h"
#include "views/inspector/overview/Disclosure.h"
#include "views/inspector/overview/HiddenObservedRepositoriesDisclosure.h"
#include "views/inspector/overview/Metric.h"
#include "views/inspector/overview/ObservedRepositoriesCard.h"
#include "views/inspector/overview/OverviewView.h"
#include "views/inspector/overview/PullRequestRow.h"
#include "views/inspector/overview/RepositoryActionsMenu.h"
#include "views/inspector/overview/SectionHeader.h"
#include "views/inspector/overview/SessionDetailsDisclosure.h"
#include "views/inspector/overview/WorkspaceOverviewView.h"
#include "views/kit/KestrumCard.h"
#include "views/kit/KestrumTheme.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"
#include "platform/Uuid.h"
#include "state/GitMonitor.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// The same width as in the Changes scenes, used by every Overview scene except the two menu
// scenes.
constexpr int inspectorWidth = 390;

// The layout is parented to the scene, which owns it; margins are 12 on every side, and spacing
// defaults to 10 unless a caller passes another value.
QVBoxLayout* column(QWidget& scene, int spacing = 10) {
    auto* layout = new QVBoxLayout(&scene);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(spacing);
    return layout;
}

// A repository with a commit under observed/<name>, observed in the workspace and read.
ObservedRepositoryRuntime& observe(ScreenshotFixture& fixture, WorkspaceRuntime& workspace,
                                   const QString& name) {
    const TempGitRepository repository = fixture.harness().makeRepository(QStringLiteral("observed/") + name);
    ObservedRepositoryRuntime* observed =
        workspace.addObservedRepository(fileUrl(repository.path(), true), QDateTime::currentDateTimeUtc());
    if (!observed)
        throw ScreenshotFailure("could not observe " + name.toStdString());
    // Unlike the Changes scenes' helper, this one reads the snapshot at once; files written later
    // need another readSnapshot, as repositoriesState does for shared-ui and docs.
    observed->setGit(GitMonitor::readSnapshot(repository.path()));
    return *observed;
}

PullRequestSnapshot pullRequest(qint64 number, const QString& title, PullRequestStatus status, qint64 files,
                                qint64 additions, qint64 deletions) {
    // Starts from the empty snapshot and fills every field; the URL ends with the number, for
    // example /pull/128.
    PullRequestSnapshot snapshot = PullRequestSnapshot::empty();
    snapshot.number = number;
    snapshot.title = title;
    snapshot.url = QUrl(QStringLiteral("https://example.com/kestrum/kestrum/pull/%1").arg(number));
    snapshot.status = status;
    snapshot.changedFiles = files;
    snapshot.additions = additions;
    snapshot.deletions = deletions;
    return snapshot;
}

// The captions, figures, rows and inline values, in their plain and copied looks.
std::unique_ptr<QWidget> widgets(ScreenshotFixture& fixture) {
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::panelBackground());
    QVBoxLayout* layout = column(*scene);
    layout->addWidget(new SectionHeader(QStringLiteral("GIT SUMMARY")));
    auto* metrics = new QWidget;
    auto* metricsRow = new QHBoxLayout(metrics);
    metricsRow->setContentsMargins(0, 0, 0, 0);
    // Each pair holds two C strings, hence fromLatin1 below; the three pairs give three metrics
    // side by side.
    for (const auto& [value, label] : {std::pair{"12", "Changed"}, {"3", "Repos"}, {"14:05", "Updated"}}) {
        auto* metric = new Metric(QString::fromLatin1(label));
        metric->setValue(QString::fromLatin1(value));
        metricsRow->addWidget(metric);
    }
    layout->addWidget(metrics);
    layout->addWidget(new SectionHeader(QStringLiteral("ROWS")));
    auto* status = new DetailRow(QStringLiteral("Status"));
    status->setValue(QStringLiteral("Waiting for input"));
    status->setValueColor(KestrumTheme::waitingAmber());
    layout->addWidget(status);
    auto* longValue = new DetailRow(QStringLiteral("Transcript"));
    longValue->setMonospaced(true);
    longValue->setValueColor(KestrumTheme::warmPaper());
    // A long path under the sandbox home shows how a monospaced value too wide for the row is
    // drawn.
    longValue->setValue(fixture.sandbox().home() +
                        QStringLiteral("/.claude/projects/-home-me-src-kestrum-worktrees-add-login-page/"
                                       "6f1e3a52-7d0c-4c1b-9a55-2b7f0e9d4c31.jsonl"));
    layout->addWidget(longValue);
    auto* id =
        new CopyableDetailRow(QStringLiteral("Claude Code session"), CopyableDetailRow::DisplayStyle::value);
    id->setValue(QStringLiteral("6f1e3a52-7d0c-4c1b-9a55-2b7f0e9d4c31"));
    layout->addWidget(id);
    auto* path =
        new CopyableDetailRow(QStringLiteral("Working directory"), CopyableDetailRow::DisplayStyle::path);
    path->setValue(fixture.sandbox().home() + QStringLiteral("/src/team/kestrum"));
    layout->addWidget(path);
    auto* copied = new CopyableDetailRow(QStringLiteral("Copied"), CopyableDetailRow::DisplayStyle::value);
    copied->setValue(QStringLiteral("main"));
    // A scheduler that does nothing means the copied look is never reset, so the click below
    // leaves the button in its copied state for the capture.
    copied->copyButton().setResetScheduler([](auto, auto) {});
    copied->copyButton().click();
    layout->addWidget(copied);
    auto* branch = new CopyableInlineValue(Symbol::branch);
    branch->setValue(QStringLiteral("feature/login-page"), QStringLiteral("feature/login-page"));
    branch->setValueColor(KestrumTheme::withOpacity(KestrumTheme::warmPaper(), 0.82));
    layout->addWidget(branch, 0, Qt::AlignLeft);
    auto* folder = new CopyableInlineValue;
    // The two texts differ here: one is elided with "..." and the other is the full path. For the
    // branch above they are the same.
    folder->setValue(QStringLiteral("/opt/work/.../kestrum"), QStringLiteral("/opt/work/repos/team/kestrum"));
    folder->setValueColor(KestrumTheme::mutedSteel());
    layout->addWidget(folder, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return scene;
}

// Every status, a hovered link, a failed reading and a long title.
std::unique_ptr<QWidget> pullRequestRows(ScreenshotFixture&) {
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::elevatedBackground());
    QVBoxLayout* layout = column(*scene, 8);
    // Returns the row so that the hovered one can be kept and given an enter event.
    const auto add = [&](const PullRequestSnapshot& snapshot) {
        auto* row = new PullRequestRow;
        row->setSnapshot(snapshot);
        layout->addWidget(row);
        return row;
    };
    add(pullRequest(128, QStringLiteral("Add the login page"), PullRequestStatus::open, 12, 340, 25));
    add(pullRequest(129, QStringLiteral("Draft: session details"), PullRequestStatus::draft, 1, 3, 0));
    add(pullRequest(97, QStringLiteral("Drop the old settings file"), PullRequestStatus::closed, 0, 0, 0));
    add(pullRequest(64, QStringLiteral("Terminal mouse reporting"), PullRequestStatus::merged, 4, 120, 8));
    PullRequestSnapshot unknown =
        pullRequest(65, QStringLiteral("State not reported"), PullRequestStatus::open, 2, 1, 1);
    // Clearing the optional status gives a row with no state reported.
    unknown.status.reset();
    add(unknown);
    PullRequestRow* hovered =
        add(pullRequest(130, QStringLiteral("Hovered link"), PullRequestStatus::open, 3, 10, 2));
    // The enter event is queued, so it reaches the link after the scene has been built and handed
    // back, once the event loop runs again.
    QMetaObject::invokeMethod(
        hovered,
        [hovered] {
            QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
            QApplication::sendEvent(&hovered->link(), &enter);
        },
        Qt::QueuedConnection);
    add(pullRequest(
        131,
        QStringLiteral("A very long pull request title that cannot fit in the inspector's narrow column"),
        PullRequestStatus::open, 27, 1904, 311));
    // An address that is not opened from here: the row without the link's arrow.
    PullRequestSnapshot local =
        pullRequest(132, QStringLiteral("Served from a file"), PullRequestStatus::open, 2, 14, 3);
    // Changing only the URL to a file address gives the local row.
    local.url = QUrl(QStringLiteral("file:///srv/reviews/132.html"));
    add(local);
    // Only the error is set on an otherwise empty snapshot, for the failed-reading row.
    PullRequestSnapshot failed = PullRequestSnapshot::empty();
    failed.error = QStringLiteral("GitHub CLI not found in login shell PATH.");
    add(failed);
    layout->addStretch(1);
    return scene;
}

// The workspace's repository and observed ones in every look: clean, changed with a pull request,
// a failed reading, a worktree of another repository; two hidden ones listed.
WorkspaceRuntime& repositoriesState(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    // README.md is changed before readGit, so the workspace's repository reads as changed.
    TempGitRepository::at(urlPath(main.record().path)).writeFile(QStringLiteral("README.md"), "changed\n");
    fixture.readGit(main);
    main.setPullRequest(
        pullRequest(128, QStringLiteral("Add the login page"), PullRequestStatus::open, 3, 42, 7));
    ObservedRepositoryRuntime& shared = observe(fixture, main, QStringLiteral("shared-ui"));
    const QString sharedPath = urlPath(shared.record().root);
    TempGitRepository::at(sharedPath).writeFile(QStringLiteral("button.css"), "a {}\n");
    TempGitRepository::at(sharedPath).writeFile(QStringLiteral("README.md"), "changed\n");
    // shared-ui was already read by observe; it is read again here so its snapshot includes the
    // two new files.
    shared.setGit(GitMonitor::readSnapshot(sharedPath));
    shared.setPullRequest(
        pullRequest(57, QStringLiteral("Share the button styles"), PullRequestStatus::merged, 2, 18, 4));
    const QString worktree = fixture.sandbox().path(QStringLiteral("observed/shared-ui-hotfix"));
    // Adds a worktree of shared-ui on a new hotfix branch and observes it as a separate
    // repository.
    TempGitRepository::at(sharedPath)
        .git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
              QStringLiteral("hotfix"), worktree});
    ObservedRepositoryRuntime* hotfix =
        main.addObservedRepository(fileUrl(worktree, true), QDateTime::currentDateTimeUtc());
    hotfix->setGit(GitMonitor::readSnapshot(worktree));
    PullRequestSnapshot ghFailed = PullRequestSnapshot::empty();
    ghFailed.error = QStringLiteral("GitHub CLI not found in login shell PATH.");
    hotfix->setPullRequest(ghFailed);
    ObservedRepositoryRuntime& broken = observe(fixture, main, QStringLiteral("docs"));
    QDir(urlPath(broken.record().root) + QStringLiteral("/.git")).removeRecursively();
    // The docs repository is read again after its .git directory is removed, replacing the good
    // snapshot taken by observe.
    broken.setGit(GitMonitor::readSnapshot(urlPath(broken.record().root)));
    // Each repository is observed and read first and then hidden, so the card lists two hidden
    // entries.
    fixture.state().hideObservedRepository(observe(fixture, main, QStringLiteral("vendor-sdk")));
    fixture.state().hideObservedRepository(observe(fixture, main, QStringLiteral("archive")));
    return main;
}

std::unique_ptr<QWidget> repositoriesCard(ScreenshotFixture& fixture, bool expandHidden) {
    WorkspaceRuntime& main = repositoriesState(fixture);
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::panelBackground());
    QVBoxLayout* layout = column(*scene);
    auto* card = new ObservedRepositoriesCard(fixture.refresh());
    card->setWorkspace(main);
    // hiddenDisclosure may be null, so expanding is skipped when the card has none.
    if (expandHidden && card->hiddenDisclosure())
        card->hiddenDisclosure()->disclosure().setExpanded(true);
    layout->addWidget(card);
    layout->addStretch(1);
    return scene;
}

// A menu opened over its row: the menu as a plain child so that it lands in the picture.
std::unique_ptr<QWidget> actionsMenu(ScreenshotFixture& fixture, bool folderGone) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    ObservedRepositoryRuntime& tool = observe(fixture, main, QStringLiteral("tool"));
    // The opener's offered applications are set before rebuild, which builds the menu from them.
    fixture.harness().opener->offered = {
        {QStringLiteral("org.gnome.Nautilus.desktop"),
         QStringLiteral("File Manager"),
         QStringLiteral("folder"),
         {},
         {},
         true},
        {QStringLiteral("org.gnome.Terminal.desktop"),
         QStringLiteral("Terminal"),
         QStringLiteral("terminal"),
         {},
         {},
         true},
        {QStringLiteral("org.gnome.TextEditor.desktop"),
         QStringLiteral("Text Editor"),
         QStringLiteral("app"),
         {},
         {},
         false},
    };
    // The folder is removed before rebuild, so the menu is built for a root that no longer exists.
    if (folderGone)
        QDir(urlPath(tool.record().root)).removeRecursively();
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::panelBackground());
    auto* button = new RepositoryActionsMenu(fixture.state(), scene.get());
    button->setGroup(tool.record().root, ObservedRepositoryRole::observed);
    button->move(12, 12);
    button->rebuild();
    QMenu& menu = button->menu();
    // Reparenting the menu as a plain widget child draws it inside the scene instead of as a
    // separate popup window; it is placed just below the button and sized to its hint.
    menu.setParent(scene.get(), Qt::Widget);
    menu.move(12, 36);
    menu.resize(menu.sizeHint());
    menu.show();
    return scene;
}

std::unique_ptr<QWidget> overview(ScreenshotFixture& fixture, QWidget* view) {
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::panelBackground());
    auto* layout = new QVBoxLayout(scene.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    (void)fixture;
    return scene;
}

std::unique_ptr<QWidget> workspaceOverview(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = repositoriesState(fixture);
    // The view is given the workspace's id rather than the runtime object.
    return overview(fixture, new WorkspaceOverviewView(fixture.refresh(), main.id()));
}

std::unique_ptr<QWidget> missingFolderOverview(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    WorkspaceRuntime& task = fixture.addTask(main, QStringLiteral("Login page"));
    SessionRuntime& session = fixture.addSession(task, SessionState::error, SessionKind::codexCLI);
    // The session is added before the task folder is removed, so the overview shows a session
    // whose working folder is gone.
    QDir(urlPath(task.record().path)).removeRecursively();
    return overview(fixture, new OverviewView(fixture.refresh(), session.id()));
}

// A live Claude Code session that asked for permission, its details open; troubleshooting on, so its
// settings file shows.
std::unique_ptr<QWidget> waitingSessionOverview(ScreenshotFixture& fixture) {
    AppSettingsDocument settings = AppSettingsDocument::defaultValue();
    settings.enableTroubleshootingControls = true;
    // The settings are saved to the store and restoreState is called afterwards, so the state
    // loads them before the session starts; the reverse order would leave troubleshooting off.
    fixture.harness().settingsStore->save(settings);
    fixture.state().restoreState();
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    SessionRuntime& session = fixture.startSession(main, SessionKind::claudeCode);
    hookpost::post(*fixture.state().hookServerPort(),
                   u"/sessions/" + uuidText(session.id()) + u"/hooks/notification",
                   R"({"session_id":"3b0c9c1e-agent","hook_event_name":"Notification",)"
                   R"("message":"Claude needs your permission to use Bash"})",
                   fixture.state().hookToken());
    // The notification must turn the session to waitingForUser before the view is built; otherwise
    // the scene fails.
    if (!waitFor([&] { return session.record().state == SessionState::waitingForUser; }))
        throw ScreenshotFailure("the session did not wait");
    auto* view = new OverviewView(fixture.refresh(), session.id());
    // The details are expanded after construction, so the capture shows them open.
    view->sessionDetails()->disclosure().setExpanded(true);
    return overview(fixture, view);
}

// A Claude Code session restored after a relaunch: stopped, no mouse switch, its details open.
std::unique_ptr<QWidget> historicalSessionOverview(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    SessionRuntime& session = fixture.addSession(main, SessionState::stopped, SessionKind::claudeCode, true);
    auto* view = new OverviewView(fixture.refresh(), session.id());
    view->sessionDetails()->disclosure().setExpanded(true);
    return overview(fixture, view);
}

// A Codex CLI session that failed, its details open: the Status row says "Error" in full.
std::unique_ptr<QWidget> errorSessionOverview(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    SessionRuntime& session = fixture.addSession(main, SessionState::error, SessionKind::codexCLI);
    auto* view = new OverviewView(fixture.refresh(), session.id());
    view->sessionDetails()->disclosure().setExpanded(true);
    return overview(fixture, view);
}

// Registration runs during static initialisation, as in the other scene files.
const bool registered = registerScreenshotScenes({
    {QStringLiteral("inspector-widgets"), QSize(inspectorWidth, 330), widgets},
    {QStringLiteral("pull-request-rows"), QSize(inspectorWidth, 256), pullRequestRows},
    {QStringLiteral("observed-repositories-card"), QSize(inspectorWidth, 640),
     [](ScreenshotFixture& f) { return repositoriesCard(f, false); }},
    {QStringLiteral("observed-repositories-card-hidden-open"), QSize(inspectorWidth, 720),
     [](ScreenshotFixture& f) { return repositoriesCard(f, true); }},
    {QStringLiteral("repository-actions-menu"), QSize(260, 200),
     [](ScreenshotFixture& f) { return actionsMenu(f, false); }},
    {QStringLiteral("repository-actions-menu-folder-gone"), QSize(400, 160),
     [](ScreenshotFixture& f) { return actionsMenu(f, true); }},
    {QStringLiteral("overview-workspace"), QSize(inspectorWidth, 900), workspaceOverview},
    {QStringLiteral("overview-missing-folder"), QSize(inspectorWidth, 700), missingFolderOverview},
    {QStringLiteral("overview-session-waiting"), QSize(inspectorWidth, 900), waitingSessionOverview},
    {QStringLiteral("overview-session-historical"), QSize(inspectorWidth, 700), historicalSessionOverview},
    {QStringLiteral("overview-session-error"), QSize(inspectorWidth, 600), errorSessionOverview},
});

} // namespace

} // namespace kestrum
