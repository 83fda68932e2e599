/*
 * Tests DiffSectionView over diffs that git reads from temporary repositories or that are parsed
 * from literal text. They cover how files and lines come out of a diff, what the header counts
 * say, which colour each line's band is drawn in, how selections copy, and what shows for
 * untracked-only changes and git errors. ReadSection builds a model from GitMonitor::readSnapshot
 * and sizes the view to its whole content, so every line is laid out and can be rendered. Its
 * helpers find lines by their selectable text and sample the rendered band colour.
 */
#include "views/inspector/changes/DiffSectionView.h"
#include "views/kit/KestrumTheme.h"

#include "support/TempGitRepository.h"
#include "support/ViewTestSupport.h"

#include "state/GitMonitor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTest>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// A section over what git really reads in a repository.
struct ReadSection {
    // The role defaults to primary; the group id is the root behind a fixed prefix.
    explicit ReadSection(const QString& root, ObservedRepositoryRole role = ObservedRepositoryRole::primary) {
        useKestrumTheme();
        const GitSnapshot git = GitMonitor::readSnapshot(root);
        DiffSectionModel model;
        model.groupId = QStringLiteral("primary-") + root;
        model.displayName = git.repositoryName;
        model.role = role;
        model.rootPath = root;
        model.changedFileCount = git.dirtyFileCount;
        model.error = git.error;
        model.diff = ParsedDiff::make(git.diff);
        view.setModel(model);
        // Sized to its whole content so one render covers every line and any band can be sampled;
        // the 64-bit content height is narrowed to an int here, which these small diffs fit.
        view.resize(view.contentWidth(), int(view.contentHeight()));
    }

    QStringList shownLines() const {
        QStringList lines;
        for (qint64 line = 0; line < view.selectableLineCount(); ++line)
            lines.append(view.selectableLine(line));
        return lines;
    }

    // Index of the first selectable line starting with the prefix, or -1 when none does; callers
    // assert on the index, so a missing line fails there.
    qint64 lineStarting(const QString& prefix) const {
        for (qint64 line = 0; line < view.selectableLineCount(); ++line) {
            if (view.selectableLine(line).startsWith(prefix))
                return line;
        }
        return -1;
    }

    // The band's colour far right of the line's text.
    QColor bandColour(qint64 line) {
        const QRect band = view.lineRect(line);
        // Sampled 3 pixels in from the band's right edge, far from any short line's text, so the
        // pixel is band fill rather than a glyph; the whole view is rendered again for each call.
        return render(view).pixelColor(band.right() - 3, band.center().y());
    }

    DiffSectionView view;
};

// Expected band colour: the kind's colour blended over the terminal background the band sits on.
QColor onTerminal(const QColor& color) {
    return blended(color, KestrumTheme::terminalBackground());
}

} // namespace

TEST(DiffSectionView, ATypeChangeGivesTwoFilesAndADeletedDashLineIsADeletion) {
    TempGitSandbox sandbox;
    const TempGitRepository repository = TempGitRepository::init(sandbox.path(QStringLiteral("repos/alpha")));
    repository.writeFile(QStringLiteral("target.txt"), "target\n");
    repository.writeFile(QStringLiteral("config"), "first\nsecond\n");
    repository.commitFile(QStringLiteral("schema.sql"),
                          "create table t;\n-- keep the old column\nselect 1;\n");
    QFile::remove(repository.path() + QStringLiteral("/config"));
    // Replacing a regular file with a symlink is a type change, which git shows as the old file's
    // deletion and the link's addition, two diff files with the same path.
    QFile::link(QStringLiteral("target.txt"), repository.path() + QStringLiteral("/config"));
    // Removing "-- keep the old column" gives a deletion line reading "--- keep", shaped like a
    // file header; it must still count as a deletion.
    repository.writeFile(QStringLiteral("schema.sql"), "create table t;\nselect 1;\n");

    ReadSection section(repository.path());
    DiffSectionView& view = section.view;
    ASSERT_EQ(view.body(), DiffSectionView::Body::files);
    ASSERT_EQ(view.fileCount(), 3);
    const QList<DiffFile>& files = view.model().diff->summary.files;
    EXPECT_EQ(files[0].path, u"config");
    EXPECT_EQ(files[1].path, u"config");
    EXPECT_EQ(files[0].deletions, 2);
    EXPECT_EQ(files[1].additions, 1);
    // Both sections are drawn, one below the other.
    EXPECT_GT(view.fileRect(1).top(), view.fileRect(0).bottom());

    const qint64 dashes = section.lineStarting(QStringLiteral("--- keep"));
    ASSERT_GE(dashes, 0);
    EXPECT_EQ(files[2].deletions, 1);
    // The file count comes from git's dirty count, 2 (config and schema.sql), though the diff
    // holds 3 entries; deletions are config's 2 plus schema.sql's 1, giving −3.
    EXPECT_EQ(view.fileCountText(), u"2 files");
    EXPECT_EQ(view.additionsText(), u"+1");
    EXPECT_EQ(view.deletionsText(), u"−3");
    EXPECT_TRUE(near(section.bandColour(dashes), onTerminal(diffLineBackground(DiffLine::Kind::deletion))))
        << describe(section.bandColour(dashes));
}

