#pragma once

#include "TempGitRepository.h"
#include "FakeGhCommand.h"

#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "services/opening/WorkspaceOpening.h"
#include "state/AppState.h"

#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrum {

// A real state store in the test's folder that counts its saves and can be told to fail them.
class CountingStateStore : public AppStateStore {
public:
    using AppStateStore::AppStateStore;
    void save(const AppStateDocument& document) override;
    int saves = 0;
    bool failSaves = false;
};

class CountingSettingsStore : public AppSettingsStore {
public:
    using AppSettingsStore::AppSettingsStore;
    void save(const AppSettingsDocument& document) override;
    int saves = 0;
    bool failSaves = false;
};

// Lists a fixed set of applications and records what it was asked to open.
class FakeWorkspaceOpening : public WorkspaceOpening {
public:
    QList<WorkspaceOpenApplication> applications(const QUrl& folder) override;
    void open(const QUrl& folder, const WorkspaceOpenApplication& application,
              WorkspaceOpenCompletion completion) override;

    QList<WorkspaceOpenApplication> offered;
    // How often the applications were listed.
    int enumerations = 0;
    QList<std::pair<QUrl, QString>> opened; // folder and bundle identifier
    // The failure to report; the completion runs on a thread of its own and hops to the GUI thread,
    // as the real opener's does.
    std::optional<WorkspaceOpenFailure> failure;
    // Calls the completion on that thread itself instead of hopping to the GUI thread first.
    bool completeOnWorkerThread = false;
};

struct AppStateHarnessOptions {
    std::chrono::milliseconds gitMonitorPeriod = std::chrono::seconds(300);
    std::chrono::milliseconds pullRequestTimeLimit = std::chrono::seconds(20);
    std::chrono::milliseconds hookServerRestartDelay = std::chrono::milliseconds(10);
    // Tests see a title's save at once unless they look at the coalescing itself.
    std::chrono::milliseconds titleSaveDelay = std::chrono::milliseconds(0);
    std::chrono::milliseconds stateSaveRetryInterval = std::chrono::seconds(30);
    // The transcript lookup of a Claude Code resume; the real one when empty.
    ClaudeSessionLookup locateClaudeSession;
};

// An AppState on real stores, a real worktree service and a real terminal configurator, all in a
// temporary sandbox (HOME, application data, runtime folder), with a fake gh first on PATH.
class AppStateHarness {
public:
    explicit AppStateHarness(AppStateHarnessOptions options = {});
    ~AppStateHarness();

    AppState& state() { return *m_state; }
    TempGitSandbox& sandbox() { return m_sandbox; }
    FakeGhCommand& gh() { return *m_gh; }
    QString applicationSupport() const { return m_sandbox.path(QStringLiteral("data/Kestrum")); }
    QString stateFilePath() const { return applicationSupport() + QStringLiteral("/state.json"); }

    // Creates a repository with one commit under the sandbox.
    TempGitRepository makeRepository(const QString& relative);
    // Registers a folder through the folder chooser, as the user's "Add Repository" does.
    void registerFolder(const QString& path);
    // The state object made afresh over the same files (a relaunch).
    void relaunch();

    CountingStateStore* stateStore = nullptr;
    CountingSettingsStore* settingsStore = nullptr;
    FakeWorkspaceOpening* opener = nullptr;
    std::optional<QUrl> chosenFolder;

private:
    void makeState();

    AppStateHarnessOptions m_options;
    TempGitSandbox m_sandbox;
    std::unique_ptr<FakeGhCommand> m_gh;
    std::unique_ptr<AppState> m_state;
};

// Spins the event loop until the condition holds or the time is up; answers the condition.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

} // namespace kestrum
