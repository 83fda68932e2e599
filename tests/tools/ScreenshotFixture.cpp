/*
 * Builds the state one screenshot scene shows inside a sandbox, and turns the app's asynchronous
 * work into blocking steps that throw ScreenshotFailure when a wait times out or the expected
 * result is missing. The constructor points the XDG variables at private folders in the sandbox
 * and then creates the refresh coordinator over state(). Each add helper calls into state(), waits
 * where the work is asynchronous, and reads git so the views get branch data. A scene calls settle
 * once its view is shown, so that scheduled refreshes land before the picture is taken.
 */
#include "ScreenshotFixture.h"

#include "support/AppStateCoreTestAccess.h"

#include "platform/FileUrl.h"

#include <QDir>
#include <QFile>
#include <QWidget>

namespace kestrum {

namespace {

// Every check in this file goes through here, so a broken step becomes an exception that the
// caller of the scene's build can catch and report per scene.
void require(bool condition, const QString& what) {
    if (!condition)
        throw ScreenshotFailure(what.toStdString());
}

} // namespace

ScreenshotFixture::ScreenshotFixture() {
    // Each variable gets its own folder, for example XDG_DATA_HOME gets xdg/xdg_data_home, with
    // mode 0700, which the XDG base directory rules require of XDG_RUNTIME_DIR.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = sandbox().path(QStringLiteral("xdg/") + QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        sandbox().setEnvironment(name, QFile::encodeName(folder));
    }
    m_refresh = std::make_unique<WindowRefreshCoordinator>(state());
}

ScreenshotFixture::~ScreenshotFixture() {
    // Members would destroy m_refresh first anyway; resetting it here moves that ahead of ending
    // the session children.
    m_refresh.reset();
    endSessionChildren(state());
}

WorkspaceRuntime& ScreenshotFixture::addRepository(const QString& name) {
    const TempGitRepository repository = m_harness.makeRepository(QStringLiteral("repos/") + name);
    m_harness.registerFolder(repository.path());
    WorkspaceRuntime* workspace = state().selectedWorkspace();
    // Registering selects the folder, so the selected workspace must be this repository, compared
    // as a directory file URL.
    require(workspace && workspace->record().path == fileUrl(repository.path(), true),
            u"could not register " + repository.path());
    readGit(*workspace);
    return *workspace;
}

WorkspaceRuntime& ScreenshotFixture::addTask(const WorkspaceRuntime& mainCheckout, const QString& name) {
    const qsizetype before = state().tasks().size();
    state().createTask(mainCheckout.record().repositoryId, name, QStringLiteral("main"),
                       QStringLiteral("kestrum"));
    // Success needs the task operation to finish within 30 seconds and the task list to have
    // grown; the operation's error, if any, goes into the message.
    require(waitFor([&] { return !state().isPerformingTaskOperation(); }, 30000) &&
                state().tasks().size() > before,
            u"could not create the task " + name + u": " + state().taskOperationError().value_or(QString()));
    // The new task is taken to be the last one in the list.
    WorkspaceRuntime* workspace = state().workspace(state().tasks().last().workspaceId);
    require(workspace, u"no workspace for the task " + name);
    readGit(*workspace);
    return *workspace;
}

SessionRuntime& ScreenshotFixture::addSession(const WorkspaceRuntime& workspace, SessionState sessionState,
                                              SessionKind kind, bool historical) {
    // Later sessions sort after earlier ones, as the views order them by creation.
    const QDateTime createdAt = QDateTime::currentDateTimeUtc().addSecs(state().sessions().size());
    SessionRuntime* session = AppStateCoreTestAccess::addSession(state(), workspace.id(), createdAt, kind,
                                                                 sessionState, historical);
    m_refresh->schedule();
    return *session;
}

SessionRuntime& ScreenshotFixture::startSession(const WorkspaceRuntime& workspace, SessionKind kind) {
    // The hook server starts only for the first live session, and the wait lasts until it reports
    // a port.
    if (!state().hookServerPort()) {
        state().startHookServer();
        require(waitFor([&] { return state().hookServerPort().has_value(); }),
                QStringLiteral("no hook server"));
    }
    const qsizetype before = state().sessions().size();
    state().createSession(kind, workspace.id());
    // createSession is checked right away, without waiting; the status message explains a refusal.
    require(state().sessions().size() > before,
            u"could not start a session: " + state().statusMessage().value_or(QString()));
    return *state().sessions().last();
}

void ScreenshotFixture::readGit(WorkspaceRuntime& workspace) {
    // Shared ownership lets the callback write the flag safely even if it fires after the wait
    // gave up and this frame is gone.
    auto done = std::make_shared<bool>(false);
    AppStateCoreTestAccess::refreshRepositoriesNow(state(), workspace, [done] { *done = true; });
    require(waitFor([&] { return *done; }, 30000),
            u"git was not read in " + urlPath(workspace.record().path));
}

void ScreenshotFixture::settle() {
    m_refresh->schedule();
    // Spins the event loop for 100 ms so queued work and the scheduled refresh can run.
    QTest::qWait(100);
}

std::unique_ptr<QWidget> ScreenshotFixture::backdrop(const QColor& background) {
    auto widget = std::make_unique<QWidget>();
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    widget->setPalette(palette);
    // Without auto fill the Window colour set above is not painted behind the children.
    widget->setAutoFillBackground(true);
    return widget;
}

} // namespace kestrum
