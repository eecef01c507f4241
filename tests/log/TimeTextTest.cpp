/*
 * Tests of the time text in the log's time column. formatTimeText drops trailing zero hour, minute
 * and second fields. parseTimeText reads each such form back. timeSortKey orders parsed times
 * chronologically and puts text that does not parse ahead of all of them. currentTimeText follows
 * the clock.
 */
#include "log/TimeText.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using eventlog::currentTimeText;
using eventlog::formatTimeText;
using eventlog::LocalTime;
using eventlog::parseTimeText;
using eventlog::timeSortKey;

TEST(TimeText, FormatsTheFourForms) {
    // Cases cover the full form, seconds dropped, minutes and seconds dropped, and the date alone.
    // Inner zeros such as 0时0分1秒 are kept because a later field is non-zero.
    const std::pair<LocalTime, const char*> cases[] = {
        {{2014, 1, 5, 9, 3, 7}, "2014年1月5日9时3分7秒"},
        {{2014, 1, 5, 12, 30, 0}, "2014年1月5日12时30分"},
        {{2014, 1, 5, 7, 0, 0}, "2014年1月5日7时"},
        {{2014, 1, 5, 0, 0, 0}, "2014年1月5日"},
        {{2014, 12, 31, 0, 0, 1}, "2014年12月31日0时0分1秒"},
        {{2014, 1, 5, 10, 0, 1}, "2014年1月5日10时0分1秒"},
        {{2014, 1, 5, 0, 5, 0}, "2014年1月5日0时5分"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(formatTimeText(time), text);
        const auto parsed = parseTimeText(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(formatTimeText(*parsed), text);
    }
}

// Steps through one day by 7 minutes and 11 seconds. Each text must parse back to its fields, and
// its key must not fall below the previous one, so dropping fields never reorders times.
TEST(TimeText, EveryHourMinuteAndSecondReadsBack) {
    LocalTime previous{2026, 12, 12, 0, 0, 0};
    for (int h = 0; h < 24; ++h) {
        for (int m = 0; m < 60; m += 7) {
            for (int s = 0; s < 60; s += 11) {
                const LocalTime t{2026, 12, 12, h, m, s};
                const std::string text = formatTimeText(t);
                const auto back = parseTimeText(text);
                ASSERT_TRUE(back) << text;
                EXPECT_EQ(std::tie(back->hour, back->minute, back->second), std::tie(h, m, s)) << text;
                EXPECT_LE(timeSortKey(formatTimeText(previous)), timeSortKey(text));
                previous = t;
            }
        }
    }
}

TEST(TimeText, OrdersChronologicallyAndNonTimesFirst) {
    EXPECT_LT(timeSortKey("2014年1月5日9时3分7秒"), timeSortKey("2014年1月5日10时0分1秒"));
    EXPECT_LT(timeSortKey("2014年1月5日"), timeSortKey("2014年1月5日0时0分1秒"));
    EXPECT_LT(timeSortKey("2013年12月31日23时59分59秒"), timeSortKey("2014年1月1日"));
    EXPECT_LT(timeSortKey("2014年9月30日"), timeSortKey("2014年10月1日"));
    // Rejected texts include a missing day, month 13, hour 25, a skipped minute, trailing text,
    // another date format and a negative year. Each gets the minimum int64 key.
    for (const char* bad :
         {"", "垃圾", "2014年1月", "2014年13月1日", "2014年1月5日25时", "2014年1月5日9时3秒",
          "2014年1月5日9时3分7秒x", "2014-01-05 09:03:07", "年月日", "-1年1月1日"}) {
        EXPECT_FALSE(parseTimeText(bad)) << bad;
        EXPECT_EQ(timeSortKey(bad), std::numeric_limits<std::int64_t>::min()) << bad;
    }
}

// The current time's text is the clock's second, on every thread, also after the second turns.
TEST(TimeText, CurrentTextFollowsTheClock) {
    // Key of the clock's current second, built through formatTimeText so it compares like the key
    // of currentTimeText.
    const auto nowKey = [] {
        const QDateTime now = QDateTime::currentDateTime();
        const QDate d = now.date();
        const QTime t = now.time();
        return timeSortKey(formatTimeText({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()}));
    };
    // The current text must fall between two clock reads taken around it.
    const auto checkNow = [&] {
        const auto before = nowKey();
        const std::string text = currentTimeText();
        const auto after = nowKey();
        ASSERT_TRUE(parseTimeText(text).has_value()) << text;
        EXPECT_LE(before, timeSortKey(text));
        EXPECT_LE(timeSortKey(text), after);
    };
    checkNow();
    // Sleeping past a second boundary checks that the text moves on. The run on another thread
    // checks the same there.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    checkNow();
    std::thread other(checkNow);
    other.join();
}
