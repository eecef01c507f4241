#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

constexpr std::size_t index(Counter c) {
    return static_cast<std::size_t>(c);
}

} // namespace eventlog
