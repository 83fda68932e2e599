/*
 * Implements the harness that builds an AppState on real stores and services inside a sandbox,
 * plus the counting stores and the fake opener it hands to that state. The constructor points the
 * application's paths at the sandbox and installs a fake gh before the first state is made.
 * makeState keeps raw pointers to the stores and opener it moves into the state, so those pointers
 * change on each relaunch. Teardown and relaunch both drop the state, then wait for background
 * work and flush deferred deletes before anything else runs.
 */
#include "AppStateTestSupport.h"

#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/git/GitWorktreeService.h"
#include "services/hooks/HookServer.h"
#include "services/processes/TerminalSessionConfigurator.h"
#include "state/GitMonitor.h"
#include "state/PullRequestMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

namespace kestrum {

void CountingStateStore::save(const AppStateDocument& document)
{
    // The count rises before the failure check, so a failed save still counts; with failSaves set
    // the real file is not written.
    ++saves;
    if (failSaves)
        throw AppStateStoreError::fileSystem(QStringLiteral("The disk is full."));
    AppStateStore::save(document);
}

void CountingSettingsStore::save(const AppSettingsDocument& document)
{
    ++saves;
    if (failSaves)
        throw AppSettingsStoreError::fileSystem(QStringLiteral("The disk is full."));
    AppSettingsStore::save(document);
}

QList<WorkspaceOpenApplication> FakeWorkspaceOpening::applications(const QUrl&)
{
    ++enumerations;
    return offered;
}

void FakeWorkspaceOpening::open(const QUrl& folder, const WorkspaceOpenApplication& application,
                                WorkspaceOpenCompletion completion)
{
    // Recorded at once, before the completion runs, so a test sees the request even while the
    // completion is still pending.
    opened.append({folder, application.bundleIdentifier});
    // Copied by value, so the worker thread never reads the fake's fields, which the test may
    // change after open returns.
    const std::optional<WorkspaceOpenFailure> result = failure;
    const bool direct = completeOnWorkerThread;
    // A new thread for each call; it is deleted through deleteLater once it has finished.
    QThread* thread = QThread::create([result, direct, completion = std::move(completion)] {
        if (direct)
            return completion(result);
        // The queued call runs on the application object's thread the next time its event loop
        // turns.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [result, completion] { completion(result); }, Qt::QueuedConnection);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

AppStateHarness::AppStateHarness(AppStateHarnessOptions options) : m_options(options)
{
    // The runtime folder is created and made owner-only before it becomes the temporary override.
    QDir().mkpath(m_sandbox.path(QStringLiteral("runtime")));
    QFile::setPermissions(m_sandbox.path(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    AppPaths::setApplicationSupportOverride(applicationSupport());
    AppPaths::setTemporaryOverride(m_sandbox.path(QStringLiteral("runtime")));
    AppPaths::setHomeOverride(m_sandbox.home());
    m_gh = std::make_unique<FakeGhCommand>();
    // Default gh answer: an empty list on stdout, an error message on stderr, and exit code 1.
    m_gh->answer("[]", "no pull requests found for branch \"main\"", 1);
    makeState();
}

AppStateHarness::~AppStateHarness()
{
    // The state goes first, so nothing it owns can start new work while the harness waits.
    m_state.reset();
    // Readings still running use the sandbox's fake gh and repositories: let them end first.
    waitForBackgroundWork(30000);
    // Flushes deleteLater requests, such as finished opener threads, before the path overrides are
    // cleared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppPaths::clearOverrides();
}

void AppStateHarness::makeState()
{
    if (m_state) {
        m_state.reset();
        // A relaunch follows an exit: the old state's readings end before the new state starts, or a
        // late one (a gh call, a git reading) would count as the new state's.
        waitForBackgroundWork(30000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    AppState::Services services;
    // Raw pointers are taken before the unique pointers move into services, so they point at the
    // objects the new state holds.
    auto state = std::make_unique<CountingStateStore>(fileUrl(stateFilePath()));
    auto settings = std::make_unique<CountingSettingsStore>(fileUrl(applicationSupport() + u"/settings.yaml"));
    auto openerFake = std::make_unique<FakeWorkspaceOpening>();
    stateStore = state.get();
    settingsStore = settings.get();
    opener = openerFake.get();
    services.stateStore = std::move(state);
    services.settingsStore = std::move(settings);
    services.worktreeService
        = std::make_unique<GitWorktreeService>(fileUrl(applicationSupport() + u"/Worktrees", true));
    services.terminalSessionConfigurator
        = std::make_unique<TerminalSessionConfigurator>(fileUrl(m_sandbox.home() + u"/.kestrum", true));
    services.workspaceOpener = std::move(openerFake);
    // chosenFolder is read when the state calls the chooser, not now, so a test can set it just
    // before choosing.
    services.chooseFolder = [this] { return chosenFolder; };
    services.gitMonitor = std::make_unique<GitMonitor>(m_options.gitMonitorPeriod);
    services.pullRequestMonitor = std::make_unique<PullRequestMonitor>(m_options.pullRequestTimeLimit);
    services.hookServerRestartDelay = m_options.hookServerRestartDelay;
    services.titleSaveDelay = m_options.titleSaveDelay;
    services.stateSaveRetryInterval = m_options.stateSaveRetryInterval;
    services.locateClaudeSession = m_options.locateClaudeSession;
    m_state = std::make_unique<AppState>(std::move(services));
}

void AppStateHarness::relaunch()
{
    makeState();
}

TempGitRepository AppStateHarness::makeRepository(const QString& relative)
{
    TempGitRepository repository = TempGitRepository::init(m_sandbox.path(relative));
    repository.commitFile(QStringLiteral("README.md"), "hello\n", QStringLiteral("initial"));
    return repository;
}

void AppStateHarness::registerFolder(const QString& path)
{
    chosenFolder = fileUrl(path, true);
    m_state->chooseRepository();
    // chooseRepository only starts the resolution; the wait returns once the state stops resolving
    // or after 30 seconds, without telling which happened.
    waitFor([this] { return !m_state->isResolvingRepository(); }, 30'000);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace kestrum
