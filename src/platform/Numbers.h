#pragma once

#include <QByteArray>

#include <optional>
#include <string_view>

namespace kestrum {

// Shortest text that reads back as the same double, whatever the process locale.
QByteArray formatDouble(double value);

// Parses a whole decimal number (optional sign, fraction, exponent); the locale is ignored. A number
// beyond a double reads as the C library reads it: an infinity, or zero (both with their sign).
std::optional<double> parseDouble(std::string_view text);
std::optional<qint64> parseInt64(std::string_view text);

} // namespace kestrum
