/*
 * Tests PullRequestRow, the overview line for a branch's pull request. It shows either a clickable
 * Link, with a status symbol and colour, the number, the title and the change figures, or a
 * warning symbol that carries the read's error. Snapshots come from
 * PullRequestMonitor::readSnapshotSync, with FakeGhCommand answering as gh, so the row sees
 * exactly what the monitor parses. Some tests then edit the snapshot to reach combinations that gh
 * output alone cannot give. The fixture puts the row in a shown 600-pixel host above a stretch,
 * and show() activates both layouts before any check. UrlCatcher takes the place of desktop URL
 * handlers to record what clicks would open.
 */
#include "views/inspector/overview/PullRequestRow.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/SymbolGlyph.h"

#include "support/FakeGhCommand.h"
#include "support/TempGitRepository.h"
#include "support/ViewTestSupport.h"

#include "platform/SymbolIcons.h"
#include "state/PullRequestMonitor.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QLayout>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// Receives the addresses the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to open, in order. A test expects it to stay empty when no click should
    // open anything.
    QList<QUrl> opened;
public Q_SLOTS:
    // This is called by name through QDesktopServices::setUrlHandler, so it must stay a slot named
    // open.
    void open(const QUrl& url) { opened.append(url); }
};

// Tooltips may be rich text. Loading them as HTML and taking the plain text lets tests compare
// words without markup.
QString toolTipText(const QWidget& widget) {
    QTextDocument document;
    document.setHtml(widget.toolTip());
    return document.toPlainText();
}

// Pull requests as gh reports them, read through the real monitor with the fake gh on PATH.
class PullRequestRowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }

    // sandbox is declared before repository, so it exists when the repository is initialised
    // inside it.
    PullRequestRowTest() : repository(TempGitRepository::init(sandbox.path(QStringLiteral("repo")))) {
        // The stretch under the row keeps the row at its natural height instead of letting it fill
        // the host.
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(row);
        layout->addStretch(1);
        host.resize(600, 60);
        host.show();
    }

    // This queues gh's answer and reads it through the real monitor, waiting up to 20 seconds.
    PullRequestSnapshot read(const QByteArray& json) {
        gh.answer(json);
        return PullRequestMonitor::readSnapshotSync(repository.path(), std::chrono::seconds(20));
    }

    // Gives the row the snapshot and lays it out in its column.
    void show(const PullRequestSnapshot& snapshot) {
        // Both layouts are activated right away, so size, cutting and visibility are settled when
        // the caller checks them.
        row->setSnapshot(snapshot);
        host.layout()->activate();
        row->layout()->activate();
    }

    // fields is spliced after the url's trailing comma, so it must not start with one. The title
    // carries tags to check that it is shown literally, not rendered.
    static QByteArray pullRequest(const QByteArray& fields) {
        return R"({"number":128,"title":"Add the <b>login</b> page","url":"https://example.com/o/r/pull/128",)" +
               fields + "}";
    }

    TempGitSandbox sandbox;
    FakeGhCommand gh;
    TempGitRepository repository;
    QWidget host;
    // host is the parent, so it owns and deletes the row.
    PullRequestRow* row = new PullRequestRow(&host);
};

} // namespace

