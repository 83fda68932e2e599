#pragma once

#include "TerminalLines.h"

#include <vector>

namespace kestrum {

// Every place a text occurs in the scroll-back and on the screen, oldest first. A match may run over
// wrapped rows; it never spans a line break.
std::vector<TerminalRange> findInTerminal(const TerminalLines& lines, const QString& needle,
                                          Qt::CaseSensitivity sensitivity);

} // namespace kestrum
