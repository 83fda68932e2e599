/*
 * Tests the hook activity inspector: the event list view, its model, the title and dot style
 * helpers, and the wrapping text body. A fixture builds a live terminal session through
 * SessionTestRig and feeds it events in two ways: `post` sends a real HTTP request to the hook
 * server and waits for the event to land, while `record` writes an event straight into the state.
 * The tests call `pass` to run a refresh pass and `sync` before reading the view. The checks cover
 * newest-first order, dot colours read from rendered pixels and expansion that follows its event
 * by id. They also cover a scroll position kept steady across insertions, accessibility items,
 * keyboard navigation and drag-selection autoscroll.
 */
#include "views/inspector/activity/ActivityView.h"
#include "views/inspector/activity/ActivityEventStyle.h"
#include "views/inspector/activity/ActivityListView.h"
#include "views/inspector/activity/HookEventListModel.h"
#include "views/inspector/activity/WrappedTextView.h"
#include "views/kit/FocusRing.h"
#include "views/kit/KestrumTheme.h"
#include "views/window/WindowRefreshCoordinator.h"

#include "support/HookPostClient.h"
#include "support/SessionTestRig.h"
#include "support/ViewTestSupport.h"

#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// A live terminal session with the hook server listening; events reach it by its id in the path.
class ActivityFixture {
public:
    // Members initialise in declaration order, so `rig` exists before `createSession` and
    // `rig.state()` use it. A null session only records a non-fatal failure, and construction
    // carries on.
    ActivityFixture() : session(rig.createSession(SessionKind::terminal)), refresh(rig.state()) {
        useKestrumTheme();
        if (!session)
            ADD_FAILURE() << "no session";
    }
    // The destructor body runs before any member is destroyed, so `rig` and `refresh` are still
    // alive when `endChildren` is called.
    ~ActivityFixture() { rig.endChildren(); }

    // Returns the HTTP status. It notes the id of the first (newest) event before posting, then
    // polls until that id changes, so the event has reached the session before the caller goes on.
    // With no events yet, `top()` is a null QUuid, so the first arrival counts as a change.
    int post(const QString& name, const QByteArray& body) {
        const auto top = [this] {
            return session->events().isEmpty() ? QUuid() : session->events().first().id;
        };
        const QUuid before = top();
        // The request path carries the session id and the hook name, and the state's hook token
        // goes with it. The port is dereferenced, so the hook server must be listening.
        const int status = hookpost::post(*rig.state().hookServerPort(),
                                          u"/sessions/" + uuidText(session->id()) + u"/hooks/" + name, body,
                                          rig.state().hookToken());
        // The result of `waitFor` is not checked here. A caller sees a lost event only through its
        // own later row counts.
        waitFor([&] { return top() != before; });
        return status;
    }

    // The same road as a received event after the server: straight into the state.
    void record(const QString& name, const std::optional<QString>& tool = std::nullopt) {
        // Each recorded event gets a fresh id, so the id-keyed expansion and accessibility lookups
        // can tell every row apart. The raw body is a bare "{}" and no receiver parsing is
        // involved.
        HookEvent event;
        event.id = QUuid::createUuid();
        event.name = name;
        event.toolName = tool;
        event.timestamp = QDateTime::currentDateTimeUtc();
        event.appSessionId = session->id();
        event.rawJson = QStringLiteral("{}");
        rig.state().record(event);
    }

    // One refresh pass, as the inspector runs it.
    void pass(ActivityView& view) {
        // The spy is created after `schedule()`, and `wait` gives up after 1000 ms if no pass
        // signal arrives. `sync` runs either way.
        refresh.schedule();
        QSignalSpy passes(&refresh, &WindowRefresh::pass);
        passes.wait(1000);
        // Pulls the state's current events into the view's model.
        view.sync();
        // What the pass set off (a scroll bar coming or going) happens before anything is seen.
        QCoreApplication::processEvents();
    }

