#include "views/inspector/changes/ChangesView.h"
#include "views/inspector/changes/DiffSectionList.h"
#include "views/inspector/changes/DiffSectionView.h"
#include "views/inspector/changes/DiffSummaryHeader.h"
#include "views/kit/DragEdgeScroll.h"
#include "views/kit/InspectorPlaceholder.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/window/WindowRefreshCoordinator.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/AppStateTestSupport.h"
#include "support/ViewTestSupport.h"

#include "platform/FileUrl.h"
#include "state/GitMonitor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontMetricsF>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// A workspace over a real repository, its observed repositories and their readings set from real
// git reads, and the Changes tab over it, brought up to date by refresh passes.
class ChangesFixture {
public:
    ChangesFixture() : refresh(harness.state()), view(refresh) {
        useKestrumTheme();
        main = repository(QStringLiteral("main"));
        const RepositoryRecord record =
            AppStateCoreTestAccess::addRepository(harness.state(), QStringLiteral("main"));
        workspace = AppStateCoreTestAccess::addWorkspace(harness.state(), record.mainWorkspaceId, record.id,
                                                         WorkspaceKind::mainCheckout(), fileUrl(main, true));
        view.setWorkspace(workspace);
        QObject::connect(&refresh, &WindowRefresh::pass, &view, &ChangesView::sync);
        view.resize(420, 700);
        view.show();
    }

    // A repository with one committed file; answers its path.
    QString repository(const QString& name) {
        const TempGitRepository created = TempGitRepository::init(harness.sandbox().path(u"repos/" + name));
        created.commitFile(QStringLiteral("file.txt"), "one\ntwo\nthree\n");
        return created.path();
    }

    // Changes `lines` lines of the repository's file.
    static void change(const QString& root, int lines) {
        QByteArray content;
        for (int line = 0; line < lines; ++line)
            content += "changed line " + QByteArray::number(line) + "\n";
        TempGitRepository::at(root).writeFile(QStringLiteral("file.txt"), content);
    }

    ObservedRepositoryRuntime& observe(const QString& root) {
        ObservedRepositoryRuntime* observed =
            workspace->addObservedRepository(fileUrl(root, true), QDateTime::currentDateTimeUtc());
        observed->setGit(GitMonitor::readSnapshot(root));
        return *observed;
    }

    void readMain() { workspace->setGit(GitMonitor::readSnapshot(main)); }

    void pass() {
        refresh.schedule();
        QSignalSpy passes(&refresh, &WindowRefresh::pass);
        passes.wait(1000);
    }

    QString groupId(const QString& role, const QString& root) const { return role + u'-' + root; }

    AppStateHarness harness;
    WindowRefreshCoordinator refresh;
    ChangesView view;
    QString main;
    WorkspaceRuntime* workspace = nullptr;
};

} // namespace

TEST(ChangesView, ShowsTheIssueWheneverTheWorkspaceItselfCannotBeReadElseEmptyOrChanges) {
    ChangesFixture fixture;
    const QString observed = fixture.repository(QStringLiteral("observed"));
    ChangesFixture::change(observed, 2);
    fixture.readMain();
    fixture.pass();
    EXPECT_EQ(fixture.view.state(), ChangesView::State::empty);

    fixture.observe(observed);
    fixture.pass();
    ASSERT_EQ(fixture.view.state(), ChangesView::State::changes);
    ASSERT_EQ(fixture.view.sections().size(), 1);
    EXPECT_EQ(fixture.view.sections().first()->model().groupId, fixture.groupId(u"observed"_qs, observed));
    EXPECT_EQ(fixture.view.summary().fileCountText(), u"1 changed file");
    EXPECT_EQ(fixture.view.summary().additionsText(), u"+2");
    EXPECT_EQ(fixture.view.summary().deletionsText(), u"−3");

    // The workspace's own reading fails: only the issue, whatever the observed repository holds.
    QDir(fixture.main + u"/.git").removeRecursively();
    fixture.readMain();
    ASSERT_TRUE(fixture.workspace->git().error);
    fixture.pass();
    EXPECT_EQ(fixture.view.state(), ChangesView::State::issue);
    EXPECT_EQ(fixture.view.issueView().detail(), *fixture.workspace->git().error);
    EXPECT_TRUE(fixture.view.sections().isEmpty());

    QDir(fixture.main).removeRecursively();
    fixture.pass();
    EXPECT_EQ(fixture.view.state(), ChangesView::State::issue);
    EXPECT_EQ(fixture.view.issueView().detail(), u"The folder no longer exists at " + fixture.main +
                                                     u". Restore it before starting or resuming sessions.");
    EXPECT_TRUE(richTextOffenders(fixture.view).isEmpty());
}

