#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace settings {

// The eleven on/off switches of the settings page, in the order they are read and saved.
enum class Switch : std::size_t {
    Create,        // "创建"
    Delete,        // "删除"
    Modify,        // "修改"
    Rename,        // "重命名"
    Popup,         // "弹窗提示"
    AskUndo,       // "询问撤销"
    SaveLastPath,  // "保存上次监控路径"
    ProcessCreate, // "进程创建"
    AutoSuspend,   // "自动暂停新创建的进程"
    DenyProcess,   // "自动拒绝指定进程创建"
    DenyFile,      // "自动拒绝指定文件创建"
};

inline constexpr std::size_t kSwitchCount = 11;

struct SwitchInfo {
    std::string_view key;      // key in the settings file
    std::string_view checkBox; // object name of its check box
    bool whenMissing;          // value when the key is missing
    bool afterRestore;         // value set by "恢复默认设置"
};

inline constexpr std::array<SwitchInfo, kSwitchCount> kSwitches = {{
    {"创建", "选择框1", true, true},
    {"删除", "选择框2", true, true},
    {"修改", "选择框3", true, true},
    {"重命名", "选择框4", true, true},
    {"弹窗提示", "选择框5", false, false},
    {"询问撤销", "选择框6", false, false},
    {"保存上次监控路径", "选择框7", false, true},
    {"进程创建", "选择框8", true, false},
    {"自动暂停新创建的进程", "选择框9", false, false},
    {"自动拒绝指定进程创建", "选择框10", false, false},
    {"自动拒绝指定文件创建", "选择框11", false, false},
}};

constexpr const SwitchInfo& info(Switch s) {
    return kSwitches[static_cast<std::size_t>(s)];
}
constexpr Switch switchAt(std::size_t index) {
    return static_cast<Switch>(index);
}

// Stored text of a switch: "真" for on, "假" for off. Only exactly "真" reads as on.
inline constexpr std::string_view kOnText = "真";
inline constexpr std::string_view kOffText = "假";
constexpr bool isOnText(std::string_view text) {
    return text == kOnText;
}
constexpr std::string_view switchText(bool on) {
    return on ? kOnText : kOffText;
}

} // namespace settings