    // Owns the session state that the server, `record` and `refresh` all read and write.
    SessionTestRig rig;
    // Returned by `createSession`; may be null, which the constructor reports.
    SessionRuntime* session;
    // Built on the rig's state and driven by `pass` through `schedule`.
    WindowRefreshCoordinator refresh;
};

// The colour at the centre of a row's dot.
QColor dotColour(ActivityView& view, int row) {
    // Row geometry comes from `visualRect` in viewport coordinates, which is the same space as the
    // rendered viewport image.
    const QRect rect = view.list()->visualRect(view.model().index(row));
    const QImage image = render(*view.list()->viewport());
    // The sample point is fixed relative to the row's top. For a row whose top is 0, it reads the
    // pixel at y = 14 and x = textLeft() − 13.
    return image.pixelColor(ActivityRowPainter::textLeft() - 9 - 4, rect.top() + 6 + 5 + 3);
}

} // namespace

// The table shows titles are case-normalised ("PRE-TOOL-USE" becomes "Pre Tool Use"), while dot
// colours match names exactly. So "Notification" and "PRE-TOOL-USE" fall back to mutedSteel, and
// only the lower-case names get amber or teal.
TEST(ActivityEventStyle, TitlesCapitaliseEachWordAndDotsCompareNamesExactly) {
    const struct {
        const char* name;
        const char* title;
        QColor dot;
    } cases[] = {
        {"pre-tool-use", "Pre Tool Use", KestrumTheme::worktreeTeal()},
        {"post-tool-use", "Post Tool Use", KestrumTheme::worktreeTeal()},
        {"notification", "Notification", KestrumTheme::waitingAmber()},
        {"Notification", "Notification", KestrumTheme::mutedSteel()},
        {"PRE-TOOL-USE", "Pre Tool Use", KestrumTheme::mutedSteel()},
        {"user-prompt-submit", "User Prompt Submit", KestrumTheme::mutedSteel()},
        {"session-start", "Session Start", KestrumTheme::mutedSteel()},
        {"codex", "Codex", KestrumTheme::mutedSteel()},
    };
    // Each failure is tagged with the case's name, so a bad row in the table can be identified.
    for (const auto& c : cases) {
        HookEvent event;
        event.name = QString::fromUtf8(c.name);
        EXPECT_EQ(activityEventTitle(event.name), QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(activityEventColor(event), c.dot) << c.name;
    }
}

// `EmptyActivityView` stands for the no-session case. The session view shows its placeholder until
// one event has arrived and a pass has run.
TEST(ActivityView, PlaceholdersWithoutASessionOrWithoutEvents) {
    ActivityFixture fixture;
    EmptyActivityView empty;
    EXPECT_EQ(empty.title(), u"Select a session to inspect hook activity");

    ActivityView view(*fixture.session);
    EXPECT_TRUE(view.isShowingPlaceholder());
    // A real round trip through the hook server. A body of "{}" is enough for the event to be
    // stored.
    ASSERT_EQ(fixture.post(QStringLiteral("stop"), "{}"), 200);
    fixture.pass(view);
    EXPECT_FALSE(view.isShowingPlaceholder());
    EXPECT_TRUE(richTextOffenders(view).isEmpty());
    EXPECT_TRUE(richTextOffenders(empty).isEmpty());
}

// Three events are posted through the server, then one capitalised "Notification" is recorded
// directly, so it is the newest. The expected order is therefore Notification (steel),
// notification (amber), pre-tool-use (teal), session-start (steel).
TEST(ActivityView, ShowsPostedEventsNewestFirstWithTheirDotsToolsAndRawBodies) {
    ActivityFixture fixture;
    ActivityView view(*fixture.session);
    view.resize(390, 600);
    view.show();

    ASSERT_EQ(fixture.post(QStringLiteral("session-start"), R"({"session_id":"s-1"})"), 200);
    ASSERT_EQ(fixture.post(QStringLiteral("pre-tool-use"),
                           R"({"tool_name":"Bash","tool_input":{"command":"ls <b>x</b>"},"note":"ü ✓"})"),
              200);
    ASSERT_EQ(fixture.post(QStringLiteral("notification"), R"({"message":"Claude needs your permission"})"),
              200);
    fixture.record(QStringLiteral("Notification"));
    fixture.pass(view);

    const HookEventListModel& model = view.model();
    ASSERT_EQ(model.rowCount(), 4);
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles.append(model.data(model.index(row)).toString());
    EXPECT_EQ(titles, (QStringList{"Notification", "Notification", "Pre Tool Use", "Session Start"}));

    // Colours are compared within a tolerance of 12, and `describe` prints the sampled colour on
    // failure.
    EXPECT_TRUE(near(dotColour(view, 0), KestrumTheme::mutedSteel(), 12)) << describe(dotColour(view, 0));
    EXPECT_TRUE(near(dotColour(view, 1), KestrumTheme::waitingAmber(), 12)) << describe(dotColour(view, 1));
    EXPECT_TRUE(near(dotColour(view, 2), KestrumTheme::worktreeTeal(), 12)) << describe(dotColour(view, 2));
    EXPECT_TRUE(near(dotColour(view, 3), KestrumTheme::mutedSteel(), 12)) << describe(dotColour(view, 3));

    // The tool line comes from the posted `tool_name` as a bullet plus the name. session-start
    // posted no tool, so its tool line is empty.
    EXPECT_EQ(activityEventTool(model.event(2)), u"• Bash");
    EXPECT_EQ(activityEventTool(model.event(3)), QString());

    // A click on the row expands it to the body exactly as the receiver stored it.
    const QRect row = view.list()->visualRect(model.index(2));
    // A click at the row's centre expands that row alone: row 3 gets no body.
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(view.body(2));
    EXPECT_EQ(view.body(2)->text(), fixture.session->events()[2].rawJson);
    EXPECT_TRUE(view.body(2)->text().contains(u"ls <b>x</b>"));
    EXPECT_FALSE(view.body(3));
    // Expansion makes the row taller than its collapsed height captured before the click.
    EXPECT_GT(view.list()->visualRect(model.index(2)).height(), row.height());
    // The body sits in its own row, below the row's header.
    QCoreApplication::processEvents();
    const QRect expandedRow = view.list()->visualRect(model.index(2));
    // The body's top-left is mapped into viewport coordinates so it can be compared with
    // `visualRect`.
    const QRect body(view.body(2)->mapTo(view.list()->viewport(), QPoint(0, 0)), view.body(2)->size());
    EXPECT_TRUE(expandedRow.contains(body))
        << body.y() << " in " << expandedRow.y() << "+" << expandedRow.height();
    // Requires the body to start at or below the bottom of the header, e.g. at top +
    // headerHeight() or lower.
    EXPECT_GT(body.top(), expandedRow.top() + ActivityRowPainter::headerHeight() - 1);
    // Expanding, wrapping and painting read the session's events in place: a payload can be 1 MiB.
    view.body(2)->update();
    QCoreApplication::processEvents();
    // `isSharedWith` holds only if neither the body text nor the model's event list was
    // deep-copied from the session's data.
    EXPECT_TRUE(view.body(2)->text().isSharedWith(fixture.session->events()[2].rawJson));
    EXPECT_TRUE(model.events().isSharedWith(fixture.session->events()));

    // Selects the whole body and copies it; the clipboard must hold the stored raw JSON unchanged.
    view.body(2)->setSelection(0, view.body(2)->text().size());
    view.body(2)->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), fixture.session->events()[2].rawJson);
    EXPECT_TRUE(richTextOffenders(view).isEmpty());
}

