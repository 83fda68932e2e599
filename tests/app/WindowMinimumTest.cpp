#include "MainWindowFixture.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/SessionTestRig.h"

#include "app/FrameFit.h"
#include "platform/FileUrl.h"
#include "state/GitMonitor.h"
#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalEmulator.h"
#include "views/inspector/InspectorView.h"
#include "views/inspector/overview/BranchLine.h"
#include "views/inspector/overview/CopyableInlineValue.h"
#include "views/inspector/overview/Metric.h"
#include "views/inspector/overview/ObservedRepositoryRow.h"
#include "views/inspector/overview/OverviewColumn.h"
#include "views/kit/FittedLabel.h"
#include "views/kit/PlainButton.h"
#include "views/session/MainTerminalView.h"
#include "views/session/SessionTab.h"
#include "views/session/SessionTabBar.h"
#include "views/session/SessionTabStrip.h"
#include "views/sidebar/BrandHeader.h"
#include "views/window/ContentView.h"
#include "views/window/MainSplitView.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QWindow>

#include <algorithm>

using namespace kestrum;

namespace {

// The window a working day shows: a task with its long branch and a change, a repository its agent
// touched on "main" with a change, two sessions (one a live terminal), and the troubleshooting
// setting on (the Activity tab, the hook server's line).
class BusyWindow {
public:
    BusyWindow() {
        AppSettingsDocument settings = rig.state().appSettings();
        settings.enableTroubleshootingControls = true;
        AppStateCoreTestAccess::setAppSettings(rig.state(), settings);
        AppState& state = rig.state();
        state.createTask(state.repositories().constFirst().id, u"Add login page"_qs, u"main"_qs, u"kestrum"_qs);
        EXPECT_TRUE(waitFor([&] { return state.tasks().size() == 1 && !state.isPerformingTaskOperation(); }));
        WorkspaceRuntime& task = *state.workspace(state.tasks().constFirst().workspaceId);
        state.selectWorkspace(task.id());
        const QString taskPath = urlPath(task.record().path);
        TempGitRepository::at(taskPath).writeFile(u"login.cpp"_qs, "// The login page.\n");
        task.setGit(GitMonitor::readSnapshot(taskPath));
        const TempGitRepository observed = rig.harness.makeRepository(u"observed/design-system"_qs);
        observed.writeFile(u"README.md"_qs, "changed\n");
        ObservedRepositoryRuntime* design =
            task.addObservedRepository(fileUrl(observed.path(), true), QDateTime::currentDateTimeUtc());
        design->setGit(GitMonitor::readSnapshot(observed.path()));
        AppStateCoreTestAccess::addSession(state, task.id(), QDateTime::currentDateTimeUtc().addSecs(-60),
                                           SessionKind::claudeCode, SessionState::stopped, true);
        const qsizetype sessions = state.sessions().size();
        state.createSession(SessionKind::terminal, task.id());
        EXPECT_EQ(state.sessions().size(), sessions + 1);
        fixture.emplace(state);
        // The task, its two sessions and both repositories are what the window shows.
        EXPECT_EQ(shown<ObservedRepositoryRow>().size(), 2);
        EXPECT_EQ(shown<SessionTab>().size(), 2);
    }

    MainWindow& window() { return fixture->window; }

    template <typename View> QList<View*> shown() {
        QList<View*> views = window().findChildren<View*>();
        views.removeIf([&](View* view) { return !view->isVisibleTo(&window()); });
        return views;
    }