// A section is as wide as its row and scrolls sideways only as far as its longest line reaches past it:
// short lines give no sideways bar at any width, and the section's right edge stays in sight.
TEST(ChangesView, RowsAreTheListWidthLess24AndSectionsScrollOnlyAsFarAsTheirLongestLine) {
    ChangesFixture fixture;
    const QString longLine = QString(150, u'w');
    const struct {
        int list;
        bool longLine;
    } cases[] = {{1000, false}, {604, false}, {500, false}, {354, false}, {604, true}, {354, true}};
    for (const auto& c : cases) {
        TempGitRepository::at(fixture.main).writeFile(
            QStringLiteral("file.txt"),
            c.longLine ? QByteArray("short\n" + longLine.toUtf8() + "\n") : QByteArray("short\n"));
        fixture.readMain();
        fixture.view.resize(c.list, 500);
        fixture.pass();
        ASSERT_EQ(fixture.view.sections().size(), 1);
        const DiffSectionView& section = *fixture.view.sections().first();
        const int row = c.list - 24;
        EXPECT_EQ(section.width(), row) << c.list;
        // The widest line is the added one: its band's text starts 20 in and ends 20 before the edge.
        const int needed = int(std::ceil(QFontMetricsF(KestrumFonts::monospaced(10))
                                             .horizontalAdvance(u'+' + longLine))) + 40;
        if (c.longLine && needed > row)
            EXPECT_NEAR(section.contentWidth(), needed, 1) << c.list;
        else
            EXPECT_EQ(section.contentWidth(), row) << c.list;
        const int expected = section.contentWidth();
        EXPECT_EQ(section.horizontalScrollBar()->maximum(), expected - row) << c.list;
        EXPECT_EQ(fixture.view.sideways().maximum(), expected - row) << c.list;
        EXPECT_EQ(fixture.view.sideways().isVisible(), expected > row) << c.list;
        EXPECT_EQ(section.x(), DiffSectionList::padding) << c.list;
        EXPECT_FALSE(fixture.view.list().verticalScrollBar()->isVisible()) << c.list;
    }
}

TEST(ChangesView, AFocusedGroupScrollsToTheTopAndAnUnknownOneChangesNothing) {
    ChangesFixture fixture;
    ChangesFixture::change(fixture.main, 40);
    fixture.readMain();
    QStringList roots;
    for (const QString& name : {u"alpha"_qs, u"beta"_qs, u"gamma"_qs}) {
        roots.append(fixture.repository(name));
        ChangesFixture::change(roots.last(), 40);
        fixture.observe(roots.last());
    }
    fixture.pass();
    ASSERT_EQ(fixture.view.sections().size(), 4);
    DiffSectionList& list = fixture.view.list();
    EXPECT_EQ(list.position(), 0);

    QSignalSpy scrolls(&fixture.view, &ChangesView::scrollStarted);
    // The scroll is animated: its end is where it stops, however long a busy machine takes.
    const auto scrolledToItsTarget = [&](qsizetype count) {
        return waitFor(
            [&] { return scrolls.size() >= count && list.position() == scrolls.last().at(0).toLongLong(); });
    };
    const QString beta = fixture.groupId(u"observed"_qs, roots[1]);
    fixture.view.setFocusedGroupId(beta);
    ASSERT_TRUE(scrolledToItsTarget(1));
    EXPECT_EQ(list.sectionTop(fixture.view.section(beta)), list.position());
    EXPECT_EQ(fixture.view.section(beta)->y(), 0);

    // Another workspace's group: the list stays where it is.
    const qint64 before = list.position();
    fixture.view.setFocusedGroupId(u"primary-/elsewhere"_qs);
    QTest::qWait(300);
    EXPECT_EQ(list.position(), before);
    EXPECT_EQ(scrolls.size(), 1);

    // Coming back on screen without a focus starts at the top; with one, scrolls to it again.
    fixture.view.setFocusedGroupId(std::nullopt);
    fixture.view.hide();
    fixture.view.show();
    QTest::qWait(300);
    EXPECT_EQ(list.position(), 0);
    fixture.view.hide();
    fixture.view.setFocusedGroupId(beta);
    fixture.view.show();
    ASSERT_TRUE(scrolledToItsTarget(2));
    EXPECT_EQ(list.sectionTop(fixture.view.section(beta)), list.position());
    EXPECT_EQ(fixture.view.section(beta)->y(), 0);
}