// Fills the session to its cap, one row short by `record` and the last by `post`. Recorded names
// like "event-0" title as "Event 0", the oldest, at the bottom.
TEST(ActivityView, ExpansionFollowsItsEventAsEventsArriveAndTheOldestLeaveAtTheBottom) {
    ActivityFixture fixture;
    ActivityView view(*fixture.session);
    view.resize(390, 600);
    view.show();
    for (int index = 0; index < SessionRuntime::maximumEventCount - 1; ++index)
        fixture.record(QStringLiteral("event-%1").arg(index));
    ASSERT_EQ(fixture.post(QStringLiteral("pre-tool-use"), R"({"tool_name":"Read"})"), 200);
    fixture.pass(view);
    HookEventListModel& model = view.model();
    ASSERT_EQ(model.rowCount(), SessionRuntime::maximumEventCount);
    EXPECT_EQ(model.data(model.index(model.rowCount() - 1)).toString(), u"Event 0");

    const QUuid expanded = model.event(1).id;
    // Expands row 1 before the next event. The spies are created after this, so they count only
    // the next pass's changes.
    view.setExpanded(1, true);
    QSignalSpy inserted(&model, &HookEventListModel::rowsInserted);
    QSignalSpy removed(&model, &HookEventListModel::rowsRemoved);
    QSignalSpy reset(&model, &HookEventListModel::modelReset);

    // The 1,001st event: a new row on top, the oldest gone from the bottom, nothing else touched.
    ASSERT_EQ(fixture.post(QStringLiteral("post-tool-use"), R"({"tool_name":"Read"})"), 200);
    fixture.pass(view);
    ASSERT_EQ(model.rowCount(), SessionRuntime::maximumEventCount);
    EXPECT_EQ(model.data(model.index(0)).toString(), u"Post Tool Use");
    EXPECT_EQ(model.data(model.index(model.rowCount() - 1)).toString(), u"Event 1");
    // One rowsInserted for row 0 only; its arguments are parent, first and last.
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);
    ASSERT_EQ(removed.size(), 1);
    // The removed row's index, maximumEventCount − 1, is the bottom row counted without the new
    // row.
    EXPECT_EQ(removed[0][1].toInt(), SessionRuntime::maximumEventCount - 1);
    // No model reset, so the view can keep its expansion and scroll position through the change.
    EXPECT_TRUE(reset.isEmpty());

    // The expanded event moved from row 1 to row 2. Expansion is tracked by event id, so the body
    // now belongs to row 2 and rows 0 and 1 have none.
    EXPECT_EQ(model.event(2).id, expanded);
    EXPECT_TRUE(model.isExpanded(expanded));
    ASSERT_TRUE(view.body(2));
    EXPECT_EQ(view.body(2)->text(), model.event(2).rawJson);
    EXPECT_FALSE(view.body(0));
    EXPECT_FALSE(view.body(1));
}

