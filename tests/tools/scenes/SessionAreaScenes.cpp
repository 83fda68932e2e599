// The session area: the middle pane in each of its states, its header, tab bar, open-in control,
// Codex notice and the close confirmation.
#include "../ScreenshotFixture.h"
#include "../ScreenshotScene.h"

#include "views/kit/KestrumTheme.h"
#include "views/session/HistoricalSessionView.h"
#include "views/session/MainTerminalView.h"
#include "views/session/SessionTabBar.h"
#include "views/session/WorkspaceHeader.h"
#include "views/session/WorkspaceOpenMenu.h"

#include "support/AppStateCoreTestAccess.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalFindBar.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// The size most session-area scenes register with; confirmation also sizes its view to it and
// centres the dialog against its width, so changing it moves the dialog too.
const QSize paneSize(780, 600);

// Builds one entry for the open-in offer list from a display name. The bundle identifier is the
// name lowercased with spaces dropped plus ".desktop", so "File Manager" gives
// "filemanager.desktop", and the application URL is that file under /usr/share/applications. A
// default (invalid) colour leaves the icon unset; any valid colour paints a 32-pixel icon.
WorkspaceOpenApplication openApplication(const QString& name, const QString& symbol, bool known,
                                         const QColor& iconColour = {}) {
    WorkspaceOpenApplication application;
    // remove(u' ') drops only spaces, so "Visual Editor" becomes "visualeditor.desktop"; other
    // characters stay as they are.
    application.bundleIdentifier = name.toLower().remove(u' ') + u".desktop";
    application.displayName = name;
    application.systemImage = symbol;
    application.applicationUrl =
        QUrl::fromLocalFile(u"/usr/share/applications/" + application.bundleIdentifier);
    application.isKnown = known;
    if (iconColour.isValid()) {
        // A stand-in for a desktop icon: a rounded square with the name's initial.
        QPixmap pixmap(32, 32);
        // Filled transparent first so the corners outside the rounded square stay clear rather
        // than holding uninitialised pixels.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(iconColour);
        painter.setPen(Qt::NoPen);
        // The square is inset by 2 pixels on each side of the 32-pixel pixmap, leaving a margin
        // around the shape.
        painter.drawRoundedRect(QRectF(2, 2, 28, 28), 7, 7);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(18);
        font.setBold(true);
        painter.setFont(font);
        // name.left(1) is the first character; an empty name draws no letter.
        painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, name.left(1));
        // The painter is ended before the pixmap is wrapped in a QIcon, so all drawing is finished
        // when the icon takes it.
        painter.end();
        application.icon = QIcon(pixmap);
    }
    return application;
}

// What a typical desktop offers: known destinations first, then the others.
void offerApplications(ScreenshotFixture& fixture) {
    // Replaces any earlier offer list. The order matters: openMenus picks offered[2], the PyCharm
    // entry with its own icon, as the preferred application.
    fixture.harness().opener->offered = {
        openApplication(QStringLiteral("File Manager"), Symbol::folder, true),
        openApplication(QStringLiteral("Terminal"), Symbol::terminal, true),
        openApplication(QStringLiteral("PyCharm"), Symbol::shippingBox, true, QColor(33, 215, 137)),
        openApplication(QStringLiteral("Gedit"), Symbol::app, false),
        openApplication(QStringLiteral("Visual Editor"), Symbol::app, false, QColor(0, 122, 204)),
    };
}

// Deletes the workspace's folder on disk while its record stays in the state, so the views see a
// workspace whose folder is missing.
void removeFolder(const WorkspaceRuntime& workspace) {
    QDir(urlPath(workspace.record().path)).removeRecursively();
}

// The agent's own session id, as its hooks report it.
void captureAgentSessionId(SessionRuntime& session, const QString& agentSessionId) {
    // A session-start hook event: appSessionId ties it to the app's session and sessionId carries
    // the agent's own id. Each call gets a fresh id and the current UTC time.
    HookEvent event;
    event.id = QUuid::createUuid();
    event.name = QStringLiteral("session-start");
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.appSessionId = session.id();
    event.sessionId = agentSessionId;
    session.recordEvent(event);
}

// Builds the whole session area from the fixture's state as it stands, so every scene that uses it
// sets up repositories, sessions and selection before calling it.
std::unique_ptr<QWidget> area(ScreenshotFixture& fixture) {
    return std::make_unique<MainTerminalView>(fixture.state(), fixture.refresh());
}

// Nothing is added to the fixture, so the area is built with no repository at all.
std::unique_ptr<QWidget> welcome(ScreenshotFixture& fixture) {
    return area(fixture);
}

// One repository and no session, with the full offer list for the header's open-in control.
std::unique_ptr<QWidget> empty(ScreenshotFixture& fixture) {
    offerApplications(fixture);
    fixture.addRepository(QStringLiteral("kestrum"));
    return area(fixture);
}