TEST(ChangesView, ReadingsWithTheSameDiffAreNotParsedAgain) {
    ChangesFixture fixture;
    ChangesFixture::change(fixture.main, 3);
    fixture.readMain();
    fixture.pass();
    ASSERT_EQ(fixture.view.state(), ChangesView::State::changes);
    const std::shared_ptr<const ParsedDiff> shown = fixture.view.sections().first()->model().diff;
    const quint64 parses = DiffParseCache::parseCount();

    fixture.pass();
    fixture.readMain(); // a new reading, equal text in a new string
    fixture.pass();
    EXPECT_EQ(DiffParseCache::parseCount(), parses);
    EXPECT_EQ(fixture.view.sections().first()->model().diff, shown);

    ChangesFixture::change(fixture.main, 4);
    fixture.readMain();
    fixture.pass();
    EXPECT_EQ(DiffParseCache::parseCount(), parses + 1);
    EXPECT_EQ(fixture.view.summary().additionsText(), u"+4");
}

TEST(DiffParseCache, ALargeChangedDiffIsParsedAwayWhileTheLastOneStaysAndOnlyTheNewestLands) {
    const auto diff = [](char variant) {
        QString text;
        for (int file = 0; text.size() <= DiffParseCache::backgroundThreshold; ++file)
            text +=
                QStringLiteral("diff --git a/f%1 b/f%1\n@@ -1 +1 @@\n-old\n+new %2\n").arg(file).arg(variant);
        return text;
    };
    DiffParseCache cache;
    const QString first = diff('a');
    const std::shared_ptr<const ParsedDiff> shown = cache.parse(u"g"_qs, first);
    ASSERT_EQ(shown->text, first);

    QSignalSpy landed(&cache, &DiffParseCache::landed);
    cache.parse(u"g"_qs, diff('b'));
    const QString newest = diff('c');
    EXPECT_EQ(cache.parse(u"g"_qs, newest), shown);
    EXPECT_TRUE(cache.isPending(u"g"_qs));
    ASSERT_TRUE(waitFor([&] { return !cache.isPending(u"g"_qs); }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(landed.size(), 1);
    EXPECT_EQ(cache.parse(u"g"_qs, newest)->text, newest);
    EXPECT_EQ(cache.parse(u"g"_qs, newest)->additions, shown->additions);

    // A group no longer asked for is forgotten, and its next diff parsed at once.
    cache.forgetUnused();
    cache.forgetUnused();
    EXPECT_EQ(cache.parse(u"g"_qs, first)->text, first);
    EXPECT_FALSE(cache.isPending(u"g"_qs));
}

namespace {

// Whether a colour shows (text drawn in it at full strength) anywhere in an area of a picture.
bool shows(const QImage& image, const QRect& area, const QColor& colour) {
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            if (near(image.pixelColor(x, y), colour, 24))
                return true;
        }
    }
    return false;
}

// Turns the wheel over a widget; answers whether the widget took the event (else it goes on to the
// widgets around it, as the window system's own wheel events do).
bool wheel(QWidget& target, QPoint angle, Qt::KeyboardModifiers modifiers) {
    const QPointF at(target.width() / 2.0, target.height() / 2.0);
    QWheelEvent event(at, target.mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&target, &event);
    return event.isAccepted();
}

} // namespace