TEST_F(PullRequestRowTest, LinkShowsStateNumberTitleAndSizeInTheStatusColour) {
    const struct {
        QByteArray fields;
        QString symbol;
        QColor color;
    } table[] = {
        {R"("state":"OPEN","isDraft":false,"changedFiles":12,"additions":340,"deletions":25)", Symbol::circle,
         KestrumTheme::worktreeTeal()},
        {R"("state":"OPEN","isDraft":true,"changedFiles":1,"additions":3,"deletions":0)",
         Symbol::pencilCircle, KestrumTheme::mutedSteel()},
        {R"("state":"CLOSED","isDraft":false,"changedFiles":0,"additions":0,"deletions":0)",
         Symbol::xmarkCircle, KestrumTheme::errorCoral()},
        {R"("state":"MERGED","isDraft":false,"mergedAt":"2024-05-01T10:00:00Z","changedFiles":2)",
         Symbol::checkmarkCircle, KestrumTheme::signalOrange()},
        {R"("state":"SOMETHING_NEW","changedFiles":2)", Symbol::questionmarkCircle,
         KestrumTheme::mutedSteel()},
    };
    for (const auto& example : table) {
        const PullRequestSnapshot snapshot = read(pullRequest(example.fields));
        // Every example has a url, so each must produce a snapshot with an address, or the checks
        // below would be meaningless.
        ASSERT_TRUE(snapshot.url) << example.fields.constData();
        show(snapshot);
        EXPECT_TRUE(row->isVisible());
        EXPECT_TRUE(row->link().isVisible());
        EXPECT_FALSE(row->warning().isVisible());
        EXPECT_EQ(PullRequestRow::statusSymbol(snapshot.status), example.symbol)
            << example.fields.constData();
        EXPECT_EQ(PullRequestRow::statusColor(snapshot.status), example.color);
        EXPECT_EQ(toolTipText(row->link()), QStringLiteral("https://example.com/o/r/pull/128"));
        EXPECT_EQ(row->link().accessibleName(), QStringLiteral("#128 Add the <b>login</b> page"));
        EXPECT_EQ(row->link().shownTitle(), QStringLiteral("Add the <b>login</b> page"))
            << "shown as written";
        // The number is drawn in the status colour.
        const QImage picture = render(row->link());
        bool colored = false;
        // This scans columns 4 to 59 over the full height for a nearly opaque pixel within 40 of
        // the status colour. That is where the number is drawn.
        for (int x = 4; x < 60 && !colored; ++x) {
            for (int y = 0; y < picture.height() && !colored; ++y)
                colored = near(picture.pixelColor(x, y), example.color, 40) &&
                          picture.pixelColor(x, y).alpha() > 200;
        }
        EXPECT_TRUE(colored) << example.fields.constData();
    }
    EXPECT_TRUE(richTextOffenders(*row).isEmpty());

    // No pull request for the branch: nothing at all, taking no space.
    gh.answer("", "no pull requests found for branch \"main\"", 1);
    show(PullRequestMonitor::readSnapshotSync(repository.path(), std::chrono::seconds(20)));
    EXPECT_FALSE(row->isVisible());
}

// In a narrowing card the title is cut first; where the figures would be cut next, they give way
// whole and the title has the room.
TEST_F(PullRequestRowTest, InANarrowCardTheFiguresGiveWayWholeAfterTheTitle) {
    show(read(pullRequest(R"("state":"OPEN","isDraft":false,"changedFiles":6,"additions":214,"deletions":18)")));
    PullRequestRow::Link& link = row->link();
    // The loop shrinks the link one pixel at a time, from its preferred width down to this
    // minimum.
    const int least = link.minimumSizeHint().width();
    link.resize(link.sizeHint());
    EXPECT_TRUE(link.showsStats());
    EXPECT_EQ(link.shownTitle(), QStringLiteral("Add the <b>login</b> page"));
    bool figuresGone = false;
    for (int width = link.sizeHint().width(); width >= least; --width) {
        link.resize(width, link.height());
        EXPECT_FALSE(link.shownTitle().isEmpty()) << width;
        // Once the figures are gone they must stay gone at every smaller width.
        if (figuresGone) {
            EXPECT_FALSE(link.showsStats()) << width << ": the figures came back in less room";
        } else if (!link.showsStats()) {
            figuresGone = true;
            // When the figures first drop out, the title must still be more than the lone
            // ellipsis, or dropping them gained nothing.
            EXPECT_NE(link.shownTitle(), QStringLiteral("…")) << width << ": the figures went for nothing";
        }
    }
    EXPECT_TRUE(figuresGone);
}

TEST_F(PullRequestRowTest, SizeReadsFilesAdditionsAndDeletionsWithAMinusSign) {
    const struct {
        qint64 files, additions, deletions;
        QString label;
    } table[] = {
        {0, 0, 0, "0 files +0 \u22120"},
        {1, 3, 0, "1 file +3 \u22120"},
        {2, 1, 1, "2 files +1 \u22121"},
        {12, 340, 25, "12 files +340 \u221225"},
        {1000, 123456, 7890, "1000 files +123456 \u22127890"},
    };
    for (const auto& example : table) {
        PullRequestSnapshot snapshot = PullRequestSnapshot::empty();
        snapshot.changedFiles = example.files;
        snapshot.additions = example.additions;
        snapshot.deletions = example.deletions;
        EXPECT_EQ(PullRequestRow::statsLabel(snapshot), example.label);
        EXPECT_FALSE(PullRequestRow::statsLabel(snapshot).contains(u'-')) << "never the hyphen";
    }
}

