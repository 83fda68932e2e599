#include "views/inspector/changes/ParsedDiff.h"

#include <algorithm>

namespace kestrum {

qsizetype DiffLineText::columns(QStringView line) {
    qsizetype column = 0;
    for (QChar c : line)
        column = c == u'\t' ? (column / ParsedDiff::tabWidth + 1) * ParsedDiff::tabWidth : column + 1;
    return column;
}

QString DiffLineText::displayed(QStringView line) {
    if (!line.contains(u'\t')) {
        QString shown = line.toString();
        for (QChar& c : shown) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = u' ';
        }
        return shown;
    }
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
    return columns(line.first(std::clamp<qsizetype>(index, 0, line.size())));
}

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

    QList<std::pair<qsizetype, LineRef>> widest; // columns and line, shortest first
    qint64 ordinal = 0;
    for (qsizetype fileIndex = 0; fileIndex < parsed->summary.files.size(); ++fileIndex) {
        const DiffFile& file = parsed->summary.files[fileIndex];
        parsed->additions += file.additions;
        parsed->deletions += file.deletions;
        File shown;
        shown.firstOrdinal = ordinal;
        for (qsizetype lineIndex = 0; lineIndex < file.lines.size(); ++lineIndex) {
            if (file.lines.kind(lineIndex) == DiffLine::Kind::metadata)
                continue;
            if (!shown.runs.isEmpty() && shown.runs.last().first + shown.runs.last().count == lineIndex)
                ++shown.runs.last().count;
            else
                shown.runs.append({qint32(lineIndex), 1});
            ++shown.visibleCount;
            // Columns are at least the length and at most eight times it, so most lines are skipped
            // without counting their tabs.
            const QStringView lineText = file.lines.text(lineIndex);
            if (widest.size() == widestLineCount &&
                (lineText.size() * tabWidth <= widest.first().first ||
                 (lineText.size() <= widest.first().first && !lineText.contains(u'\t'))))
                continue;
            const qsizetype columns = DiffLineText::columns(lineText);
            if (widest.size() == widestLineCount && columns <= widest.first().first)
                continue;
            const std::pair<qsizetype, LineRef> entry{columns, LineRef{qint32(fileIndex), qint32(lineIndex)}};
            widest.insert(std::upper_bound(widest.begin(), widest.end(), entry,
                                           [](const auto& a, const auto& b) { return a.first < b.first; }),
                          entry);
            if (widest.size() > widestLineCount)
                widest.removeFirst();
        }
        ordinal += shown.visibleCount;
        parsed->files.append(std::move(shown));
    }
    parsed->visibleLineCount = ordinal;
    for (auto it = widest.crbegin(); it != widest.crend(); ++it)
        parsed->widestLines.append(it->second);
    return parsed;
}

qint32 ParsedDiff::File::lineIndex(qint64 visible) const {
    for (const Run& run : runs) {
        if (visible < run.count)
            return run.first + qint32(visible);
        visible -= run.count;
    }
    return runs.isEmpty() ? 0 : runs.last().first + runs.last().count - 1;
}

ParsedDiff::LineRef ParsedDiff::lineAt(qint64 ordinal) const {
    auto after = std::upper_bound(files.cbegin(), files.cend(), ordinal,
                                  [](qint64 value, const File& file) { return value < file.firstOrdinal; });
    // The last file starting at or before the ordinal that has lines.
    while (after != files.cbegin()) {
        --after;
        const qint64 offset = ordinal - after->firstOrdinal;
        if (offset < after->visibleCount)
            return {qint32(after - files.cbegin()), after->lineIndex(offset)};
    }
    return {};
}

} // namespace kestrum
