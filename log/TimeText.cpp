#include "log/TimeText.h"

#include <QDateTime>

#include <charconv>
#include <ctime>
#include <limits>

namespace eventlog {
namespace {

constexpr std::string_view kYear = "年";
constexpr std::string_view kMonth = "月";
constexpr std::string_view kDay = "日";
constexpr std::string_view kHour = "时";
constexpr std::string_view kMinute = "分";
constexpr std::string_view kSecond = "秒";

void appendNumber(std::string& out, int value, std::string_view unit) {
    out += std::to_string(value);
    out += unit;
}

// Reads decimal digits followed by `unit`; advances `text` past both on success.
std::optional<int> readField(std::string_view& text, std::string_view unit) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    std::string_view rest(end, static_cast<std::size_t>(text.data() + text.size() - end));
    if (rest.substr(0, unit.size()) != unit)
        return std::nullopt;
    rest.remove_prefix(unit.size());
    text = rest;
    return value;
}

bool valid(const LocalTime& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23 &&
           t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 60 && t.year >= 0;
}

} // namespace

std::string formatTimeText(const LocalTime& t) {
    std::string out;
    out.reserve(40);
    appendNumber(out, t.year, kYear);
    appendNumber(out, t.month, kMonth);
    appendNumber(out, t.day, kDay);
    if (t.second != 0) {
        appendNumber(out, t.hour, kHour);
        appendNumber(out, t.minute, kMinute);
        appendNumber(out, t.second, kSecond);
    } else if (t.minute != 0) {
        appendNumber(out, t.hour, kHour);
        appendNumber(out, t.minute, kMinute);
    } else if (t.hour != 0) {
        appendNumber(out, t.hour, kHour);
    }
    return out;
}

std::string currentTimeText() {
    // Turning a time into local time looks at the system's time zone file each time: a burst of
    // rows would pay for that once per row. The text changes once a second, so each thread keeps
    // the last one it made.
    thread_local std::time_t lastSecond = -1;
    thread_local std::string lastText;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != lastSecond || lastText.empty()) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(now.tv_sec);
        const QDate d = local.date();
        const QTime t = local.time();
        lastText = formatTimeText({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
        lastSecond = now.tv_sec;
    }
    return lastText;
}

std::optional<LocalTime> parseTimeText(std::string_view text) {
    LocalTime t;
    const auto year = readField(text, kYear);
    const auto month = year ? readField(text, kMonth) : std::nullopt;
    const auto day = month ? readField(text, kDay) : std::nullopt;
    if (!day)
        return std::nullopt;
    t.year = *year;
    t.month = *month;
    t.day = *day;
    // The time part is a prefix of hour, minute, second; each may only be left out together
    // with everything after it.
    if (!text.empty()) {
        const auto hour = readField(text, kHour);
        if (!hour)
            return std::nullopt;
        t.hour = *hour;
        if (!text.empty()) {
            const auto minute = readField(text, kMinute);
            if (!minute)
                return std::nullopt;
            t.minute = *minute;
            if (!text.empty()) {
                const auto second = readField(text, kSecond);
                if (!second || !text.empty())
                    return std::nullopt;
                t.second = *second;
            }
        }
    }
    if (!valid(t))
        return std::nullopt;
    return t;
}

std::int64_t timeSortKey(std::string_view text) {
    const auto t = parseTimeText(text);
    if (!t)
        return std::numeric_limits<std::int64_t>::min();
    return ((((static_cast<std::int64_t>(t->year) * 13 + t->month) * 32 + t->day) * 24 + t->hour) * 60 +
            t->minute) *
               61 +
           t->second;
}

} // namespace eventlog
