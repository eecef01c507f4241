#pragma once

#include "log/EventCounters.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace eventlog {

// The kinds of operation the log records.
enum class OperationKind : std::uint8_t { Created, Deleted, Modified, Renamed, ProcessCreated };

// Status images of a row, by their place in the list's seven pictures.
enum class StatusImage : std::uint8_t {
    Created = 0,
    Deleted = 1,
    Modified = 2,
    Renamed = 3,
    Process = 4,
    ProcessSuspended = 5,
    Held = 6,
};
inline constexpr int kStatusImageCount = 7;

// Marks of the hidden cells that say what a row adds to `suspended` and `denied`.
inline constexpr std::string_view kPausedMark = "已暂停";
inline constexpr std::string_view kLockMark = "已禁止";

struct KindInfo {
    OperationKind kind;
    std::string_view text; // as the log's kind cell shows it
    StatusImage image;
    Counter counter;
};

inline constexpr std::array<KindInfo, 5> kKinds = {{
    {OperationKind::Created, "创建", StatusImage::Created, Counter::FileCreated},
    {OperationKind::Deleted, "删除", StatusImage::Deleted, Counter::FileDeleted},
    {OperationKind::Modified, "修改", StatusImage::Modified, Counter::FileModified},
    {OperationKind::Renamed, "重命名", StatusImage::Renamed, Counter::FileRenamed},
    {OperationKind::ProcessCreated, "进程创建", StatusImage::Process, Counter::ProcessCreated},
}};

constexpr const KindInfo& info(OperationKind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}
constexpr std::string_view kindText(OperationKind kind) {
    return info(kind).text;
}
// The kind whose text a kind cell holds; none for any other text.
constexpr std::optional<OperationKind> kindOfText(std::string_view text) {
    for (const KindInfo& k : kKinds) {
        if (k.text == text)
            return k.kind;
    }
    return std::nullopt;
}

} // namespace eventlog
