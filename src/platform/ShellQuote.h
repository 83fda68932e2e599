#pragma once

#include <QString>

namespace kestrum {

// Single quotes around the text; each inner single quote becomes '\'' so the shell
// reads the text back verbatim, whatever it holds.
QString shellQuoted(const QString& text);

} // namespace kestrum