TEST(ActivityView, CollapsedRowsShareOneHeightAndEventsArrivingAboveAScrolledReaderMoveNothingInSight) {
    ActivityFixture fixture;
    ActivityView view(*fixture.session);
    view.resize(390, 600);
    view.show();
    for (int index = 0; index < 60; ++index)
        fixture.record(QStringLiteral("event-%1").arg(index));
    fixture.pass(view);
    HookEventListModel& model = view.model();
    ActivityListView& list = *view.list();
    ASSERT_EQ(model.rowCount(), 60);
    const int header = ActivityRowPainter::headerHeight();
    // Collapsed rows stack at exact multiples of the header height: row 3, for example, spans y =
    // 3 × header to 4 × header − 1.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(list.visualRect(model.index(row)),
                  QRect(0, row * header, list.viewport()->width(), header));

    // An expanded row is laid out apart; the rows under it follow, and clicks find them.
    view.setExpanded(2, true);
    ASSERT_TRUE(view.body(2));
    const QRect expanded = list.visualRect(model.index(2));
    EXPECT_GT(expanded.height(), header);
    EXPECT_EQ(list.visualRect(model.index(3)).top(), expanded.bottom() + 1);
    // Clicking row 5 expands it as well; row 4 between the two stays collapsed.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(model.index(5)).center());
    ASSERT_TRUE(view.body(5));
    EXPECT_FALSE(view.body(4));
    // Each expanded row adds its own height in place of one header, so the total is 60 headers
    // plus the surplus of rows 2 and 5.
    EXPECT_EQ(list.contentHeight(), 60 * header + list.visualRect(model.index(2)).height() +
                                        list.visualRect(model.index(5)).height() - 2 * header);

    // Scrolled down: new events above leave every row in sight, expanded ones included, in its place.
    list.verticalScrollBar()->setValue(7 * header + 5);
    const QModelIndex top = list.indexAt(QPoint(10, 10));
    const QUuid topEvent = model.event(top.row()).id;
    const int topY = list.visualRect(top).top();
    const QRect body5(view.body(5)->mapTo(list.viewport(), QPoint(0, 0)), view.body(5)->size());
    fixture.record(QStringLiteral("newer"));
    fixture.record(QStringLiteral("newest"));
    fixture.pass(view);
    ASSERT_EQ(model.rowCount(), 62);
    const QModelIndex after = list.indexAt(QPoint(10, 10));
    // Two events arrived above, so the same event is two rows further down but at the same y. The
    // expanded body, once row 5, is now row 7 at the same place in the viewport.
    EXPECT_EQ(after.row(), top.row() + 2);
    EXPECT_EQ(model.event(after.row()).id, topEvent);
    EXPECT_EQ(list.visualRect(after).top(), topY);
    ASSERT_TRUE(view.body(7));
    EXPECT_EQ(QRect(view.body(7)->mapTo(list.viewport(), QPoint(0, 0)), view.body(7)->size()), body5);
    const QRect row7 = list.visualRect(model.index(7));
    EXPECT_TRUE(row7.contains(body5)) << row7.y() << "+" << row7.height() << " " << body5.y();

    // At the top, a new event is the top row in sight.
    list.verticalScrollBar()->setValue(0);
    fixture.record(QStringLiteral("latest"));
    fixture.pass(view);
    EXPECT_EQ(list.indexAt(QPoint(10, 10)).row(), 0);
    EXPECT_EQ(model.data(model.index(0)).toString(), u"Latest");
    EXPECT_EQ(list.visualRect(model.index(0)).top(), 0);
    EXPECT_EQ(list.visualRect(model.index(1)).top(), header);
}