TEST(ChangesView, OneSidewaysBarUnderTheListScrollsEverySectionWhileHeadersStayReadable) {
    ChangesFixture fixture;
    ChangesFixture::change(fixture.main, 30);
    fixture.readMain();
    const QString wide = fixture.repository(QStringLiteral("wide"));
    TempGitRepository::at(wide).writeFile(QStringLiteral("file.txt"), "one\n" + QByteArray(400, 'w') + "\n");
    fixture.observe(wide);
    fixture.view.resize(390, 500);
    fixture.pass();
    ASSERT_EQ(fixture.view.sections().size(), 2);
    DiffSectionView& narrow = *fixture.view.sections()[0];
    DiffSectionView& widest = *fixture.view.sections()[1];
    QScrollBar& sideways = fixture.view.sideways();
    ASSERT_TRUE(sideways.isVisible());
    EXPECT_EQ(sideways.maximum(), widest.horizontalScrollBar()->maximum());
    EXPECT_GT(widest.horizontalScrollBar()->maximum(), narrow.horizontalScrollBar()->maximum());
    // The bar sits under the list, whatever part of it is in sight.
    EXPECT_GE(sideways.mapTo(&fixture.view, QPoint(0, 0)).y(),
              fixture.view.list().mapTo(&fixture.view, QPoint(0, fixture.view.list().height())).y());

    // Name, role, counts and each file's counts are drawn inside the visible width, scrolled or not.
    const auto headersReadable = [](DiffSectionView& section) {
        const QImage image = render(section);
        const QRect header(0, 0, section.width(), section.headerHeight());
        const QRect fileHeader(0, section.fileRect(0).top() + 2, section.width(),
                               section.lineRect(0).top() - section.fileRect(0).top() - 4);
        return shows(image, header, KestrumTheme::signalOrange()) &&
               shows(image, header, KestrumTheme::worktreeTeal()) &&
               shows(image, header, KestrumTheme::errorCoral()) &&
               shows(image, fileHeader, KestrumTheme::worktreeTeal()) &&
               shows(image, fileHeader, KestrumTheme::errorCoral());
    };
    EXPECT_TRUE(headersReadable(narrow));
    sideways.setValue(sideways.maximum());
    EXPECT_EQ(widest.horizontalScrollBar()->value(), sideways.maximum());
    EXPECT_EQ(narrow.horizontalScrollBar()->value(), narrow.horizontalScrollBar()->maximum());
    EXPECT_TRUE(headersReadable(narrow));

    // Shift and the wheel scroll sideways; the plain wheel scrolls the list and leaves the bar alone.
    sideways.setValue(0);
    QScrollBar& upright = *fixture.view.list().verticalScrollBar();
    ASSERT_GT(upright.maximum(), 0);
    QWidget& list = *fixture.view.list().viewport();
    EXPECT_FALSE(wheel(*narrow.viewport(), QPoint(0, -120), Qt::ShiftModifier));
    EXPECT_FALSE(wheel(*narrow.viewport(), QPoint(-120, 0), Qt::NoModifier));
    EXPECT_TRUE(wheel(list, QPoint(0, -120), Qt::ShiftModifier));
    EXPECT_GT(sideways.value(), 0);
    EXPECT_EQ(widest.horizontalScrollBar()->value(), sideways.value());
    EXPECT_EQ(upright.value(), 0);
    const int across = sideways.value();
    wheel(list, QPoint(0, -120), Qt::NoModifier);
    EXPECT_GT(upright.value(), 0);
    EXPECT_EQ(sideways.value(), across);
    wheel(list, QPoint(120, 0), Qt::NoModifier);
    EXPECT_LT(sideways.value(), across);
}

namespace {

// Whether a line of a section is in sight in the list from its top to its bottom (its band runs
// sideways past the list's edge).
bool inSight(const ChangesView& view, const DiffSectionView& section, qint64 line) {
    const QRect band = section.lineRect(line);
    const int top = section.viewport()->mapTo(view.list().viewport(), band.topLeft()).y();
    return !band.isEmpty() && section.isVisible() && top >= 0 &&
           top + band.height() <= view.list().viewport()->height() && band.top() >= 0 &&
           band.bottom() < section.viewport()->height();
}

} // namespace