// The task's folder is removed before the task is selected and before the view is built, so the
// view is created over a missing folder.
std::unique_ptr<QWidget> emptyMissing(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    WorkspaceRuntime& task = fixture.addTask(main, QStringLiteral("Move the sidebar to a painted list"));
    removeFolder(task);
    fixture.state().selectWorkspace(task.id());
    return area(fixture);
}

// A live terminal among sessions of other states; `extra` more sessions overflow the strip, and
// with `selectLast` the last of them is selected (scrolled into view).
// A Codex session's title is its prompt, often longer than the whole strip.
const QString longPrompt = QStringLiteral(
    "Rework the session strip so that a selected tab always shows in full, close button included, and "
    "long titles are cut to a tab's most width with the whole title in the tooltip");

// Adds five sessions in a fixed order: waiting Claude, running-command Codex, stopped Claude (with
// true as addSession's fourth argument), a started terminal, then an errored Claude. Then `extra`
// more follow, running at even indices and starting at odd ones; extra 10 makes fifteen tabs in
// all.
std::unique_ptr<QWidget> liveTabs(ScreenshotFixture& fixture, int extra, bool selectLast = false,
                                  bool longTitle = false) {
    offerApplications(fixture);
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    fixture.addSession(main, SessionState::waitingForUser, SessionKind::claudeCode);
    SessionRuntime& codex = fixture.addSession(main, SessionState::runningCommand, SessionKind::codexCLI);
    // With longTitle the Codex tab takes longPrompt as its terminal title, the case where one
    // title is wider than the strip.
    if (longTitle)
        codex.setTerminalTitle(longPrompt, QDateTime::currentDateTimeUtc());
    fixture.addSession(main, SessionState::stopped, SessionKind::claudeCode, true);
    SessionRuntime& terminal = fixture.startSession(main, SessionKind::terminal);
    // The trailing newline makes the shell run the command, so the terminal shows real output.
    terminal.terminalView()->send("echo 'a live terminal session'\n");
    fixture.addSession(main, SessionState::error, SessionKind::claudeCode);
    // last starts at the terminal, so with extra 0 selectLast still selects the terminal.
    SessionRuntime* last = &terminal;
    for (int index = 0; index < extra; ++index)
        last = &fixture.addSession(main, index % 2 ? SessionState::starting : SessionState::running,
                                   SessionKind::claudeCode);
    fixture.state().selectSession(selectLast ? last->id() : terminal.id());
    return area(fixture);
}

// The find bar over a terminal with a six-digit number typed: the field keeps it whole with room left.
std::unique_ptr<QWidget> liveFind(ScreenshotFixture& fixture) {
    offerApplications(fixture);
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    SessionRuntime& terminal = fixture.startSession(main, SessionKind::terminal);
    KestrumTerminalView* view = terminal.terminalView();
    // The typed command and its echoed output each contain the number, so two matching rows mean
    // both lines have arrived.
    view->send("echo 'build 204518 passed'\n");
    // The query is typed once the line and its echo are there: a find bar not yet on screen does not
    // search again when output comes.
    const auto bothLines = [view] {
        const auto terminal = view->lockedTerminal();
        int found = 0;
        // Every row on screen is scanned; each row containing the number counts once, whatever the
        // row holds besides.
        for (int row = 0; row < terminal->rows(); ++row)
            found += terminal->rowText(row).contains(QLatin1String("204518"));
        return found >= 2;
    };
    // waitFor returns false when the condition never held, and the scene fails instead of being
    // taken without output.
    if (!waitFor(bothLines))
        throw ScreenshotFailure("the terminal never showed the echoed line");
    fixture.state().selectSession(terminal.id());
    // The area is built and the find bar opened only after the output is there; the query is set
    // last, into the first QLineEdit found under the find bar.
    auto scene = area(fixture);
    view->showFindBar();
    view->findBar()->findChild<QLineEdit*>()->setText(QStringLiteral("204518"));
    return scene;
}

// A started Codex session with no explicit selection; it is registered twice, once at the narrow
// size, to show how the notice fits there.
std::unique_ptr<QWidget> codexNotice(ScreenshotFixture& fixture) {
    offerApplications(fixture);
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    fixture.startSession(main, SessionKind::codexCLI);
    return area(fixture);
}

// A stopped session of the given kind. withAgentId records an agent session id through a
// session-start event; folderMissing deletes the repository's folder after the session exists but
// before it is selected and the view is built.
std::unique_ptr<QWidget> historical(ScreenshotFixture& fixture, SessionKind kind, bool withAgentId,
                                    bool folderMissing) {
    offerApplications(fixture);
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    SessionRuntime& session = fixture.addSession(main, SessionState::stopped, kind, true);
    if (withAgentId)
        captureAgentSessionId(session, QStringLiteral("agent-7f3c"));
    if (folderMissing)
        removeFolder(main);
    fixture.state().selectSession(session.id());
    return area(fixture);
}

