#pragma once

#include "support/AppStateTestSupport.h"
#include "support/SessionTestRig.h"

#include "views/window/WindowRefreshCoordinator.h"

#include <QColor>

#include <memory>
#include <stdexcept>

class QWidget;

namespace kestrum {

// A scene that cannot build the state it shows.
struct ScreenshotFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The state one scene shows, made in its own sandbox: temporary HOME and XDG folders, real git
// repositories, the fake gh and the fake shell and agents first on PATH, an AppState on real stores
// with its WindowRefresh. Helpers wait until what they made is visible to the views.
class ScreenshotFixture {
public:
    ScreenshotFixture();
    ~ScreenshotFixture();
    ScreenshotFixture(const ScreenshotFixture&) = delete;
    ScreenshotFixture& operator=(const ScreenshotFixture&) = delete;

    AppState& state() { return m_harness.state(); }
    WindowRefresh& refresh() { return *m_refresh; }
    AppStateHarness& harness() { return m_harness; }
    TempGitSandbox& sandbox() { return m_harness.sandbox(); }
    FakeGhCommand& gh() { return m_harness.gh(); }
    FakeAgentShell& agents() { return m_agents; }

    // A repository with one commit on "main" under repos/<name>, registered (and so selected); answers
    // its main checkout once git was read.
    WorkspaceRuntime& addRepository(const QString& name);
    // A task of the checkout's repository: a real branch and managed worktree; answers its workspace
    // once git was read there.
    WorkspaceRuntime& addTask(const WorkspaceRuntime& mainCheckout, const QString& name);
    // A session record in a given state without a process (historical ones as restored at launch).
    SessionRuntime& addSession(const WorkspaceRuntime& workspace, SessionState state,
                               SessionKind kind = SessionKind::claudeCode, bool historical = false);
    // A live session of the fake shell or agents; the hook server starts on first use.
    SessionRuntime& startSession(const WorkspaceRuntime& workspace, SessionKind kind);
    // Reads git in the workspace now and waits for the reading.
    void readGit(WorkspaceRuntime& workspace);
    // Lets queued work, refresh passes and late readings land.
    void settle();

    // A top-level widget filled with one of the window's backgrounds, for a scene to lay its view on.
    static std::unique_ptr<QWidget> backdrop(const QColor& background);

private:
    AppStateHarness m_harness;
    FakeAgentShell m_agents{m_harness.sandbox()};
    std::unique_ptr<WindowRefreshCoordinator> m_refresh;
};

} // namespace kestrum
