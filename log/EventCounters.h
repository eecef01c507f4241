#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace eventlog {

// The ten running totals, in the order of the statistics panel.
enum class Counter : std::size_t {
    Total,          // "事件总数"
    FileCreated,    // "创建"
    FileModified,   // "修改"
    FileRenamed,    // "重命名"
    FileDeleted,    // "删除"
    ProcessCreated, // "进程创建"
    Undone,         // "已撤销"
    Suspended,      // "已暂停"
    Denied,         // "已禁止"
    Intercepted,    // "已拦截"
};

inline constexpr std::size_t kCounterCount = 10;
using CounterValues = std::array<std::int32_t, kCounterCount>;

enum class Chart { None, Pie, Bar };

struct CounterInfo {
    std::string_view label; // object name of the label showing the value
    Chart chart;
    int chartItem;
};

inline constexpr std::array<CounterInfo, kCounterCount> kCounters = {{
    {"sjzs", Chart::None, -1},
    {"cjsj", Chart::Pie, 0},
    {"xgsj", Chart::Pie, 1},
    {"cmmsj", Chart::Pie, 2},
    {"scsj", Chart::Pie, 3},
    {"jccjsj", Chart::Pie, 4},
    {"ycxsj", Chart::Bar, 0},
    {"yztsj", Chart::Bar, 1},
    {"yjzsj", Chart::Bar, 2},
    {"yljsj", Chart::Bar, 3},
}};

constexpr const CounterInfo& info(Counter c) {
    return kCounters[static_cast<std::size_t>(c)];
}
constexpr std::size_t index(Counter c) {
    return static_cast<std::size_t>(c);
}

// Item texts of the two charts, in item order.
inline constexpr std::array<std::string_view, 5> kPieItems = {"创建", "修改", "重命名", "删除", "进程创建"};
inline constexpr std::array<std::string_view, 4> kBarItems = {"已撤销", "已暂停", "已禁止", "已拦截"};

// The bar chart's axis maximum for the largest bar value m: the power of ten above m, from 10
// for 0..9 up to 1000000 for 100000..999999. Outside 0..999999 the axis keeps its maximum.
constexpr std::optional<int> barAxisMaximum(std::int64_t m) {
    if (m < 0)
        return std::nullopt;
    int maximum = 10;
    while (maximum <= 1000000) {
        if (m < maximum)
            return maximum;
        maximum *= 10;
    }
    return std::nullopt;
}

} // namespace eventlog
