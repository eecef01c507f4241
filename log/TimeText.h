#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace eventlog {

// A local date and time as the log shows it.
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The log's time text: "%d年%d月%d日" followed by "%d时%d分%d秒" when the second is not 0,
// else "%d时%d分" when the minute is not 0, else "%d时" when the hour is not 0, else nothing.
// Numbers are decimal without leading zeros.
std::string formatTimeText(const LocalTime& t);

// The time text of the current local time.
std::string currentTimeText();

// Reads a time text back. Every text formatTimeText writes parses to its time; anything else
// gives nothing.
std::optional<LocalTime> parseTimeText(std::string_view text);

// A key that orders time texts chronologically; a text that does not parse orders before
// every real date.
std::int64_t timeSortKey(std::string_view text);

} // namespace eventlog
