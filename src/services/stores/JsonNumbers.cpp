/*
 * Scans JSON text once, copying strings as they stand and replacing each number token whose parsed
 * value is infinite with "0.0". Each such infinity is recorded under the token's position among
 * all number tokens. For example, "[1, 1e400]" becomes "[1, 0.0]" with values {1: inf}.
 */
#include "services/stores/JsonNumbers.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kestrum {

namespace {

bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

} // namespace

JsonOverflows replaceOverflowingJsonNumbers(std::string_view text) {
    JsonOverflows result;
    result.text.reserve(text.size());
    size_t numbers = 0;
    size_t i = 0;
    // Outside strings every "-" or digit of valid JSON starts a number; strings are copied whole.
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            size_t end = i + 1;
            while (end < text.size() && text[end] != '"')
                end += text[end] == '\\' ? 2 : 1;
            // An unterminated string is copied up to the end of the text.
            end = std::min(end + 1, text.size());
            result.text.append(text.substr(i, end - i));
            i = end;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = i + 1;
            while (end < text.size() && isNumberCharacter(text[end]))
                ++end;
            const std::string_view token = text.substr(i, end - i);
            if (const std::optional<double> value = parseDouble(token); value && std::isinf(*value)) {
                result.values.emplace(numbers, *value);
                result.text += "0.0";
            } else {
                result.text += token;
            }
            // Every number token counts, kept or replaced, so the keys match the order of the
            // parser's number events.
            ++numbers;
            i = end;
        } else {
            result.text += c;
            ++i;
        }
    }
    return result;
}

} // namespace kestrum
