/*
 * Checks that DiffSummaryParser::parse splits a git diff into one DiffFile per "diff --git"
 * header, gives each line a kind (metadata, hunk, context, addition or deletion) and counts
 * additions and deletions per file. The describe helper flattens a summary into one string per
 * file, so a whole expectation compares in one step. The table test also rejoins every line with
 * newlines to show no text is lost or altered. Further tests show that two parses compare equal by
 * content while line ids differ, that lines point into a text the summary keeps readable, and that
 * real git output parses as expected.
 */
#include "services/git/DiffSummaryParser.h"
#include "support/TempGitRepository.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QStringList>

using namespace kestrum;
using namespace Qt::StringLiterals;

namespace {

// Maps each kind to one letter so a file's kinds read as a short string such as MMMMHCDAC; the '?'
// after the switch is reached only by a value outside the listed enumerators.
char kindLetter(DiffLine::Kind kind) {
    switch (kind) {
    case DiffLine::Kind::metadata:
        return 'M';
    case DiffLine::Kind::hunk:
        return 'H';
    case DiffLine::Kind::context:
        return 'C';
    case DiffLine::Kind::addition:
        return 'A';
    case DiffLine::Kind::deletion:
        return 'D';
    }
    return '?';
}

// "path +additions -deletions KINDS", one letter per line.
std::vector<std::string> describe(const DiffSummary& summary) {
    std::vector<std::string> out;
    for (const DiffFile& file : summary.files) {
        std::string kinds;
        for (const DiffLine& line : file.lines)
            kinds += kindLetter(line.kind());
        // For plainFile this gives "src/a.c +1 -1 MMMMHCDAC": four header lines, the hunk line,
        // then context, deletion, addition and context.
        out.push_back(file.path.toStdString() + " +" + std::to_string(file.additions) + " -" +
                      std::to_string(file.deletions) + " " + kinds);
    }
    return out;
}

// One table row: the raw diff text and the describe() strings expected for it, an empty list when
// the text has no file header.
struct ParseCase {
    const char* name;
    QString diff;
    std::vector<std::string> expected;
};

// A one-file diff with no trailing newline; several cases add to it or put text before it, so its
// letters MMMMHCDAC recur in their expectations.
const QString plainFile = u"diff --git a/src/a.c b/src/a.c\n"
                          "index 1111111..2222222 100644\n"
                          "--- a/src/a.c\n"
                          "+++ b/src/a.c\n"
                          "@@ -1,3 +1,3 @@\n"
                          " keep\n"
                          "-old\n"
                          "+new\n"
                          " keep"_s;

} // namespace

