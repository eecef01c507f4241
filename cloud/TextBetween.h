#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cloud {

// Picks a value out of a UTF-8 text by the markers around it. The markers are matched without
// regard to ASCII letter case; the search starts at byte `from`, and each of `occurrence`
// passes (1 when less than 1 is given) starts where the previous pass found its end marker.
// The value of the last pass is returned with ASCII spaces and full-width spaces (U+3000)
// trimmed at both ends; tabs and line breaks stay.

// None when a pass finds no start marker or no end marker after it.
std::optional<std::string> findBetween(std::string_view start, std::string_view end, std::string_view source,
                                       int occurrence = 1, std::size_t from = 0);
// The same with "" for none.
std::string textBetween(std::string_view start, std::string_view end, std::string_view source,
                        int occurrence = 1, std::size_t from = 0);

// A text's leading number as C's atoi reads it: leading white space, a sign, digits; 0 without
// digits. Saturates where atoi would overflow. Levels of a verdict and ports of a URL are read so.
int leadingInteger(std::string_view text);

} // namespace cloud
