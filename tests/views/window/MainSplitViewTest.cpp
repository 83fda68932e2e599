#include "views/window/MainSplitView.h"
#include "views/window/ContentView.h"
#include "views/window/TrackingSplitterHandle.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateTestSupport.h"
#include "support/ViewTestSupport.h"

#include "views/session/SessionTab.h"
#include "views/session/SessionTabBar.h"
#include "views/window/WindowRefreshCoordinator.h"

#include <gtest/gtest.h>

#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace kestrum;

namespace {

constexpr int windowHeight = 600;

int dividerAt(MainSplitView& split, int divider) {
    return static_cast<TrackingSplitterHandle*>(split.handle(divider + 1))->position();
}

void press(MainSplitView& split, int divider) {
    QWidget* handle = split.handle(divider + 1);
    QTest::mousePress(handle, Qt::LeftButton, {},
                      QPoint(TrackingSplitterHandle::grabMargin, handle->height() / 2));
}

// The pressed handle keeps the pointer: moves and the release reach it wherever the pointer is.
QPoint onHandle(MainSplitView& split, int divider, int x) {
    return split.handle(divider + 1)->mapFrom(&split, QPoint(x, split.height() / 2));
}

void moveTo(MainSplitView& split, int divider, int x) {
    QTest::mouseMove(split.handle(divider + 1), onHandle(split, divider, x));
}

void release(MainSplitView& split, int divider, int x) {
    QTest::mouseRelease(split.handle(divider + 1), Qt::LeftButton, {}, onHandle(split, divider, x));
}

// Press on a divider, move in steps to `x`, release there.
void drag(MainSplitView& split, int divider, int x) {
    const int from = dividerAt(split, divider);
    press(split, divider);
    for (int step = 1; step <= 4; ++step)
        moveTo(split, divider, from + (x - from) * step / 4);
    release(split, divider, x);
}

// The three panes' widths as fractions of the width between the dividers.
void expectLaidOut(MainSplitView& split, const MainSplitPreference& fractions) {
    const QList<int> sizes = split.sizes();
    ASSERT_EQ(sizes.size(), 3);
    const double available = split.width() - 2 * split.handleWidth();
    EXPECT_EQ(sizes[0] + sizes[1] + sizes[2], int(available));
    EXPECT_NEAR(sizes[0], fractions.sidebar * available, 1.0);
    EXPECT_NEAR(sizes[1], fractions.workspace * available, 1.0);
    EXPECT_NEAR(sizes[2], fractions.inspector * available, 1.0);
}

struct PlaceholderSplit {
    explicit PlaceholderSplit(int width) : split(new QWidget, new QWidget, new QWidget) {
        split.resize(width, windowHeight);
        split.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&split));
    }
    MainSplitView split;
};

const MainSplitPreference custom{0.25, 0.45, 0.30};

// The widths a widget is given, one per resize.
struct WidthLog : QObject {
    explicit WidthLog(QWidget* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            widths.append(static_cast<QResizeEvent*>(event)->size().width());
        return QObject::eventFilter(watched, event);
    }
    QList<int> widths;
};

} // namespace

class MainSplitViewTest : public testing::Test {
protected:
    static void SetUpTestSuite() { viewtest::useKestrumTheme(); }
};