TEST_F(PullRequestRowTest, WithoutACompleteWebLinkOnlyAnErrorShows) {
    // gh missing from the login shell's PATH.
    gh.remove();
    const PullRequestSnapshot failed =
        PullRequestMonitor::readSnapshotSync(repository.path(), std::chrono::seconds(20));
    ASSERT_EQ(failed.error, QStringLiteral("GitHub CLI not found in login shell PATH."));
    show(failed);
    EXPECT_TRUE(row->isVisible());
    EXPECT_FALSE(row->link().isVisible());
    EXPECT_TRUE(row->warning().isVisible());
    EXPECT_EQ(row->warning().name(), Symbol::warning);
    EXPECT_EQ(row->warning().color(), KestrumTheme::waitingAmber());
    EXPECT_EQ(toolTipText(row->warning()), *failed.error);
    // A screen reader reads the error as the symbol's name.
    const auto spokenName = [&] {
        return QAccessible::queryAccessibleInterface(&row->warning())->text(QAccessible::Name);
    };
    EXPECT_EQ(spokenName(), *failed.error);

    // A complete pull request wins over an error it also carries.
    gh.answer(pullRequest(R"("state":"OPEN")"));
    PullRequestSnapshot both =
        PullRequestMonitor::readSnapshotSync(repository.path(), std::chrono::seconds(20));
    // The error is attached by hand, because gh cannot return both a pull request and an error.
    both.error = QStringLiteral("rate limited");
    show(both);
    EXPECT_TRUE(row->link().isVisible());
    EXPECT_FALSE(row->warning().isVisible());

    // Incomplete: no row; the warning only with an error.
    const QByteArray incomplete[] = {
        R"({"number":7,"title":"No address","state":"OPEN"})",
        R"({"title":"No number","url":"https://example.com/pull/7"})",
    };
    for (const QByteArray& json : incomplete) {
        gh.answer(json);
        PullRequestSnapshot snapshot =
            PullRequestMonitor::readSnapshotSync(repository.path(), std::chrono::seconds(20));
        show(snapshot);
        EXPECT_FALSE(row->isVisible()) << json.constData();
        // error is given an empty but present value. The warning depends on the error being there,
        // not on its text being non-empty.
        snapshot.error = QString();
        show(snapshot);
        EXPECT_TRUE(row->warning().isVisible()) << "an empty error is still an error: " << json.constData();
        EXPECT_FALSE(row->link().isVisible());
    }
    // The scheme check ignores case, since HTTP passes. Relative paths and any scheme other than
    // http or https fail.
    for (const QString& address :
         {QStringLiteral("https://example.com/p"), QStringLiteral("HTTP://example.com/p")})
        EXPECT_TRUE(PullRequestRow::isWebAddress(QUrl(address))) << address.toStdString();
    for (const QString& address :
         {QStringLiteral("ftp://example.com/p"), QStringLiteral("/pull/7"),
          QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)")})
        EXPECT_FALSE(PullRequestRow::isWebAddress(QUrl(address))) << address.toStdString();
}

TEST_F(PullRequestRowTest, AClickAnywhereOnTheLinkOpensItsPage) {
    UrlCatcher catcher;
    // Both https and file are caught, so a click resolved to either scheme would be recorded.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    show(read(pullRequest(R"("state":"OPEN","changedFiles":3,"additions":10,"deletions":2)")));
    PullRequestRow::Link& link = row->link();
    // Both ends and the gap after the number.
    for (const QPoint point :
         {QPoint(1, 1), QPoint(link.width() - 2, link.height() - 2), QPoint(48, link.height() / 2)})
        QTest::mouseClick(&link, Qt::LeftButton, {}, point);
    // Three clicks give three opens of the same address. This includes the gap at x 48, after the
    // number.
    EXPECT_EQ(catcher.opened, QList<QUrl>(3, QUrl(QStringLiteral("https://example.com/o/r/pull/128"))));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// An address the desktop must not open (a local file, a script, another scheme's handler) still
// shows the pull request, without the link action, and says why in its help.
TEST_F(PullRequestRowTest, APullRequestWhoseAddressIsNotAWebAddressShowsWithoutTheLink) {
    UrlCatcher catcher;
    // A handler for every scheme tried below means that any open, whatever its scheme, would show
    // up in catcher.opened.
    for (const char* scheme : {"https", "http", "file", "javascript", "ssh"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    // A local file, a script, an ssh address, and https with an empty host. None of them passes
    // isWebAddress.
    const QByteArray addresses[] = {
        R"("file:///home/me/.local/share/applications/evil.desktop")",
        R"x("javascript:alert(1)")x",
        R"("ssh://git@example.com/o/r")",
        R"("https:///pull/7")",
    };
    for (const QByteArray& address : addresses) {
        gh.answer(R"({"number":7,"title":"Fix <i>it</i>","state":"CLOSED","changedFiles":2,"url":)" +
                  address + "}");
        PullRequestSnapshot snapshot =
            PullRequestMonitor::readSnapshotSync(repository.path(), std::chrono::seconds(20));
        // Even with an error set, a present url keeps the link showing rather than the warning.
        snapshot.error = QStringLiteral("rate limited");
        show(snapshot);
        PullRequestRow::Link& link = row->link();
        EXPECT_TRUE(link.isVisible()) << address.constData();
        EXPECT_FALSE(row->warning().isVisible()) << address.constData();
        EXPECT_FALSE(link.opensUrl());
        EXPECT_EQ(link.shownTitle(), QStringLiteral("Fix <i>it</i>"));
        EXPECT_EQ(toolTipText(link), PullRequestRow::unopenableHelp(*snapshot.url));
        EXPECT_NE(link.cursor().shape(), Qt::PointingHandCursor);
        // A synthetic enter event stands in for the pointer, because the test does not move the
        // real cursor.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), link.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&link, &enter);
        EXPECT_FALSE(link.isHovering()) << "no hover look";
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(2, link.height() / 2));
    }
    EXPECT_TRUE(catcher.opened.isEmpty());

    // Back to a web address: the link works again.
    show(read(pullRequest(R"("state":"OPEN")")));
    EXPECT_TRUE(row->link().opensUrl());
    EXPECT_EQ(row->link().cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&row->link(), Qt::LeftButton, {}, QPoint(2, row->link().height() / 2));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/o/r/pull/128"))});
    for (const char* scheme : {"https", "http", "file", "javascript", "ssh"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST_F(PullRequestRowTest, HoverTintsUnderlinesAndPointsUntilThePointerLeavesOrTheLinkGoes) {
    gh.answer(pullRequest(R"("state":"MERGED","changedFiles":3)"));
    PullRequestSnapshot snapshot =
        PullRequestMonitor::readSnapshotSync(repository.path(), std::chrono::seconds(20));
    // The title is replaced with a long one so that the narrowed row must end it with an ellipsis.
    snapshot.title =
        QStringLiteral("A very long title that will not fit into the little space the row has left");
    show(snapshot);
    // Narrowing the host to 260 pixels and reactivating both layouts forces the title to be cut.
    host.resize(260, host.height());
    host.layout()->activate();
    row->layout()->activate();
    PullRequestRow::Link& link = row->link();
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link.shownTitle().endsWith(u"…")) << "one line, cut at the tail";
    // Merged pull requests use signal orange, so the hover tint is orange at 12% opacity, matched
    // within 14.
    const QColor orange = KestrumTheme::signalOrange();
    const auto tinted = [&] {
        const QImage picture = render(link);
        // The background between the stats and the arrow is tinted only while hovering.
        return near(picture.pixelColor(2, link.height() / 2), KestrumTheme::withOpacity(orange, 0.12), 14);
    };
    EXPECT_FALSE(tinted());
    EXPECT_FALSE(link.isHovering());

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), link.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.isHovering());
    EXPECT_TRUE(tinted());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_FALSE(link.isHovering());
    EXPECT_FALSE(tinted());

    // The pull request goes while the pointer is on the link: no hover left behind.
    QApplication::sendEvent(&link, &enter);
    ASSERT_TRUE(link.isHovering());
    // An empty snapshot hides the link while it is hovered. Hiding must clear the hover state,
    // because no leave event follows.
    show(PullRequestSnapshot::empty());
    EXPECT_FALSE(link.isVisible());
    EXPECT_FALSE(link.isHovering());
    // Showing the same pull request again must not bring the old hover back, since no new enter
    // event arrived.
    show(snapshot);
    EXPECT_FALSE(link.isHovering()) << "back without the pointer on it";
    EXPECT_FALSE(tinted());
}

#include "PullRequestRowTest.moc"