TEST(DiffSectionView, OnlyUntrackedFilesShowNoDiffUnderTheirCount) {
    TempGitSandbox sandbox;
    const TempGitRepository repository = TempGitRepository::init(sandbox.path(QStringLiteral("repos/beta")));
    repository.commitFile(QStringLiteral("README"), "hello\n");
    repository.writeFile(QStringLiteral("notes.txt"), "new\n");

    // An untracked file makes the dirty count 1 while the diff stays empty, so the body is noDiff
    // with zero counts and no selectable lines.
    ReadSection section(repository.path(), ObservedRepositoryRole::observed);
    EXPECT_EQ(section.view.body(), DiffSectionView::Body::noDiff);
    EXPECT_EQ(section.view.fileCountText(), u"1 file");
    EXPECT_EQ(section.view.additionsText(), u"+0");
    EXPECT_EQ(section.view.deletionsText(), u"−0");
    EXPECT_EQ(section.view.roleText(), u"Observed");
    EXPECT_EQ(section.view.selectableLineCount(), 0);
}

TEST(DiffSectionView, LinesAreBandsInTheirKindsColoursAcrossTheWidestLineAndMetadataIsNotDrawn) {
    TempGitSandbox sandbox;
    const TempGitRepository repository = TempGitRepository::init(sandbox.path(QStringLiteral("repos/gamma")));
    repository.commitFile(QStringLiteral("main.c"), "int a;\n\nint b;\nint c;\n");
    // Changes b to b2, keeps the empty second line as context, and appends a 300-character line to
    // widen the content.
    repository.writeFile(QStringLiteral("main.c"),
                         "int a;\n\nint b2;\nint c;\nint " + QByteArray(300, 'x') + ";\n");

    ReadSection section(repository.path());
    DiffSectionView& view = section.view;
    const QStringList lines = section.shownLines();
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_FALSE(line.startsWith(u"diff --git") || line.startsWith(u"index ") ||
                     line.startsWith(u"--- a/") || line.startsWith(u"+++ b/"))
            << line.toStdString();
    }
    // The hunk line comes first, right under the file's header row: no metadata band between them.
    EXPECT_TRUE(lines.first().startsWith(u"@@"));
    const QImage image = render(view);
    const int x = view.lineRect(0).right() - 3;
    EXPECT_TRUE(near(image.pixelColor(x, view.lineRect(0).top() - 2), KestrumTheme::elevatedBackground()))
        << describe(image.pixelColor(x, view.lineRect(0).top() - 2));
    EXPECT_TRUE(near(image.pixelColor(x, view.lineRect(0).top() + 1),
                     onTerminal(diffLineBackground(DiffLine::Kind::hunk))));

    // The long line widens the file; a short line's band reaches its right edge all the same.
    EXPECT_GT(view.contentWidth(), 300 * 5);
    EXPECT_TRUE(near(section.bandColour(0), onTerminal(diffLineBackground(DiffLine::Kind::hunk))))
        << describe(section.bandColour(0));
    const qint64 added = section.lineStarting(QStringLiteral("+int b2"));
    const qint64 removed = section.lineStarting(QStringLiteral("-int b"));
    EXPECT_TRUE(near(section.bandColour(added), onTerminal(diffLineBackground(DiffLine::Kind::addition))))
        << describe(section.bandColour(added));
    EXPECT_TRUE(near(section.bandColour(removed), onTerminal(diffLineBackground(DiffLine::Kind::deletion))))
        << describe(section.bandColour(removed));
    // An empty context line keeps its row.
    EXPECT_TRUE(lines.contains(u" "));
    // An empty context line is a single space and gets no tinted band: its pixel is the plain
    // terminal background.
    EXPECT_TRUE(near(section.bandColour(lines.indexOf(u" ")), KestrumTheme::terminalBackground()));
}

