#pragma once

#include <string>
#include <string_view>

namespace eventlog {

// Appends UTF-8 text to `out` encoded as GB18030, the superset of GBK: the bytes are GBK's for
// every GBK character, and every other character keeps a code of its own. Bytes that are not
// valid UTF-8 become U+FFFD. ASCII passes through unchanged. Safe from any thread.
void appendGb18030(std::string& out, std::string_view utf8);

// The same, with every double quote written twice (for a quoted CSV field).
void appendGb18030QuotesDoubled(std::string& out, std::string_view utf8);

} // namespace eventlog