TEST_F(MainSplitViewTest, ADragMovesOnlyItsDividerAndStopsAtTheNeighboursMinimums) {
    struct Case {
        int width;
        int divider;
        int to;
        int expected;
    };
    // At 1440 the defaults give 270 / 779 / 389: divider 0 at 270, divider 1 at 1050.
    // At 1000 the three minimums do not fit: the panes keep the default fractions (187 / 541 / 270)
    // and neither divider moves.
    const Case cases[] = {
        {1440, 0, 400, 400},           {1440, 0, 100, 230},
        {1440, 0, 900, 1049 - 560},    {1440, 1, 1300, 1440 - 330 - 1},
        {1440, 1, 500, 270 + 1 + 560}, {1440, 1, 1000, 1000},
        {1000, 0, 400, 187},           {1000, 0, 100, 187},
        {1000, 1, 900, 187 + 1 + 541}, {1000, 1, 500, 187 + 1 + 541},
    };
    for (const Case& c : cases) {
        PlaceholderSplit fixture(c.width);
        const int other = 1 - c.divider;
        const int otherBefore = dividerAt(fixture.split, other);
        if (c.width == 1440) {
            ASSERT_EQ(dividerAt(fixture.split, 0), 270);
            ASSERT_EQ(dividerAt(fixture.split, 1), 1050);
        } else {
            ASSERT_EQ(fixture.split.sizes(), (QList<int>{187, 541, 270}));
        }
        drag(fixture.split, c.divider, c.to);
        EXPECT_EQ(dividerAt(fixture.split, c.divider), c.expected)
            << "width " << c.width << ", divider " << c.divider << " to " << c.to;
        EXPECT_EQ(dividerAt(fixture.split, other), otherBefore)
            << "width " << c.width << ", divider " << c.divider << " to " << c.to;
    }
}

TEST_F(MainSplitViewTest, EveryReleaseReportsExceptWhereTheMinimumsDoNotFitOrNothingMoved) {
    PlaceholderSplit wide(1440);
    QSignalSpy reports(&wide.split, &MainSplitView::preferenceChanged);
    drag(wide.split, 0, 400);
    ASSERT_EQ(reports.size(), 1);
    const auto reported = reports.takeFirst().at(0).value<MainSplitPreference>();
    EXPECT_NEAR(reported.sidebar, 400.0 / 1438, 1e-9);
    EXPECT_NEAR(reported.sidebar + reported.workspace + reported.inspector, 1.0, 1e-12);

    // A click on the divider moves nothing and has nothing to report.
    press(wide.split, 1);
    release(wide.split, 1, dividerAt(wide.split, 1));
    EXPECT_EQ(reports.size(), 0);

    // A drag into the middle pane's minimum reports the widths it shows.
    drag(wide.split, 0, 548);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_NEAR(reports.takeFirst().at(0).value<MainSplitPreference>().workspace * 1438, 560, 1e-6);

    PlaceholderSplit narrow(1000);
    QSignalSpy narrowReports(&narrow.split, &MainSplitView::preferenceChanged);
    drag(narrow.split, 1, 700);
    EXPECT_EQ(narrowReports.size(), 0);
}

// The middle pane holds the terminal: a width it passes through on the way is one the terminal's text is
// cut to and its program is told of.
TEST_F(MainSplitViewTest, AWindowResizeGivesEachPaneItsNewWidthAtOnce) {
    for (const auto& [from, to] : {std::pair{1600, 880}, {880, 1600}, {1600, 1200}, {1122, 1700}}) {
        PlaceholderSplit fixture(from);
        fixture.split.setPreference(custom);
        std::vector<std::unique_ptr<WidthLog>> logs;
        for (int pane = 0; pane < 3; ++pane)
            logs.push_back(std::make_unique<WidthLog>(fixture.split.widget(pane)));
        fixture.split.resize(to, windowHeight);
        for (int pane = 0; pane < 3; ++pane)
            EXPECT_EQ(logs[size_t(pane)]->widths, QList<int>{fixture.split.sizes()[pane]})
                << from << " to " << to << ", pane " << pane;
    }
}

TEST_F(MainSplitViewTest, NothingIsLaidOutWhileADividerIsDragged) {
    PlaceholderSplit fixture(1440);
    press(fixture.split, 0);
    moveTo(fixture.split, 0, 350);
    fixture.split.setPreference(custom);
    EXPECT_EQ(dividerAt(fixture.split, 0), 350);
    EXPECT_TRUE(fixture.split.isTrackingDivider());
    release(fixture.split, 0, 350);
    EXPECT_FALSE(fixture.split.isTrackingDivider());
    EXPECT_EQ(dividerAt(fixture.split, 0), 350);
}