TEST(ChangesView, EveryLineOfADiffTallerThanAnyWidgetIsReachedByBarKeysAndWheelAndCopied) {
    ChangesFixture fixture;
    // A million deleted lines: at 18 pixels a line, taller than a widget may be.
    constexpr int lineCount = 1000000;
    QByteArray content;
    content.reserve(lineCount * 12);
    for (int line = 0; line < lineCount; ++line)
        content += "row " + QByteArray::number(line) + '\n';
    TempGitRepository::at(fixture.main).commitFile(QStringLiteral("big.csv"), content);
    QFile::remove(fixture.main + u"/big.csv"_qs);
    fixture.readMain();
    fixture.pass();
    ASSERT_EQ(fixture.view.sections().size(), 1);
    DiffSectionView& section = *fixture.view.sections().first();
    DiffSectionList& list = fixture.view.list();
    ASSERT_GT(section.contentHeight(), qint64(QWIDGETSIZE_MAX));
    // The diff's closing line feed ends it with an empty row: the last deleted line is the one before.
    const qint64 last = section.selectableLineCount() - 2;
    EXPECT_EQ(section.selectableLine(last), u"-row 999999");
    EXPECT_FALSE(inSight(fixture.view, section, last));

    // The bar dragged to its end.
    QScrollBar& bar = *list.verticalScrollBar();
    bar.triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(list.position(), list.maximumPosition());
    EXPECT_TRUE(inSight(fixture.view, section, last));
    EXPECT_LE(section.height(), list.viewport()->height());

    // The keys, from a focused section: Home, then End.
    section.setFocus();
    QTest::keyClick(&section, Qt::Key_Home);
    EXPECT_EQ(list.position(), 0);
    EXPECT_FALSE(inSight(fixture.view, section, last));
    QTest::keyClick(&section, Qt::Key_End);
    EXPECT_TRUE(inSight(fixture.view, section, last));
    QTest::keyClick(&section, Qt::Key_PageUp);
    EXPECT_FALSE(inSight(fixture.view, section, last));
    QTest::keyClick(&section, Qt::Key_PageDown);
    EXPECT_TRUE(inSight(fixture.view, section, last));

    // The wheel, turned down from far past where a widget could reach.
    list.setPosition(list.maximumPosition() - 2000);
    EXPECT_FALSE(inSight(fixture.view, section, last));
    for (int notch = 0; notch < 40; ++notch)
        wheel(*list.viewport(), QPoint(0, -120), Qt::NoModifier);
    EXPECT_TRUE(inSight(fixture.view, section, last));
    // And the bar follows: at its end.
    EXPECT_EQ(bar.value(), bar.maximum());

    // A drag from a line far above down to the last line, the list scrolled meanwhile, copies them all.
    const qint64 from = 100000;
    list.setPosition(list.sectionTop(&section) + section.lineTop(from) - 100);
    ASSERT_TRUE(inSight(fixture.view, section, from));
    QTest::mousePress(section.viewport(), Qt::LeftButton, {},
                      QPoint(section.lineX(from, 0), section.lineRect(from).center().y()));
    list.setPosition(list.maximumPosition());
    const QPoint end(section.lineX(last, 11) + 20, section.lineRect(last).center().y());
    QTest::mouseMove(section.viewport(), end);
    QTest::mouseRelease(section.viewport(), Qt::LeftButton, {}, end);
    QTest::keyClick(&section, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(u"-row 99999\n-row 100000\n"_qs)) << copied.left(40).toStdString();
    EXPECT_TRUE(copied.endsWith(u"\n-row 999999"_qs)) << copied.right(40).toStdString();
    EXPECT_EQ(copied.count(u'\n'), last - from);
}

// A selection dragged past the bottom of the list and held still there keeps scrolling, line by line
// and the selection with it, until the pointer comes back or the button is released; above the top
// likewise upwards.
TEST(ChangesView, ASelectionDragHeldPastTheListsEdgeKeepsScrolling) {
    ChangesFixture fixture;
    ChangesFixture::change(fixture.main, 300);
    fixture.readMain();
    fixture.pass();
    ASSERT_EQ(fixture.view.sections().size(), 1);
    QApplication::processEvents();
    DiffSectionView& section = *fixture.view.sections().first();
    DiffSectionList& list = fixture.view.list();
    const qint64 first = 3;
    QTest::mousePress(section.viewport(), Qt::LeftButton, {},
                      QPoint(section.lineX(first, 0), section.lineRect(first).center().y()));
    const auto pointerAt = [&](int listY) {
        return section.viewport()->mapFrom(list.viewport(), QPoint(40, listY));
    };
    QTest::mouseMove(section.viewport(), pointerAt(list.viewport()->height() + 5));
    const qint64 afterMove = list.position();
    const qsizetype selectedAfterMove = section.selectedText().size();
    // No further pointer events: the scrolling goes on by itself.
    EXPECT_TRUE(waitFor([&] { return list.position() >= afterMove + 3 * section.lineHeight(); }, 10000));
    EXPECT_GT(section.selectedText().size(), selectedAfterMove);

    // Back inside: it stops.
    QTest::mouseMove(section.viewport(), pointerAt(list.viewport()->height() / 2));
    const qint64 inside = list.position();
    QTest::qWait(4 * DragEdgeScroll::intervalMilliseconds);
    EXPECT_EQ(list.position(), inside);

    // Above the top it goes the other way, and the release ends it.
    QTest::mouseMove(section.viewport(), pointerAt(-5));
    EXPECT_TRUE(waitFor([&] { return list.position() < inside - section.lineHeight(); }, 10000));
    QTest::mouseRelease(section.viewport(), Qt::LeftButton, {}, pointerAt(-5));
    const qint64 released = list.position();
    QTest::qWait(4 * DragEdgeScroll::intervalMilliseconds);
    EXPECT_EQ(list.position(), released);
}
