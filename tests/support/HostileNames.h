#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct HostileName {
    const char* label; // for failure messages
    std::string bytes; // one path component, as on disk
};

// File names that trip up code which treats a name as text or as one CSV-safe line: bytes that
// are no UTF-8, line breaks, quotes, commas, blanks and backslashes, and names that show alike
// on screen while their bytes differ (the last group: each pair must never be confused).
inline const std::vector<HostileName>& hostileNames() {
    static const std::vector<HostileName> names{
        {"latin-1 byte", "caf\xE9.txt"},
        {"cut sequence", "\xE4\xB8"},
        {"lone continuation", "\x80x"},
        {"overlong slash", "\xC0\xAF"},
        {"encoded surrogate", "\xED\xA0\x80"},
        {"four-byte lead cut short", "\xF0\x90\x80"},
        {"newline", "two\nlines"},
        {"CR LF", "a\r\nb"},
        {"quotes", "say \"hi\""},
        {"comma", "a,b.csv"},
        {"leading space", " lead"},
        {"backslash", "back\\slash"},
        {"shell characters", "$(x);'`*?"},
        // Pairs that show alike.
        {"0xFF", "n\xFF"},
        {"0xFE", "n\xFE"},
        {"composed e acute", "\xC3\xA9"},
        {"e and combining acute", "e\xCC\x81"},
        {"U+FFFD itself", "\xEF\xBF\xBD"
                          "FF"},
        {"0xFF then FF", "\xFF"
                         "FF"},
    };
    return names;
}

} // namespace testing_support