TEST(DiffSummaryParserTest, ClassifiesLinesAndCountsChanges) {
    // In the extended-headers case, the old and new mode lines under m and the Binary notice come
    // out as context, while new file, deleted file, index, similarity and rename lines come out as
    // metadata. The "no file header" case drops lines that look like file and hunk lines because
    // no "diff --git" line comes before them.
    const std::vector<ParseCase> cases = {
        {"empty text", u""_s, {}},
        {"no file header", u"--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n"_s, {}},
        {"plain file", plainFile, {"src/a.c +1 -1 MMMMHCDAC"}},
        {"trailing newline gives a final empty context line",
         plainFile + u'\n',
         {"src/a.c +1 -1 MMMMHCDACC"}},
        {"text before the first header is skipped",
         u"warning: junk\n\n"_s + plainFile,
         {"src/a.c +1 -1 MMMMHCDAC"}},
        {"two files, the second header's file lines are metadata again",
         plainFile + u"\ndiff --git a/b b/b\n--- a/b\n+++ b/b\n@@ -1 +1,2 @@\n x\n+y"_s,
         {"src/a.c +1 -1 MMMMHCDAC", "b +1 -0 MMMHCA"}},
        {"lines beginning with -- or ++ inside a hunk are changes",
         u"diff --git a/q.sql b/q.sql\n--- a/q.sql\n+++ b/q.sql\n@@ -1,2 +1,2 @@\n"
         "--- a comment\n+++ counter\n---\n+++\n-\n+"_s,
         {"q.sql +3 -3 MMMHDADADA"}},
        {"no-newline marker is context",
         u"diff --git a/t b/t\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a"_s,
         {"t +1 -1 MHDCA"}},
        {"extended headers",
         u"diff --git a/m b/m\nold mode 100644\nnew mode 100755\n"
         "diff --git a/n b/n\nnew file mode 100644\nindex 0000000..e69de29\n"
         "diff --git a/d b/d\ndeleted file mode 100644\n"
         "diff --git a/o b/p\nsimilarity index 90%\nrename from o\nrename to p\n"
         "diff --git a/bin b/bin\nBinary files a/bin and b/bin differ"_s,
         {"m +0 -0 MCC", "n +0 -0 MMM", "d +0 -0 MM", "p +0 -0 MMMM", "bin +0 -0 MC"}},
        {"file name with spaces on both sides",
         u"diff --git a/my file.txt b/my file.txt\n"_s,
         {"my file.txt +0 -0 MC"}},
        {"file name that contains \" b/\"", u"diff --git a/x b/y b/x b/y"_s, {"x b/y +0 -0 M"}},
        {"rename with a space keeps the fourth piece",
         u"diff --git a/old name b/new name"_s,
         {"name +0 -0 M"}},
        {"rename without spaces takes the b/ side", u"diff --git a/one b/two"_s, {"two +0 -0 M"}},
        {"quoted names stay quoted", u"diff --git \"a/x\\ty\" \"b/x\\ty\""_s, {"\"b/x\\ty\" +0 -0 M"}},
        {"short header is its own path", u"diff --git x\n+a"_s, {"diff --git x +1 -0 MA"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DiffSummary summary = DiffSummaryParser::parse(c.diff);
        EXPECT_EQ(describe(summary), c.expected);

        // Every line is kept unchanged: the sections join back into the text from the first header on.
        QStringList joined;
        for (const DiffFile& file : summary.files) {
            for (const DiffLine& line : file.lines)
                joined.append(line.text().toString());
        }
        // Text before the first header is absent from the summary, so the rejoined lines are
        // compared with the diff cut at that header; with no header the summary is empty and joins
        // to an empty string.
        const qsizetype firstHeader = c.diff.indexOf(u"diff --git "_s);
        EXPECT_EQ(joined.join(u'\n'), firstHeader < 0 ? QString() : c.diff.mid(firstHeader));
    }
}

TEST(DiffSummaryParserTest, ParsesAreEqualThoughLineIdsAreFresh) {
    const DiffSummary first = DiffSummaryParser::parse(plainFile);
    // Builds the second input as a separate QString from the same characters, so equality has to
    // come from content and not from shared storage.
    const DiffSummary second = DiffSummaryParser::parse(QString(plainFile.constData(), plainFile.size()));
    ASSERT_EQ(first.files.size(), 1);
    EXPECT_EQ(first, second);
    // Each parse draws new random-version ids, so the equality above does not depend on ids.
    EXPECT_NE(first.files[0].lines[0].id(), second.files[0].lines[0].id());
    EXPECT_EQ(first.files[0].lines[0].id().version(), QUuid::Random);

    // Lines compare by kind and text, whatever text they were cut from.
    EXPECT_EQ(first.files[0].lines[7], DiffLine(DiffLine::Kind::addition, u"+new"_s));
    EXPECT_FALSE(first.files[0].lines[7] == DiffLine(DiffLine::Kind::context, u"+new"_s));
}

TEST(DiffSummaryParserTest, LinesAreSlicesOfTheOneDiffTextWhichTheParseKeeps) {
    QString diff = plainFile + u"\ndiff --git a/b b/b\n@@ -1 +1 @@\n-x\n+y"_s;
    const QString original = diff;
    DiffSummary summary = DiffSummaryParser::parse(diff);
    ASSERT_EQ(summary.files.size(), 2);

    // No line holds a copy: each one points into the diff's own characters.
    QSet<QUuid> ids;
    for (const DiffFile& file : summary.files) {
        for (const DiffLine& line : file.lines) {
            // Each line's text must lie inside the diff's own buffer; a line holding its own copy
            // would point elsewhere.
            EXPECT_GE(line.text().data(), diff.constData());
            EXPECT_LE(line.text().data() + line.text().size(), diff.constData() + diff.size());
            ids.insert(line.id());
        }
    }
    // Ids still tell every line of a parse apart.
    EXPECT_EQ(ids.size(), summary.files[0].lines.size() + summary.files[1].lines.size());

    // The caller's string may change or go; the parse keeps reading the text it was given.
    diff.fill(u'?');
    diff.clear();
    // The copy is taken after the caller's string has been overwritten and cleared, and the
    // summary is then emptied, so this DiffFile alone must keep its lines' text readable.
    const DiffFile second = summary.files[1];
    summary = {};
    EXPECT_EQ(second.lines.last().text(), u"+y");
    EXPECT_EQ(second.lines[0].text(), u"diff --git a/b b/b");
    // Reparsing the saved original gives an equal file, so the text read back after the clear is
    // unchanged.
    EXPECT_EQ(DiffSummaryParser::parse(original).files[1], second);
}

TEST(DiffSummaryParserTest, ParsesARealGitDiff) {
    TempGitSandbox sandbox;
    TempGitRepository repo = TempGitRepository::init(sandbox.path(u"repo"_s));
    repo.writeFile(u"gone.txt"_s, "first\nsecond\n");
    // The zero bytes make git treat this file as binary, so its diff has a notice line and no
    // hunk.
    repo.writeFile(u"image.bin"_s, QByteArray("\x00\x01\x02\x03", 4));
    repo.writeFile(u"keep.txt"_s, "one\ntwo\nthree\nfour\nfive\nsix\n");
    repo.writeFile(u"script.sh"_s, "echo hi\n");
    repo.commitAll();
    repo.git({u"rm"_s, u"-q"_s, u"gone.txt"_s});
    repo.writeFile(u"image.bin"_s, QByteArray("\x00\x09\x02\x03", 4));
    // The move is staged and then one line of the moved file changes, so git reports a rename with
    // a similarity line as well as a hunk.
    repo.git({u"mv"_s, u"keep.txt"_s, u"renamed.txt"_s});
    repo.writeFile(u"renamed.txt"_s, "one\ntwo\nthree\nfour\nfive\nSIX\n");
    const QString script = repo.path() + u"/script.sh"_s;
    QFile::setPermissions(script,
                          QFile::permissions(script) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);

    // "git diff HEAD" compares the work tree with the last commit, so the staged removal and
    // rename and the unstaged edits and mode change all appear.
    const TestGitOutput diff = runTestGit(repo.path(), {u"diff"_s, u"HEAD"_s});
    ASSERT_EQ(diff.exitCode, 0);
    EXPECT_EQ(describe(DiffSummaryParser::parse(QString::fromUtf8(diff.standardOutput))),
              std::vector<std::string>({
                  "gone.txt +0 -2 MMMMMHDD",         // deleted file mode, index, ---, +++
                  "image.bin +0 -0 MMC",             // index, then the notice for non-text files
                  "renamed.txt +1 -1 MMMMMMMHCCCDA", // similarity, rename from/to, index, ---, +++
                  "script.sh +0 -0 MCCC",            // old and new mode, then the final empty line
              }));
}
