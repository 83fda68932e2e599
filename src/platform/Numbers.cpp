#include "platform/Numbers.h"

#include <charconv>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace kestrum {

QByteArray formatDouble(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(result.ptr - buffer));
}

std::optional<double> parseDouble(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ptr != text.data() + text.size())
        return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // A well-formed number beyond a double: what the C library makes of it (an infinity, or a
        // zero or the nearest subnormal, with its sign), read in the C locale.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const std::string terminated(text);
        return strtod_l(terminated.c_str(), nullptr, cLocale);
    }
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInt64(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    qint64 value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace kestrum