TEST(ActivityView, AssistiveTechnologySeesEachRowByWhatItShowsWhereItIsDrawn) {
    ActivityFixture fixture;
    ActivityView view(*fixture.session);
    view.resize(390, 600);
    view.show();
    fixture.record(QStringLiteral("session-start"));
    fixture.record(QStringLiteral("pre-tool-use"), QStringLiteral("Bash"));
    fixture.record(QStringLiteral("notification"));
    fixture.pass(view);
    ActivityListView& list = *view.list();
    // Reads the time text the row shows, so the expected accessible names are built from the same
    // source.
    const auto time = [&](int row) { return activityEventTime(view.model().event(row)); };

    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&list);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->role(), QAccessible::List);
    EXPECT_EQ(shown->text(QAccessible::Name), u"Hook events");
    EXPECT_TRUE(shown->state().focusable);
    ASSERT_EQ(shown->childCount(), 3);
    // Child 0 is the newest recorded event, "notification".
    QAccessibleInterface* notification = shown->child(0);
    ASSERT_TRUE(notification);
    EXPECT_EQ(notification->role(), QAccessible::ListItem);
    ASSERT_FALSE(time(0).isEmpty());
    // The title, then the second line as shown: the time, and the tool after a bullet.
    EXPECT_EQ(notification->text(QAccessible::Name), u"Notification, " + time(0));
    EXPECT_EQ(shown->child(1)->text(QAccessible::Name), u"Pre Tool Use, " + time(1) + u" • Bash");
    EXPECT_EQ(shown->child(2)->text(QAccessible::Name), u"Session Start, " + time(2));
    EXPECT_TRUE(notification->state().expandable);
    EXPECT_FALSE(notification->state().expanded);
    // The item's expanded state follows `setExpanded` on the same interface pointer, without
    // querying the item again.
    view.setExpanded(0, true);
    EXPECT_TRUE(notification->state().expanded);
    view.setExpanded(0, false);
    const QRect row = list.visualRect(view.model().index(0));
    // Accessible rectangles are global: the row's viewport rectangle mapped through the viewport's
    // `mapToGlobal`.
    EXPECT_EQ(notification->rect(), QRect(list.viewport()->mapToGlobal(row.topLeft()), row.size()));
    EXPECT_EQ(shown->childAt(notification->rect().center().x(), notification->rect().center().y()),
              notification);

    // A new event above: the item still speaks of its own event, one place further down.
    fixture.record(QStringLiteral("stop"));
    fixture.pass(view);
    EXPECT_EQ(shown->childCount(), 4);
    // The item interface stays bound to its event. After one insertion above, the same pointer
    // sits at index 1 and names its event with row 1's time.
    EXPECT_EQ(shown->indexOfChild(notification), 1);
    EXPECT_EQ(notification->text(QAccessible::Name), u"Notification, " + time(1));
    EXPECT_EQ(shown->child(1), notification);
    EXPECT_EQ(shown->child(0)->text(QAccessible::Name), u"Stop, " + time(0));
}