// The session area with its close confirmation laid over it, as the window shows it.
std::unique_ptr<QWidget> confirmation(ScreenshotFixture& fixture, SessionState sessionState,
                                      const QString& title = {}) {
    // The view is made as a child of a backdrop instead of through area(), so the dialog can later
    // be placed in the same scene above it.
    offerApplications(fixture);
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    SessionRuntime& session = fixture.addSession(main, sessionState, SessionKind::claudeCode);
    if (!title.isEmpty())
        session.setTerminalTitle(title, QDateTime::currentDateTimeUtc());
    fixture.state().selectSession(session.id());
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::appBackground());
    auto* view = new MainTerminalView(fixture.state(), fixture.refresh(), scene.get());
    // The backdrop has no layout here, so the view is given the pane's geometry by hand.
    view->setGeometry(QRect(QPoint(), paneSize));
    // requestClose asks for a close, which leads to the tab bar's confirmation; a null box means
    // no confirmation came for this state, and the scene fails.
    view->tabBar().requestClose(session.id());
    QMessageBox* box = view->tabBar().closeConfirmation();
    if (!box)
        throw ScreenshotFailure("no confirmation");
    // Inside the picture rather than a window of its own.
    box->setParent(scene.get(), Qt::Widget);
    // The dialog's own window, which a picture of one widget does not show.
    QPalette window = box->palette();
    window.setColor(QPalette::Window, KestrumTheme::elevatedBackground());
    box->setPalette(window);
    box->setAutoFillBackground(true);
    // Sized after the palette change, then centred across the pane with its top at 120: a box 400
    // wide sits at x (780 - 400) / 2 = 190.
    box->adjustSize();
    box->move((paneSize.width() - box->width()) / 2, 120);
    box->show();
    return scene;
}

// Four headers stacked at full width: the main checkout with no session, a task with a
// running-command session, a folder git cannot read, and a missing deep folder with a waiting
// Codex session.
std::unique_ptr<QWidget> headers(ScreenshotFixture& fixture) {
    offerApplications(fixture);
    AppState& state = fixture.state();
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    WorkspaceRuntime& task =
        fixture.addTask(main, QStringLiteral("Teach the status line about <detached> heads"));
    SessionRuntime& running = fixture.addSession(task, SessionState::runningCommand, SessionKind::claudeCode);
    // A folder git cannot read.
    const QString plainPath = fixture.sandbox().path(QStringLiteral("notes"));
    QDir().mkpath(plainPath);
    const RepositoryRecord notes = AppStateCoreTestAccess::addRepository(state, QStringLiteral("notes"));
    WorkspaceRuntime* plain = AppStateCoreTestAccess::addWorkspace(
        state, notes.mainWorkspaceId, notes.id, WorkspaceKind::mainCheckout(), fileUrl(plainPath, true));
    fixture.readGit(*plain);
    // A missing folder deep in the file system.
    QString deepPath = fixture.sandbox().path(QStringLiteral("archive"));
    // Eight levels are appended, 2016 to 2023, so the path ends
    // ".../archive/quarterly-reports-2016/.../quarterly-reports-2023". Nothing creates it, so the
    // workspace's folder is missing and its path is long.
    for (int level = 0; level < 8; ++level)
        deepPath += QStringLiteral("/quarterly-reports-%1").arg(2016 + level);
    const RepositoryRecord deep = AppStateCoreTestAccess::addRepository(state, QStringLiteral("reports"));
    WorkspaceRuntime* missing = AppStateCoreTestAccess::addWorkspace(
        state, deep.mainWorkspaceId, deep.id, WorkspaceKind::mainCheckout(), fileUrl(deepPath, true));
    SessionRuntime& waiting =
        fixture.addSession(*missing, SessionState::waitingForUser, SessionKind::codexCLI);

    auto scene = ScreenshotFixture::backdrop(KestrumTheme::appBackground());
    auto* column = new QVBoxLayout(scene.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Headers with a null session are shown for the workspace alone.
    const QList<std::pair<WorkspaceRuntime*, SessionRuntime*>> shown{
        {&main, nullptr}, {&task, &running}, {plain, nullptr}, {missing, &waiting}};
    for (const auto& [workspace, session] : shown) {
        auto* header = new WorkspaceHeader(fixture.refresh(), scene.get());
        header->showWorkspace(*workspace, session);
        column->addWidget(header);
    }
    // The stretch keeps the headers at the top at their own heights, with the spare height below
    // them.
    column->addStretch(1);
    return scene;
}

// The open-in control in its four states, and its menu as it opens.
std::unique_ptr<QWidget> openMenus(ScreenshotFixture& fixture) {
    // Four open-in controls are placed 44 pixels apart, at y 16, 60, 104 and 148. Each one's model
    // is made when the control is, and the state changes between the calls give each control a
    // different state.
    AppState& state = fixture.state();
    FakeWorkspaceOpening& opener = *fixture.harness().opener;
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::appBackground());
    const auto control = [&](int y) {
        auto* menu = new WorkspaceOpenMenu(fixture.refresh(), scene.get());
        menu->setModel(WorkspaceOpenMenuModel::make(fixture.refresh(), main));
        menu->move(16, y);
        return menu;
    };
    offerApplications(fixture);
    WorkspaceOpenMenu* first = control(16);
    // The preferred one with an icon of its own.
    state.openWorkspace(main, opener.offered[2]);
    control(60);
    // An empty offer list for the third control.
    opener.offered = {};
    control(104);
    // The fourth control has only File Manager offered, and the folder is renamed away while its
    // model is made, so it sees the folder missing.
    opener.offered = {openApplication(QStringLiteral("File Manager"), Symbol::folder, true)};
    const QString folder = urlPath(main.record().path);
    const QString parked = folder + QStringLiteral("-parked");
    QDir().rename(folder, parked);
    control(148);
    // The folder is renamed back at once, so the menu built next sees it again.
    QDir().rename(parked, folder);

    // The full list is offered again before the first control's menu is filled. aboutToShow is
    // emitted by hand so the menu fills as it would when opening; it is then moved into the scene
    // at x 110, beside the first control.
    offerApplications(fixture);
    QMenu& menu = first->menu();
    Q_EMIT menu.aboutToShow();
    menu.setParent(scene.get(), Qt::Widget);
    menu.adjustSize();
    menu.move(110, 16);
    menu.show();
    return scene;
}