class ContentViewSplitTest : public MainSplitViewTest {
protected:
    // The content at a width over the harness's state, whose settings hold `custom`.
    void show(int width) {
        harness.state().updateMainSplitPreference(custom);
        savesBefore = harness.settingsStore->saves;
        refresh = std::make_unique<WindowRefreshCoordinator>(harness.state());
        content = std::make_unique<ContentView>(harness.state(), *refresh);
        content->resize(width, windowHeight);
        content->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
        QTest::qWait(50);
    }
    MainSplitView& split() { return content->splitView(); }
    MainSplitPreference fileFractions() {
        AppSettingsStore file(harness.settingsStore->fileUrl());
        return file.load().value_or(AppSettingsDocument::defaultValue()).mainSplit;
    }

    AppStateHarness harness;
    std::unique_ptr<WindowRefreshCoordinator> refresh;
    std::unique_ptr<ContentView> content;
    int savesBefore = 0;
};

TEST_F(ContentViewSplitTest, PanesFollowTheStoredFractionsAndADragStoresNewOnes) {
    show(1440);
    expectLaidOut(split(), custom);

    drag(split(), 1, 1100);
    EXPECT_EQ(harness.settingsStore->saves, savesBefore + 1);
    const MainSplitPreference stored = fileFractions();
    const MainSplitPreference held = harness.state().appSettings().mainSplit;
    EXPECT_NEAR(stored.sidebar, held.sidebar, 1e-12);
    EXPECT_NEAR(stored.workspace, held.workspace, 1e-12);
    EXPECT_NEAR(stored.sidebar, custom.sidebar, 1.0 / 1438);
    EXPECT_NEAR(stored.inspector, (1440 - 1100 - 1) / 1438.0, 1e-9);
    QTest::qWait(50);
    EXPECT_EQ(dividerAt(split(), 1), 1100) << "the stored fractions come back without a move";

    // A click without moving saves nothing.
    press(split(), 0);
    release(split(), 0, dividerAt(split(), 0));
    QTest::qWait(50);
    EXPECT_EQ(harness.settingsStore->saves, savesBefore + 1);
}

// Dragged as far as it goes, a divider leaves every pane at or above its minimum; the file holds the
// widths shown, and the next window over that file shows them again.
TEST_F(ContentViewSplitTest, WhatADragShowsIsWhatIsStoredAndShownAgain) {
    show(1440);
    const int available = 1438;
    for (const auto& [divider, to] :
         {std::pair{0, 1400}, std::pair{1, 0}, std::pair{1, 1440}, std::pair{0, 0}}) {
        drag(split(), divider, to);
        QTest::qWait(50);
        const QList<int> shown = split().sizes();
        EXPECT_GE(shown[0], 230);
        EXPECT_GE(shown[1], 560);
        EXPECT_GE(shown[2], 330);
        const MainSplitPreference stored = fileFractions();
        EXPECT_NEAR(stored.sidebar * available, shown[0], 1e-6) << "divider " << divider << " to " << to;
        EXPECT_NEAR(stored.workspace * available, shown[1], 1e-6) << "divider " << divider << " to " << to;
        EXPECT_NEAR(stored.inspector * available, shown[2], 1e-6) << "divider " << divider << " to " << to;
    }
    const QList<int> last = split().sizes();
    EXPECT_EQ(last, (QList<int>{230, available - 230 - 330, 330}));

    WindowRefreshCoordinator nextRefresh(harness.state());
    ContentView next(harness.state(), nextRefresh);
    next.resize(1440, windowHeight);
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    QTest::qWait(50);
    EXPECT_EQ(next.splitView().sizes(), last);
}