// The list is reached by the keyboard: the arrows, Home, End and the page keys move from event to
// event (kept in sight, ringed, and focused for assistive technology), Space and Return open and
// close it.
TEST(ActivityView, TheKeyboardMovesFromEventToEventAndOpensTheOneItIsOn) {
    ActivityFixture fixture;
    ActivityView view(*fixture.session);
    view.resize(390, 300);
    view.show();
    // The window must be active for focus and key clicks to reach the list. The 300-pixel height
    // makes 40 rows overflow, so paging and keeping rows in sight both matter.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    for (int index = 0; index < 40; ++index)
        fixture.record(QStringLiteral("event-%1").arg(index));
    fixture.pass(view);
    ActivityListView& list = *view.list();
    const HookEventListModel& model = view.model();
    EXPECT_EQ(list.focusPolicy(), Qt::TabFocus) << "reached by Tab, never taken by a click";

    list.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list.hasFocus());
    // Gaining focus by Tab makes row 0 current, and assistive technology sees that row as focused.
    EXPECT_EQ(list.currentIndex().row(), 0);
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&list);
    EXPECT_EQ(shown->focusChild(), shown->child(0));
    EXPECT_TRUE(shown->child(0)->state().focused);

    const int last = model.rowCount() - 1;
    const struct {
        Qt::Key key;
        int row;
    } steps[] = {
        {Qt::Key_Up, 0},      {Qt::Key_Down, 1},   {Qt::Key_Down, 2},
        {Qt::Key_Up, 1},      {Qt::Key_End, last}, {Qt::Key_Down, last},
        {Qt::Key_PageUp, -1}, {Qt::Key_Home, 0},   {Qt::Key_PageDown, -1},
    };
    for (const auto& step : steps) {
        const int before = list.currentIndex().row();
        QTest::keyClick(&list, step.key);
        const int row = list.currentIndex().row();
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        if (step.row >= 0) {
            EXPECT_EQ(row, step.row);
        } else {
            // A page: more than one row, fewer than the list.
            EXPECT_GT(std::abs(row - before), 1);
            EXPECT_LT(std::abs(row - before), last);
        }
        const QRect at = list.visualRect(model.index(row));
        // After every key, the current row lies wholly inside the viewport.
        EXPECT_TRUE(list.viewport()->rect().contains(at)) << "out of sight at " << at.y();
        // The ring around it, inside the row.
        const QRect ring = list.focusRingRect().translated(-list.viewport()->geometry().topLeft());
        EXPECT_FALSE(ring.isEmpty());
        EXPECT_TRUE(at.contains(ring) && ring.height() == at.height()) << ring.y() << " in " << at.y();
        EXPECT_TRUE(shown->child(row)->state().focused);
        EXPECT_EQ(shown->focusChild(), shown->child(row));
    }
    const QImage image = render(list);
    // Here the untranslated rectangle is used, because `render(list)` draws in list coordinates.
    const QRect ring = list.focusRingRect();
    EXPECT_TRUE(near(image.pixelColor(ring.left() + 1, ring.center().y()), FocusRing::outerColor(), 24))
        << describe(image.pixelColor(ring.left() + 1, ring.center().y()));

    // Space opens the event the keyboard is on, Return closes it, Enter opens it again.
    QTest::keyClick(&list, Qt::Key_Home);
    QTest::keyClick(&list, Qt::Key_Down);
    // Space expands the current row, row 1 after Home then Down, and the ring grows to the row's
    // expanded height.
    QTest::keyClick(&list, Qt::Key_Space);
    ASSERT_TRUE(view.body(1));
    EXPECT_TRUE(shown->child(1)->state().expanded);
    EXPECT_EQ(list.focusRingRect().height(), list.visualRect(model.index(1)).height())
        << "the ring goes round the opened event";
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_FALSE(view.body(1));
    // With KeypadModifier this is the keypad's Enter key, which toggles the row like Return.
    QTest::keyClick(&list, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(view.body(1));
    EXPECT_TRUE(list.hasFocus());
    EXPECT_FALSE(view.body(0));

    // Without the keyboard, no ring.
    list.clearFocus();
    // Once focus leaves the list, the ring rectangle is empty.
    EXPECT_TRUE(list.focusRingRect().isEmpty());
}

