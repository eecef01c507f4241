// The log's time text: reading any text never fails badly, a text that reads is read the same
// once written again, every time written reads back exactly, and the sort key orders times as
// the times themselves are ordered.
//
// Input fields: the text to read, then six bytes per time for two times (the rest).
#include "FuzzInput.h"

#include "log/TimeText.h"

#include <cstring>
#include <tuple>

namespace {

using eventlog::LocalTime;
using fuzz::require;

bool same(const LocalTime& a, const LocalTime& b) {
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second) ==
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second);
}

bool earlier(const LocalTime& a, const LocalTime& b) {
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second) <
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second);
}

// A time from raw bytes: any int for every field, so out-of-range values are tried too.
LocalTime rawTime(std::string_view& bytes) {
    int fields[6] = {};
    for (int& f : fields) {
        const std::size_t n = std::min(bytes.size(), sizeof f);
        std::memcpy(&f, bytes.data(), n);
        bytes.remove_prefix(n);
    }
    return {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
}

// A time whose every field lies in the range a clock gives.
LocalTime clockTime(const LocalTime& raw) {
    auto within = [](int v, int low, int high) {
        return low + static_cast<int>(static_cast<unsigned>(v) % static_cast<unsigned>(high - low + 1));
    };
    return {within(raw.year, 0, 9999), within(raw.month, 1, 12), within(raw.day, 1, 31),
            within(raw.hour, 0, 23),   within(raw.minute, 0, 59), within(raw.second, 0, 59)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string_view text = input.field();
    if (const auto read = eventlog::parseTimeText(text)) {
        const auto again = eventlog::parseTimeText(eventlog::formatTimeText(*read));
        require(again && same(*again, *read));
        require(eventlog::timeSortKey(text) == eventlog::timeSortKey(eventlog::formatTimeText(*read)));
    }

    std::string_view bytes = input.rest();
    const LocalTime rawA = rawTime(bytes);
    const LocalTime rawB = rawTime(bytes);
    // A written time that reads back at all reads back as itself.
    for (const LocalTime& t : {rawA, rawB}) {
        if (const auto back = eventlog::parseTimeText(eventlog::formatTimeText(t)))
            require(same(*back, t));
    }
    const LocalTime a = clockTime(rawA);
    const LocalTime b = clockTime(rawB);
    const std::string textA = eventlog::formatTimeText(a);
    const std::string textB = eventlog::formatTimeText(b);
    const auto backA = eventlog::parseTimeText(textA);
    require(backA && same(*backA, a));
    const auto keyA = eventlog::timeSortKey(textA);
    const auto keyB = eventlog::timeSortKey(textB);
    require(earlier(a, b) == (keyA < keyB) && same(a, b) == (keyA == keyB));
    // A text that does not read orders before every real time.
    if (!eventlog::parseTimeText(text))
        require(eventlog::timeSortKey(text) < keyA);
    return 0;
}
