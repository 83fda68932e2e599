#pragma once

#include "views/inspector/overview/ObservedRepositoriesCard.h"
#include "views/inspector/overview/ObservedRepositoryRow.h"
#include "views/inspector/overview/WorkspaceOverviewView.h"
#include "views/window/WindowRefreshCoordinator.h"

#include "support/AppStateTestSupport.h"
#include "support/ViewTestSupport.h"

#include "platform/FileUrl.h"
#include "state/GitMonitor.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTextDocument>

namespace kestrum {

// A registered repository on a real AppState, its workspace's Overview shown offscreen and brought
// up to date by a real refresh; observed repositories live in real folders beside it.
class InspectorFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { viewtest::useKestrumTheme(); }

    InspectorFixture() {
        const TempGitRepository main = harness.makeRepository(QStringLiteral("repos/main"));
        mainPath = main.path();
        harness.registerFolder(mainPath);
        workspace = harness.state().selectedWorkspace();
        // Monitoring's first reading lands before a test stores readings of its own.
        EXPECT_TRUE(waitFor([this] { return workspace && workspace->git().lastUpdated.has_value(); }, 20000));
        refresh = std::make_unique<WindowRefreshCoordinator>(harness.state());
        QObject::connect(refresh.get(), &WindowRefresh::pass, [this] { ++passes; });
    }

    ~InspectorFixture() override {
        overview.reset();
        refresh.reset();
    }

    AppState& state() { return harness.state(); }

    WorkspaceOverviewView& showOverview() {
        overview = std::make_unique<WorkspaceOverviewView>(*refresh, workspace->id());
        overview->resize(390, 1000);
        overview->show();
        pass();
        return *overview;
    }

    // Runs one refresh pass now and lets the views lay themselves out.
    void pass() {
        const int before = passes;
        refresh->schedule();
        EXPECT_TRUE(waitFor([&] { return passes > before; }));
        QCoreApplication::processEvents();
    }

    // A repository with one commit under observed/<name>, observed in the workspace.
    ObservedRepositoryRuntime* observe(const QString& name) {
        const TempGitRepository repository = harness.makeRepository(QStringLiteral("observed/") + name);
        return workspace->addObservedRepository(fileUrl(repository.path(), true),
                                                QDateTime::currentDateTimeUtc());
    }

    static void read(ObservedRepositoryRuntime& repository) {
        repository.setGit(GitMonitor::readSnapshot(urlPath(repository.record().root)));
    }

    ObservedRepositoriesCard& card() { return overview->repositoriesCard(); }

    QStringList rowNames() {
        QStringList names;
        for (const ObservedRepositoryRow* row : card().rows())
            names.append(row->displayName());
        return names;
    }

    ObservedRepositoryRow* row(const QString& name) {
        for (ObservedRepositoryRow* row : card().rows()) {
            if (row->displayName() == name)
                return row;
        }
        return nullptr;
    }

    static QString toolTipText(const QWidget& widget) {
        QTextDocument document;
        document.setHtml(widget.toolTip());
        return document.toPlainText();
    }

    AppStateHarness harness;
    QString mainPath;
    WorkspaceRuntime* workspace = nullptr;
    std::unique_ptr<WindowRefreshCoordinator> refresh;
    std::unique_ptr<WorkspaceOverviewView> overview;
    int passes = 0;
};

} // namespace kestrum
