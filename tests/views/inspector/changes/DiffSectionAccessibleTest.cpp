/*
 * Checks the accessibility tree a diff section exposes once DiffSectionAccessible is installed. A
 * two-file diff is parsed into a model, its section is placed in a DiffSectionList and shown, and
 * the section's children are read as names: its header, each file's header and only the lines the
 * list shows, in drawing order, each line's rectangle where it is painted. The list is then
 * scrolled to its end and the children read again, so what scrolls in is read and what leaves is
 * not.
 */
#include "views/inspector/changes/DiffSectionAccessible.h"
#include "views/inspector/changes/DiffSectionList.h"
#include "views/inspector/changes/DiffSectionView.h"

#include "support/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// Names of the children in index order; a child's place in this list is its place in reading
// order.
QStringList childNames(QAccessibleInterface& section) {
    QStringList names;
    for (int index = 0; index < section.childCount(); ++index)
        names.append(section.child(index)->text(QAccessible::Name));
    return names;
}

} // namespace

// A section reads as its header, each file's header and the lines in sight, in reading order; what
// scrolls into sight is read, what leaves it is not.
TEST(DiffSectionAccessible, TheHeaderEachFileAndTheLinesInSightAreRead) {
    useKestrumTheme();
    // Installed before the section's interface is queried, which every assertion below reads
    // through.
    DiffSectionAccessible::install();
    QString diff =
        QStringLiteral("diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-old\n+new\n"
                       "diff --git a/b.txt b/b.txt\n--- a/b.txt\n+++ b/b.txt\n@@ -0,0 +1,300 @@\n");
    // Three hundred added lines make b.txt far taller than the 400-pixel list, so its later lines
    // start out of sight and come in only when the list scrolls to its end.
    for (int line = 1; line <= 300; ++line)
        diff += QStringLiteral("+line %1\n").arg(line);
    DiffSectionModel model;
    model.groupId = QStringLiteral("primary-/repo");
    model.displayName = QStringLiteral("repo");
    model.rootPath = QStringLiteral("/repo");
    model.changedFileCount = 2;
    model.diff = ParsedDiff::make(diff);

    DiffSectionList list;
    auto* section = new DiffSectionView;
    section->setModel(model);
    list.setSections({section});
    section->show();
    list.resize(700, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(section);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), u"repo");
    QStringList names = childNames(*accessible);
    // At least five: the section header, a.txt's header, and its hunk, deletion and addition
    // lines; b.txt's header follows at index 5.
    ASSERT_GE(names.size(), 5);
    EXPECT_EQ(names[0],
              QStringLiteral("repo, Primary, %1, %2, %3")
                  .arg(section->fileCountText(), section->additionsText(), section->deletionsText()));
    EXPECT_EQ(names[1], QStringLiteral("a.txt, +1, \u22121"));
    EXPECT_EQ(names.mid(2, 3), (QStringList{"@@ -1 +1 @@", "-old", "+new"}));
    EXPECT_EQ(names[5], QStringLiteral("b.txt, +300, \u22120"));
    EXPECT_TRUE(names.contains(u"+line 1"));
    EXPECT_FALSE(names.contains(u"+line 300"));
    EXPECT_LT(names.size(), 60) << "only the lines in sight";
    EXPECT_EQ(accessible->child(1)->role(), QAccessible::Heading);
    EXPECT_EQ(accessible->child(2)->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->indexOfChild(accessible->child(3)), 3);
    // Each line is where it is drawn.
    const QRect drawn = accessible->child(3)->rect();
    EXPECT_EQ(drawn.topLeft(),
              section->viewport()->mapToGlobal(section->lineRect(1).topLeft()));

    list.setPosition(list.maximumPosition());
    names = childNames(*accessible);
    EXPECT_TRUE(names.contains(u"+line 300"));
    EXPECT_FALSE(names.contains(u"+line 1"));
    EXPECT_EQ(names.mid(0, 1), QStringList{accessible->child(0)->text(QAccessible::Name)});
}