// Registers every scene when the file is loaded. Each entry gives a name, a picture size and a
// builder; the lambdas pass fixed arguments, and codexNotice and liveTabs appear at several sizes.
const bool registered = registerScreenshotScenes({
    {QStringLiteral("session-welcome"), paneSize, welcome},
    {QStringLiteral("session-empty"), paneSize, empty},
    {QStringLiteral("session-empty-missing"), paneSize, emptyMissing},
    {QStringLiteral("session-live-tabs"), paneSize, [](ScreenshotFixture& f) { return liveTabs(f, 0); }},
    {QStringLiteral("session-live-many-tabs"), QSize(620, 300),
     [](ScreenshotFixture& f) { return liveTabs(f, 4); }},
    {QStringLiteral("session-live-fifteen-tabs-last-selected"), QSize(900, 300),
     [](ScreenshotFixture& f) { return liveTabs(f, 10, true); }},
    {QStringLiteral("session-live-long-title"), QSize(900, 300),
     [](ScreenshotFixture& f) { return liveTabs(f, 0, false, true); }},
    {QStringLiteral("session-live-find"), QSize(780, 300), liveFind},
    {QStringLiteral("session-live-codex-notice"), paneSize, codexNotice},
    {QStringLiteral("session-live-codex-notice-narrow"), QSize(420, 360), codexNotice},
    {QStringLiteral("session-historical-claude"), paneSize,
     [](ScreenshotFixture& f) { return historical(f, SessionKind::claudeCode, true, false); }},
    {QStringLiteral("session-historical-codex-fresh"), paneSize,
     [](ScreenshotFixture& f) { return historical(f, SessionKind::codexCLI, false, false); }},
    {QStringLiteral("session-historical-missing"), paneSize,
     [](ScreenshotFixture& f) { return historical(f, SessionKind::codexCLI, true, true); }},
    {QStringLiteral("session-historical-terminal"), paneSize,
     [](ScreenshotFixture& f) { return historical(f, SessionKind::terminal, false, false); }},
    {QStringLiteral("session-confirm-running-command"), paneSize,
     [](ScreenshotFixture& f) { return confirmation(f, SessionState::runningCommand); }},
    {QStringLiteral("session-confirm-waiting"), paneSize,
     [](ScreenshotFixture& f) { return confirmation(f, SessionState::waitingForUser); }},
    {QStringLiteral("session-confirm-running"), paneSize,
     [](ScreenshotFixture& f) { return confirmation(f, SessionState::running); }},
    {QStringLiteral("session-confirm-long-title"), paneSize,
     [](ScreenshotFixture& f) { return confirmation(f, SessionState::running, longPrompt); }},
    {QStringLiteral("session-headers"), QSize(780, 420), headers},
    {QStringLiteral("session-open-menu"), QSize(340, 200), openMenus},
});

} // namespace

} // namespace kestrum
