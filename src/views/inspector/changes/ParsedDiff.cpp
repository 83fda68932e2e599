/*
 * Parses a diff once into what the Changes tab draws, and maps between a line's characters and its
 * drawn columns. make() sums each file's additions and deletions, records each file's drawn lines
 * as runs of consecutive non-metadata indices, numbers all drawn lines across files with one
 * running ordinal, and keeps the eight widest lines. lineAt() and File::lineIndex() reverse that
 * numbering: the first picks the file by its firstOrdinal, the second walks that file's runs. The
 * DiffLineText functions share one tab rule: a tab moves to the next multiple of tabWidth, and
 * every other UTF-16 unit takes one column.
 */
#include "views/inspector/changes/ParsedDiff.h"

#include <algorithm>

namespace kestrum {

// Example: "a\tb" gives 1 for 'a', (1 / 8 + 1) * 8 = 8 for the tab, then 9 for 'b'.
qsizetype DiffLineText::columns(QStringView line) {
    qsizetype column = 0;
    for (QChar c : line)
        column = c == u'\t' ? (column / ParsedDiff::tabWidth + 1) * ParsedDiff::tabWidth : column + 1;
    return column;
}

QString DiffLineText::displayed(QStringView line) {
    // Without a tab the text keeps its length, so the characters are only copied with control
    // characters blanked.
    if (!line.contains(u'\t')) {
        QString shown = line.toString();
        for (QChar& c : shown) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = u' ';
        }
        return shown;
    }
    // The result's length always equals the column reached so far, so shown.size() gives the tab's
    // starting column. Example: "ab\tc" becomes "ab", six spaces, then "c".
    QString shown;
    shown.reserve(columns(line));
    for (QChar c : line) {
        if (c == u'\t')
            shown.append(QString(ParsedDiff::tabWidth - shown.size() % ParsedDiff::tabWidth, u' '));
        else
            shown.append(c.unicode() < 0x20 || c.unicode() == 0x7f ? QChar(u' ') : c);
    }
    return shown;
}

qsizetype DiffLineText::columnOf(QStringView line, qsizetype index) {
    // The index is clamped to the line, so a negative index gives 0 and one past the end gives the
    // full width.
    return columns(line.first(std::clamp<qsizetype>(index, 0, line.size())));
}

// Walks until the column is reached. A column inside a tab's span gives the index after the tab:
// in "a\tb", column 3 gives 2. A column past the end gives the line's size.
qsizetype DiffLineText::indexAt(QStringView line, qsizetype column) {
    qsizetype at = 0;
    qsizetype index = 0;
    while (index < line.size() && at < column) {
        at = line[index] == u'\t' ? (at / ParsedDiff::tabWidth + 1) * ParsedDiff::tabWidth : at + 1;
        ++index;
    }
    return index;
}

std::shared_ptr<const ParsedDiff> ParsedDiff::make(const QString& text) {
    auto parsed = std::make_shared<ParsedDiff>();
    parsed->text = text;
    parsed->summary = DiffSummaryParser::parse(text);
    parsed->files.reserve(parsed->summary.files.size());

    // Holds at most widestLineCount entries, sorted by columns ascending, so the first entry is
    // the bar a new line must pass once the list is full.
    QList<std::pair<qsizetype, LineRef>> widest; // columns and line, shortest first
    qint64 ordinal = 0;
    for (qsizetype fileIndex = 0; fileIndex < parsed->summary.files.size(); ++fileIndex) {
        const DiffFile& file = parsed->summary.files[fileIndex];
        parsed->additions += file.additions;
        parsed->deletions += file.deletions;
        File shown;
        shown.firstOrdinal = ordinal;
        const qsizetype count = file.lines.size();
        // Columns are the length but for tabs: a file without any is not looked at line by line.
        const QStringView first = file.lines.text(0);
        const QStringView last = file.lines.text(count - 1);
        // One contains() over the span from the first line's start to the last line's end. The
        // span also covers metadata lines, so a tab in metadata turns on column counting for the
        // whole file.
        const bool tabs = QStringView(first.data(), last.data() + last.size()).contains(u'\t');
        for (qsizetype lineIndex = 0; lineIndex < count; ++lineIndex) {
            if (file.lines.kind(lineIndex) == DiffLine::Kind::metadata)
                continue;
            // Extends the current run when this index follows it and starts a new run after a gap.
            // Example: metadata at 0 and 1 with 2 to 9 drawn gives run {2, 8} and no moreRuns.
            File::Run& last = shown.moreRuns.isEmpty() ? shown.run : shown.moreRuns.last();
            if (last.count == 0)
                last = {qint32(lineIndex), 1};
            else if (last.first + last.count == lineIndex)
                ++last.count;
            else
                shown.moreRuns.append({qint32(lineIndex), 1});
            ++shown.visibleCount;
            const QStringView lineText = file.lines.text(lineIndex);
            const bool full = widest.size() == widestLineCount;
            // At most eight columns a character, so most lines are passed without counting.
            if (full && lineText.size() * (tabs ? tabWidth : 1) <= widest.first().first)
                continue;
            const qsizetype columns = tabs ? DiffLineText::columns(lineText) : lineText.size();
            // A line that only ties the shortest kept line is skipped, so among equal widths the
            // earlier lines stay.
            if (full && columns <= widest.first().first)
                continue;
            const std::pair<qsizetype, LineRef> entry{columns, LineRef{qint32(fileIndex), qint32(lineIndex)}};
            // upper_bound puts the entry after equal widths, which keeps the list sorted. Dropping
            // the first entry removes the narrowest one.
            widest.insert(std::upper_bound(widest.begin(), widest.end(), entry,
                                           [](const auto& a, const auto& b) { return a.first < b.first; }),
                          entry);
            if (widest.size() > widestLineCount)
                widest.removeFirst();
        }
        ordinal += shown.visibleCount;
        parsed->files.append(std::move(shown));
    }
    // Files without drawn lines add nothing, so their firstOrdinal equals the next file's.
    parsed->visibleLineCount = ordinal;
    // Read backwards, so widestLines is longest first.
    for (auto it = widest.crbegin(); it != widest.crend(); ++it)
        parsed->widestLines.append(it->second);
    return parsed;
}

// Subtracts each run's count until `visible` falls inside a run. An ordinal past the end gives the
// last drawn line, or run.first when the file has none.
qint32 ParsedDiff::File::lineIndex(qint64 visible) const {
    if (visible < run.count)
        return run.first + qint32(visible);
    visible -= run.count;
    for (const Run& more : moreRuns) {
        if (visible < more.count)
            return more.first + qint32(visible);
        visible -= more.count;
    }
    const Run& last = moreRuns.isEmpty() ? run : moreRuns.last();
    return last.first + std::max(last.count, 1) - 1;
}

ParsedDiff::LineRef ParsedDiff::lineAt(qint64 ordinal) const {
    // Finds the first file starting after the ordinal. Example: files with 3, 0 and 2 drawn lines
    // start at 0, 3 and 3, so ordinal 4 steps back to the third file at offset 1.
    auto after = std::upper_bound(files.cbegin(), files.cend(), ordinal,
                                  [](qint64 value, const File& file) { return value < file.firstOrdinal; });
    // The last file starting at or before the ordinal that has lines.
    while (after != files.cbegin()) {
        --after;
        const qint64 offset = ordinal - after->firstOrdinal;
        if (offset < after->visibleCount)
            return {qint32(after - files.cbegin()), after->lineIndex(offset)};
    }
    // A negative ordinal, or one at or past visibleLineCount, gives the default LineRef {0, 0}.
    return {};
}

} // namespace kestrum