// Across window widths: at 1,120 px between the dividers or less the panes take the default fractions
// whatever is stored (drags move nothing and nothing is stored), wider the stored ones. The session tab
// strip stays inside its pane, and every session's tab is in the mouse's reach: a click on the fade
// at the strip's edge brings the next tab into view, a click on a tab selects its session.
TEST_F(ContentViewSplitTest, AtEveryWidthThePanesTakeTheirFractionsAndEveryTabIsInReach) {
    const TempGitRepository repository = harness.makeRepository(QStringLiteral("repos/alpha"));
    harness.registerFolder(repository.path());
    AppState& state = harness.state();
    ASSERT_TRUE(state.selectedWorkspace());
    QList<QUuid> sessions;
    for (int index = 0; index < 6; ++index) {
        sessions.append(AppStateCoreTestAccess::addSession(
                            state, state.selectedWorkspace()->id(),
                            QDateTime::currentDateTimeUtc().addSecs(index), SessionKind::claudeCode,
                            SessionState::stopped, true)
                            ->id());
    }
    state.selectSession(sessions.first());
    show(1600);
    auto* bar = content->findChild<SessionTabBar*>();
    ASSERT_TRUE(bar);
    SessionTabStrip& strip = bar->strip();

    const MainSplitPreference defaults = MainSplitPreference::defaultValue();
    const struct {
        int width;
        MainSplitPreference fractions;
    } cases[] = {
        {683, defaults},  {760, defaults},  {860, defaults},  {960, defaults}, {1080, defaults},
        {1122, defaults}, {1124, custom.clamped(1122, 230, 560, 330)},         {1600, custom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        content->resize(c.width, windowHeight);
        QTest::qWait(20);
        expectLaidOut(split(), c.fractions);
        if (c.width <= 1122) {
            drag(split(), 0, dividerAt(split(), 0) + 60);
            drag(split(), 1, dividerAt(split(), 1) - 60);
            expectLaidOut(split(), c.fractions);
        }

        QWidget* pane = split().widget(1);
        for (const QWidget* part : {static_cast<const QWidget*>(&strip), static_cast<const QWidget*>(&bar->newSessionButton())}) {
            EXPECT_TRUE(pane->rect().contains(QRect(part->mapTo(pane, QPoint()), part->size())))
                << part->metaObject()->className();
        }

        // From the first tab, each next one by the mouse alone.
        const auto clickStripAt = [&](QPoint point) {
            QWidget* hit = strip.childAt(point);
            ASSERT_TRUE(hit);
            QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&strip, point));
        };
        while (strip.hidesTabsBefore())
            clickStripAt(QPoint(4, strip.height() / 2));
        for (const QUuid& id : sessions) {
            SessionTab* tab = bar->tab(id);
            ASSERT_TRUE(tab);
            // What a click on the middle of its title reaches.
            const auto titleCentre = [&] {
                return tab->selectButton().mapTo(&strip, tab->selectButton().rect().center());
            };
            const auto inReach = [&] {
                const QWidget* hit = strip.childAt(titleCentre());
                return hit && (hit == &tab->selectButton() || tab->selectButton().isAncestorOf(hit));
            };
            for (int clicks = 0; !inReach() && clicks < sessions.size(); ++clicks)
                clickStripAt(QPoint(strip.width() - 4, strip.height() / 2));
            ASSERT_TRUE(inReach());
            clickStripAt(titleCentre());
            EXPECT_TRUE(waitFor([&] { return state.selectedSessionId() == id; }));
        }
    }
    EXPECT_EQ(harness.settingsStore->saves, savesBefore);
    EXPECT_EQ(fileFractions(), custom.normalized());
}

TEST_F(ContentViewSplitTest, AChangeDuringADragMovesNoDivider) {
    show(1440);
    press(split(), 0);
    moveTo(split(), 0, 420);
    harness.state().updateMainSplitPreference({0.2, 0.5, 0.3});
    Q_EMIT harness.state().changed();
    QTest::qWait(80);
    EXPECT_EQ(dividerAt(split(), 0), 420);
    release(split(), 0, 420);
    QTest::qWait(50);
    EXPECT_NEAR(harness.state().appSettings().mainSplit.sidebar, 420.0 / 1438, 1e-9)
        << "the drag's fractions are stored when it ends";
    EXPECT_EQ(dividerAt(split(), 0), 420);
}

TEST_F(ContentViewSplitTest, AResizeAppliesTheStoredFractionsAgainAndSavesNothing) {
    show(1440);
    content->resize(1700, windowHeight);
    expectLaidOut(split(), custom);
    content->resize(1300, windowHeight);
    expectLaidOut(split(), custom);
    EXPECT_EQ(harness.settingsStore->saves, savesBefore);
}
