/*
 * Searches one logical line at a time, a line with its wrapped rows, so that a match may cross a
 * wrap but never a line break, and maps each hit's text offsets back to a cell range. Each search
 * resumes past the previous match, so hits never overlap: "aa" in "aaa" is found once.
 */
#include "TerminalSearch.h"

#include <limits>

namespace kestrum {

std::vector<TerminalRange> findInTerminal(const TerminalLines& lines, const QString& needle,
                                          Qt::CaseSensitivity sensitivity) {
    std::vector<TerminalRange> matches;
    if (needle.isEmpty())
        return matches;
    constexpr qint64 unbounded = std::numeric_limits<qint64>::max() / 2;
    for (qint64 line = lines.first(); line < lines.end();) {
        const qint64 last = lines.logicalEnd(line, unbounded);
        const TerminalText text = lines.text(line, last);
        for (qsizetype at = text.text.indexOf(needle, 0, sensitivity); at >= 0;
             at = text.text.indexOf(needle, at + needle.size(), sensitivity))
            matches.push_back(text.range(at, at + needle.size()));
        line = last + 1;
    }
    return matches;
}

} // namespace kestrum
