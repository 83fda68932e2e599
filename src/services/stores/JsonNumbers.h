#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kestrum {

// nlohmann_json refuses a number beyond the range of a double ("number overflow", its error 406),
// although JSON sets no such limit and the C library reads it as an infinity. For a text it refused
// so: the text with every such number replaced by 0.0, and the infinity each stands for, keyed by the
// number's place among all numbers of the text (0 for the first). A handler that counts the number
// events it receives delivers those values in their place.
struct JsonOverflows {
    std::string text;
    std::map<size_t, double> values;
};

inline constexpr int jsonNumberOverflowError = 406;

JsonOverflows replaceOverflowingJsonNumbers(std::string_view text);

} // namespace kestrum
