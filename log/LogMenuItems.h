#pragma once

#include "log/OperationKind.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace eventlog {

// The items of the log's context menu, in their order in the menu.
enum class LogMenuItem : std::size_t {
    Reveal,         // "定位文件"
    DeleteFile,     // "删除文件"
    Suspend,        // "暂停进程"
    Resume,         // "恢复进程"
    Terminate,      // "结束进程"
    ClearLog,       // "清空日志"
    Hold,           // "禁止读写"
    Release,        // "恢复读写"
    Scan,           // "扫描病毒"
    AddToIntercept, // "加入拦截列表"
    Properties,     // "查看文件属性"
    RemoveRow,      // "从日志中删除"
    Md5,            // "计算文件 MD5"
};
inline constexpr std::size_t kLogMenuItemCount = 13;
using LogMenuVisibility = std::array<bool, kLogMenuItemCount>;

// Which items the menu offers for a row with these cells; an empty `kind` (no row, no
// selection, a blank row) offers "清空日志" alone.
constexpr LogMenuVisibility logMenuVisibility(std::string_view kind, std::string_view pausedMark,
                                              std::string_view lockMark) {
    LogMenuVisibility shown{};
    const auto set = [&shown](LogMenuItem item, bool on) { shown[static_cast<std::size_t>(item)] = on; };
    set(LogMenuItem::ClearLog, true);
    const std::optional<OperationKind> k = kindOfText(kind);
    if (!k)
        return shown;
    set(LogMenuItem::RemoveRow, true);
    if (*k == OperationKind::Deleted)
        return shown;
    for (LogMenuItem item : {LogMenuItem::Reveal, LogMenuItem::DeleteFile, LogMenuItem::Scan,
                             LogMenuItem::AddToIntercept, LogMenuItem::Properties, LogMenuItem::Md5})
        set(item, true);
    if (*k == OperationKind::ProcessCreated) {
        const bool paused = pausedMark == kPausedMark;
        set(LogMenuItem::Suspend, !paused);
        set(LogMenuItem::Resume, paused);
        set(LogMenuItem::Terminate, true);
    } else {
        const bool held = lockMark == kLockMark;
        set(LogMenuItem::Hold, !held);
        set(LogMenuItem::Release, held);
    }
    return shown;
}

} // namespace eventlog