// A selection dragged below an expanded body and held still there keeps scrolling the body and
// extending the selection; the release ends it.
TEST(WrappedTextView, ASelectionDragHeldBelowTheBodyKeepsScrolling) {
    // The text body is used on its own: 200 lines in a 120-pixel-high view give the scroll bar a
    // positive maximum.
    useKestrumTheme();
    WrappedTextView body;
    QString text;
    for (int line = 0; line < 200; ++line)
        text += u"line "_qs + QString::number(line) + u'\n';
    body.setText(text);
    body.resize(300, 120);
    body.show();
    QApplication::processEvents();
    QScrollBar& bar = *body.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0);
    QTest::mousePress(body.viewport(), Qt::LeftButton, {}, QPoint(0, 2));
    // The pointer moves to 4 pixels below the viewport and then stays still. Any further scrolling
    // must come from the body itself, not from new mouse moves.
    QTest::mouseMove(body.viewport(), QPoint(40, body.viewport()->height() + 4));
    const int afterMove = bar.value();
    // Waits up to 10 s for at least three lines of scrolling past the value after the move.
    EXPECT_TRUE(waitFor([&] { return bar.value() >= afterMove + 3 * body.lineHeight(); }, 10000));
    EXPECT_TRUE(body.selectedText().startsWith(u"line 0\nline 1\n")) << body.selectedText().left(40).toStdString();
    // The selection must reach beyond what was ever visible at once. With a 15-pixel line height,
    // for example, that means more than 11 newlines.
    EXPECT_GT(body.selectedText().count(u'\n'), 120 / body.lineHeight() + 3);
    QTest::mouseRelease(body.viewport(), Qt::LeftButton, {}, QPoint(40, body.viewport()->height() + 4));
    const int released = bar.value();
    // 200 ms after the release, the scroll value must not have changed, so autoscrolling stops
    // with the release.
    QTest::qWait(200);
    EXPECT_EQ(bar.value(), released);
}