TEST(DiffSectionView, ADragOverTwoLinesCopiesBothJoinedByALineFeed) {
    TempGitSandbox sandbox;
    const TempGitRepository repository = TempGitRepository::init(sandbox.path(QStringLiteral("repos/delta")));
    repository.commitFile(QStringLiteral("list.txt"), "one\ntwo\n");
    // The tab and the markup check that copying keeps the text literally, neither expanded nor
    // escaped.
    repository.writeFile(QStringLiteral("list.txt"), "one\n\ttabbed <b>\n");

    ReadSection section(repository.path());
    DiffSectionView& view = section.view;
    view.show();
    const qint64 first = section.lineStarting(QStringLiteral("-two"));
    const qint64 second = section.lineStarting(QStringLiteral("+\ttabbed"));
    ASSERT_EQ(second, first + 1);

    // From 4 pixels left of the first character to 30 right of the last, so both lines are taken
    // whole.
    const QPoint from(view.lineX(first, 0) - 4, view.lineRect(first).center().y());
    const QPoint to(view.lineX(second, section.view.selectableLine(second).size()) + 30,
                    view.lineRect(second).center().y());
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.viewport(), to);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"-two\n+\ttabbed <b>");

    // Part of a line: from a character in the middle.
    view.setSelection({second, 2}, {second, 5});
    EXPECT_EQ(view.selectedText(), u"tab");

    // A double-click takes the word under the pointer, and Ctrl+A everything.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                       QPoint(view.lineX(second, 4), view.lineRect(second).center().y()));
    EXPECT_EQ(view.selectedText(), u"tabbed");
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A starts at the hunk line, since the metadata before it is not selectable.
    EXPECT_TRUE(view.selectedText().startsWith(u"@@"));
    EXPECT_TRUE(view.selectedText().contains(u"\n-two\n+\ttabbed <b>")) << view.selectedText().toStdString();
}

TEST(DiffSectionView, AGitErrorShowsInsteadOfTheDiff) {
    useKestrumTheme();
    DiffSectionView view;
    DiffSectionModel model;
    model.displayName = QStringLiteral("repo");
    model.error = QStringLiteral("fatal: not a git repository\nsecond <i>line</i>");
    model.diff = ParsedDiff::make(QStringLiteral("diff --git a/x b/x\n@@ -1 +1 @@\n-a\n+b\n"));
    model.changedFileCount = 0;
    view.setModel(model);
    EXPECT_EQ(view.body(), DiffSectionView::Body::error);
    // The error's two lines replace the diff's as the selectable lines, its markup kept as plain
    // text.
    EXPECT_EQ(view.selectableLineCount(), 2);
    EXPECT_EQ(view.selectableLine(1), u"second <i>line</i>");
    // The count follows changedFileCount, 0, not the one file the diff holds.
    EXPECT_EQ(view.fileCountText(), u"0 files");
}

TEST(DiffSectionView, MetadataBetweenDrawnLinesSplitsNothingThatIsShown) {
    useKestrumTheme();
    // A mode change (drawn as context) comes before the index and file lines (not drawn).
    DiffSectionView view;
    DiffSectionModel model;
    model.displayName = QStringLiteral("repo");
    model.changedFileCount = 2;
    model.diff =
        ParsedDiff::make(QStringLiteral("diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n"
                                        "index 1111111..2222222\n--- a/run.sh\n+++ b/run.sh\n"
                                        "@@ -1 +1 @@\n-echo a\n+echo b\n"
                                        "diff --git a/x b/x\n@@ -1 +1 @@\n-1\n+2"));
    view.setModel(model);
    QStringList shown;
    for (qint64 line = 0; line < view.selectableLineCount(); ++line)
        shown.append(view.selectableLine(line));
    // Mode lines stay selectable as context while the index and ---/+++ lines do not, and the
    // second diff's last line counts though it has no closing line feed.
    EXPECT_EQ(shown, (QStringList{"old mode 100644", "new mode 100755", "@@ -1 +1 @@", "-echo a", "+echo b",
                                  "@@ -1 +1 @@", "-1", "+2"}));
    // Each drawn line sits below the one before it, the second file's below the first's.
    for (qint64 line = 1; line < view.selectableLineCount(); ++line)
        EXPECT_GT(view.lineRect(line).top(), view.lineRect(line - 1).top()) << line;
}
