#pragma once

#include "services/git/DiffSummaryParser.h"

#include <QList>
#include <QString>

#include <memory>

namespace kestrum {

// One diff text parsed once for everything the Changes tab shows of it: the files and their lines,
// the totals, which lines are drawn (metadata is not) and which are the widest. Immutable, shared
// between the views that show it; files are told apart by their position, since one diff can name
// the same path twice (a file replaced by a symbolic link is a deletion and a creation).
struct ParsedDiff {
    struct File {
        // The lines drawn, as runs of consecutive indices into DiffFile::lines. Metadata comes at a
        // file's start, so a file is nearly always the one run, which is kept without an allocation.
        struct Run {
            qint32 first = 0;
            qint32 count = 0;
        };
        Run run;
        QList<Run> moreRuns;
        qint32 visibleCount = 0;
        // The ordinal of the file's first drawn line among all drawn lines of the diff.
        qint64 firstOrdinal = 0;

        // The index in DiffFile::lines of the file's drawn line `visible`.
        qint32 lineIndex(qint64 visible) const;
    };
    // A line by its file's position and its index in DiffFile::lines.
    struct LineRef {
        qint32 file = 0;
        qint32 line = 0;
    };

    static constexpr int tabWidth = 8;
    // How many of the longest lines are measured for the width.
    static constexpr int widestLineCount = 8;

    QString text;
    DiffSummary summary;
    QList<File> files;
    qint64 additions = 0;
    qint64 deletions = 0;
    qint64 visibleLineCount = 0;
    // The longest drawn lines by columns (tabs expanded), longest first.
    QList<LineRef> widestLines;

    static std::shared_ptr<const ParsedDiff> make(const QString& text);

    DiffLine line(const LineRef& ref) const { return summary.files[ref.file].lines[ref.line]; }
    QStringView lineText(const LineRef& ref) const { return summary.files[ref.file].lines.text(ref.line); }
    // The drawn line with an ordinal, found by its file.
    LineRef lineAt(qint64 ordinal) const;
};

// A diff line as drawn: tabs expanded to the next multiple of eight columns from the line's start
// (the terminal's rule, so code lines up as `git diff` shows it), other control characters as spaces.
namespace DiffLineText {
QString displayed(QStringView line);
qsizetype columns(QStringView line);
// The drawn column of a character index, and the character index at or after a drawn column.
qsizetype columnOf(QStringView line, qsizetype index);
qsizetype indexAt(QStringView line, qsizetype column);
} // namespace DiffLineText

} // namespace kestrum
