#pragma once

#include "TerminalLines.h"

#include <optional>
#include <utility>
#include <vector>

namespace kestrum {

// A link in the terminal: either cells the program marked with a hyperlink (OSC 8), which carry its id,
// or an address found in the text, with the cells it covers.
struct TerminalLink {
    QString target;
    uint32_t id = 0;
    TerminalRange range; // for a found address

    friend bool operator==(const TerminalLink&, const TerminalLink&) = default;
};

class TerminalLinks {
public:
    // How many lines of a run of wrapped rows an address may span.
    static constexpr qint64 WrapLimit = 16;

    // Web, mail and file addresses written out in text, as [start, end) spans of UTF-16 units.
    static std::vector<std::pair<qsizetype, qsizetype>> findAddresses(const QString& text);

    // The link covering a cell: a marked one first, then, when found links are wanted, an address.
    static std::optional<TerminalLink> linkAt(const TerminalEmulator& emulator, const TerminalLines& lines,
                                              TerminalPoint cell, bool findAddresses);
    // Every address in the runs of wrapped rows that touch lines [first, last].
    static std::vector<TerminalLink> addressesIn(const TerminalLines& lines, qint64 first, qint64 last);
};

} // namespace kestrum
