#pragma once

#include <string>
#include <string_view>

namespace eventlog {

// Appends UTF-8 text to `out` encoded as GB18030, the superset of GBK: the bytes are GBK's for
// every GBK character, and every other character keeps a code of its own. Bytes that are not
// valid UTF-8 become U+FFFD. ASCII passes through unchanged. Safe from any thread.
void appendGb18030(std::string& out, std::string_view utf8);

// The same for a quoted CSV field: every double quote is written twice, and no byte is lost.
// A file name is a byte string that need not be UTF-8, so each byte that is not part of valid
// UTF-8 is written as U+FFFD followed by its value in two upper-case hexadecimal digits
// ("a\xFF" gives "a\uFFFDFF"), and a U+FFFD of the text itself is written twice. A field thus
// reads back to its very bytes, and two names that show alike on screen never export alike.
void appendGb18030QuotesDoubled(std::string& out, std::string_view utf8);

} // namespace eventlog
