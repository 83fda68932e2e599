/*
 * Finds links in terminal text in two ways: hyperlink targets marked on cells, and addresses
 * matched in the plain text of logical lines. findAddresses matches each address and trims its
 * end. addressesIn joins each run of wrapped rows into one text and maps every span back to a cell
 * range. linkAt checks the cell's marked target first, then scans only the run that holds the
 * cell.
 */
#include "TerminalLinks.h"

#include "TerminalEmulator.h"

#include <QRegularExpression>

namespace kestrum {

namespace {

const QRegularExpression& addressPattern() {
    // No blanks, quotes, angle brackets or box-drawing characters: those end an address in a terminal.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(\b(?:(?:https?|ftps?|sftp|file|ssh|git|wss?)://|mailto:)[^\s"'`<>\x{2500}-\x{257f}]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Sentence punctuation and unbalanced closing brackets after an address are not part of it.
qsizetype trimmedEnd(const QString& text, qsizetype start, qsizetype end) {
    while (end > start) {
        // Walks back one character at a time and stops at the first character that belongs to the
        // address.
        const QChar last = text[end - 1];
        if (QStringLiteral(".,;:!?").contains(last)) {
            --end;
            continue;
        }
        const qsizetype bracket = QStringLiteral(")]}").indexOf(last);
        if (bracket < 0)
            break;
        const QChar opening = QStringLiteral("([{")[bracket];
        const QStringView inside = QStringView(text).mid(start, end - start);
        if (inside.count(opening) >= inside.count(last))
            break;
        --end;
    }
    return end;
}

} // namespace

std::vector<std::pair<qsizetype, qsizetype>> TerminalLinks::findAddresses(const QString& text) {
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    QRegularExpressionMatchIterator matches = addressPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype start = match.capturedStart();
        const qsizetype end = trimmedEnd(text, start, match.capturedEnd());
        // A scheme alone is no address.
        if (!text.mid(start, end - start).endsWith(QLatin1Char(':')) &&
            !text.mid(start, end - start).endsWith(QLatin1String("//")))
            spans.emplace_back(start, end);
    }
    return spans;
}

std::vector<TerminalLink> TerminalLinks::addressesIn(const TerminalLines& lines, qint64 first, qint64 last) {
    std::vector<TerminalLink> links;
    // Starts at the head of the run that holds first, clamped to the first line held, so an
    // address wrapped in from above is found whole; WrapLimit bounds how far back it looks.
    qint64 line = lines.logicalStart(std::max(first, lines.first()), WrapLimit);
    const qint64 stop = std::min(last, lines.end() - 1);
    while (line <= stop) {
        const qint64 end = lines.logicalEnd(line, WrapLimit);
        const TerminalText text = lines.text(line, end);
        for (const auto& [start, finish] : findAddresses(text.text))
            links.push_back({text.text.mid(start, finish - start), 0, text.range(start, finish)});
        // The next run starts past this one's end, so each run is scanned once even when first and
        // last fall inside the same run.
        line = end + 1;
    }
    return links;
}

std::optional<TerminalLink> TerminalLinks::linkAt(const TerminalEmulator& emulator,
                                                  const TerminalLines& lines, TerminalPoint cell,
                                                  bool findAddresses) {
    if (!lines.contains(cell.line))
        return std::nullopt;
    const TerminalLine line = lines.line(cell.line);
    if (cell.column >= 0 && cell.column < int(line.cells.size())) {
        // The id is the target's, the same for every cell of the link in the screen or the scroll-back.
        const uint32_t id = emulator.grid().linkTargetOf(line, line.cells[size_t(cell.column)].link());
        // An id of 0 means the cell carries no marked link.
        const QString target = id != 0 ? QString::fromStdString(emulator.grid().linkTarget(id)) : QString();
        if (!target.isEmpty())
            return TerminalLink{target, id, {}};
    }
    if (!findAddresses)
        return std::nullopt;
    for (TerminalLink& link : addressesIn(lines, cell.line, cell.line)) {
        // The range's end is exclusive, so the cell just past an address does not match.
        if (link.range.start <= cell && cell < link.range.end)
            return std::move(link);
    }
    return std::nullopt;
}

} // namespace kestrum
