#pragma once

#include "log/EventCounters.h"

#include <array>
#include <optional>
#include <string_view>

namespace eventlog {

// The kinds of operation, carried as their display texts.
inline constexpr std::string_view kCreated = "创建";
inline constexpr std::string_view kDeleted = "删除";
inline constexpr std::string_view kModified = "修改";
inline constexpr std::string_view kRenamed = "重命名";
inline constexpr std::string_view kProcessCreated = "进程创建";

// Status images of a row, by index into the list's seven pictures.
enum StatusImage : int {
    ImageCreated = 0,
    ImageDeleted = 1,
    ImageModified = 2,
    ImageRenamed = 3,
    ImageProcess = 4,
    ImageProcessSuspended = 5,
    ImageHeld = 6,
};
inline constexpr int kStatusImageCount = 7;

// Marks of the hidden cells that say what a row adds to `suspended` and `denied`.
inline constexpr std::string_view kPausedMark = "已暂停";
inline constexpr std::string_view kLockMark = "已禁止";

struct KindInfo {
    std::string_view text;
    int image;
    Counter counter;
};

inline constexpr std::array<KindInfo, 5> kKinds = {{
    {kCreated, ImageCreated, Counter::FileCreated},
    {kDeleted, ImageDeleted, Counter::FileDeleted},
    {kModified, ImageModified, Counter::FileModified},
    {kRenamed, ImageRenamed, Counter::FileRenamed},
    {kProcessCreated, ImageProcess, Counter::ProcessCreated},
}};

constexpr std::optional<KindInfo> kindInfo(std::string_view text) {
    for (const KindInfo& k : kKinds) {
        if (k.text == text)
            return k;
    }
    return std::nullopt;
}

} // namespace eventlog
