#pragma once

#include "log/EventCounters.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ui {

// Where each counter of the log is shown: its label, and its item of the pie or bar chart.
enum class Chart { None, Pie, Bar };

struct CounterView {
    std::string_view label; // object name of the label showing the value
    Chart chart;
    int chartItem;
};

inline constexpr std::array<CounterView, eventlog::kCounterCount> kCounterViews = {{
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

constexpr const CounterView& view(eventlog::Counter c) {
    return kCounterViews[eventlog::index(c)];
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

} // namespace ui
