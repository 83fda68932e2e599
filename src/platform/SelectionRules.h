#pragma once

#include <QString>

#include <functional>

namespace kestrum::selection {

// Letters, digits, combining marks and the underscore: what every view that selects text counts as
// part of a word (the terminal adds the characters of paths and addresses).
bool isWordCharacter(char32_t character);

// Offers a selection's text as the primary selection, for a middle-button paste, where the platform
// has one; `text` is only asked for then.
void offerPrimary(const std::function<QString()>& text);

} // namespace kestrum::selection
