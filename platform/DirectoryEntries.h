#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class EntryType : std::uint8_t { Other, File, Directory, Link };

// The name of `leaf` in the directory `dir`, both relative to a tree's root ("" is the root
// itself), "/" between levels.
inline std::string childName(const std::string& dir, std::string_view leaf) {
    std::string name = dir;
    if (!name.empty())
        name += '/';
    name += leaf;
    return name;
}

// What a directory entry is, as the file system tells it (links not followed).
struct EntryStatus {
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // modification time, nanoseconds since the epoch
    EntryType type = EntryType::Other;

    bool operator==(const EntryStatus&) const = default;
};

// Names and states of directory entries, on byte-string paths; symbolic links are never followed.
class DirectoryEntries {
public:
    // The entry at `path`; none when nothing is there.
    static std::optional<EntryStatus> status(const std::string& path);
    // Calls `visit` for every entry of the directory `path` ("." and ".." aside). False when the
    // directory cannot be read; entries that vanish while it is read are left out. A link at
    // the end of `path` is followed only when `path` ends in "/".
    static bool list(const std::string& path,
                     const std::function<void(std::string_view name, const EntryStatus& status)>& visit);
};

} // namespace platform
