#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace eventlog {

// Stable ascending orders of a list of texts, as positions into the list.

// Locale-aware, case-sensitive collation of user-visible text (Chinese collation rules, the
// interface's language): lower case before upper case of the same letter, digits and letters
// by their rank rather than their byte values.
std::vector<std::uint32_t> collationOrder(const std::vector<std::string_view>& texts);

// Chronological order of time texts; texts that are not time texts come first.
std::vector<std::uint32_t> timeOrder(const std::vector<std::string_view>& texts);

} // namespace eventlog