    // Where a pane falls short of its content at the window's width: a control narrower than the
    // least it draws whole (a text cut through a letter), one of the window's own words cut short, a
    // figure drawn small, the short branch cut, the selected session's tab out of full sight. Empty
    // when each pane shows its content.
    QStringList shortfalls() {
        QTest::qWait(50);
        QApplication::processEvents();
        MainWindow& shown = window();
        QStringList found;
        const auto describe = [](const QWidget& widget) {
            return QStringLiteral("%1 \"%2\"")
                .arg(QString::fromLatin1(widget.metaObject()->className()),
                     widget.accessibleName().isEmpty() ? widget.objectName() : widget.accessibleName());
        };
        for (const QWidget* widget : shown.findChildren<QWidget*>()) {
            // A size set in code is the layout's rule, not a hint it may cut below.
            if (widget->isWindow() || !widget->isVisibleTo(&shown) || widget->minimumWidth() > 0)
                continue;
            const int least = widget->minimumSizeHint().width();
            if (widget->width() < least)
                found.append(QStringLiteral("%1 is %2 px of %3").arg(describe(*widget)).arg(widget->width()).arg(least));
        }
        for (const FittedLabel* label : shown.findChildren<FittedLabel*>()) {
            if (label->isVisibleTo(&shown) && label->objectName() != u"brandTagline" &&
                label->shownText() != label->text())
                found.append(QStringLiteral("\"%1\" shows as \"%2\"").arg(label->text(), label->shownText()));
        }
        for (const Metric* metric : shown.findChildren<Metric*>()) {
            if (metric->isVisibleTo(&shown) && metric->shownValueSize() != 15)
                found.append(QStringLiteral("%1 drawn at %2 px").arg(metric->label()).arg(metric->shownValueSize()));
        }
        for (const ObservedRepositoryRow* row : shown.findChildren<ObservedRepositoryRow*>()) {
            const CopyableInlineValue& branch = row->branchLine();
            if (row->isVisibleTo(&shown) && branch.copiedValue() == u"main" && branch.shownValue() != u"main")
                found.append(QStringLiteral("the branch \"main\" shows as \"%1\"").arg(branch.shownValue()));
        }
        SessionTabBar& bar = shown.findChild<MainTerminalView*>()->tabBar();
        const SessionTabStrip& strip = bar.strip();
        const SessionTab* selected = bar.tab(*rig.state().selectedSessionId());
        const QRect tab(selected->mapTo(&strip, QPoint()), selected->size());
        const int clearFrom = strip.hidesTabsBefore() ? SessionTabStrip::fadeWidth : 0;
        const int clearTo = strip.width() - (strip.hidesTabsAfter() ? SessionTabStrip::fadeWidth : 0);
        if (tab.left() < clearFrom || tab.right() >= clearTo || !selected->selectButton().toolTip().isEmpty())
            found.append(u"the selected tab is not in full sight"_qs);
        return found;
    }

    int terminalColumns() {
        auto* terminal = qobject_cast<KestrumTerminalView*>(window().findChild<MainTerminalView*>()->shownTerminal());
        return terminal ? terminal->lockedTerminal()->columns() : 0;
    }

    SessionTestRig rig;
    std::optional<MainWindowFixture> fixture;
};

} // namespace

// The window manager is told the window's minimum width (Qt hands the window's minimum size on as
// its size hints); on a screen narrower than that, the window still fits. At that width, where the
// panes take their default fractions, every pane shows its content, and so it does at the widths of
// half a common screen and wider. A little narrower, something falls short: the minimum is no wider
// than the content asks.
TEST(WindowMinimum, AtTheMinimumWidthEveryPaneShowsItsContent) {
    BusyWindow busy;
    MainWindow& window = busy.window();
    const int available = FrameFit::availableArea(*window.screen()).width();
    EXPECT_EQ(window.minimumWidth(), std::min(MainWindow::minimumWindowWidth, available));
    EXPECT_LE(window.width(), available);
    ASSERT_TRUE(window.windowHandle());
    EXPECT_EQ(window.windowHandle()->minimumSize().width(), window.minimumWidth());

    window.setMinimumWidth(MainWindow::minimumWindowWidth);
    window.resize(600, window.height());
    EXPECT_EQ(window.width(), MainWindow::minimumWindowWidth);
    EXPECT_EQ(window.windowHandle()->minimumSize().width(), MainWindow::minimumWindowWidth);

    for (const int width : {MainWindow::minimumWindowWidth, 960, 1122, 1440}) {
        window.resize(width, window.height());
        EXPECT_EQ(busy.shortfalls(), QStringList()) << width;
    }
    // Four fifths of a standard 80-column line, at least.
    window.resize(MainWindow::minimumWindowWidth, window.height());
    EXPECT_GE(busy.terminalColumns(), 64);

    window.setMinimumWidth(MainWindow::minimumWindowWidth - 40);
    window.resize(MainWindow::minimumWindowWidth - 40, window.height());
    EXPECT_NE(busy.shortfalls(), QStringList()) << "nothing falls short 40 px below the minimum";
}
