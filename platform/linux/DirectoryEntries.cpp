#include "platform/DirectoryEntries.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

EntryStatus toStatus(const struct stat& st) {
    EntryStatus s;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode))
        s.type = EntryType::File;
    else if (S_ISDIR(st.st_mode))
        s.type = EntryType::Directory;
    else if (S_ISLNK(st.st_mode))
        s.type = EntryType::Link;
    return s;
}

} // namespace

std::optional<EntryStatus> DirectoryEntries::status(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return toStatus(st);
}

bool DirectoryEntries::list(const std::string& path,
                            const std::function<void(std::string_view, const EntryStatus&)>& visit) {
    // A path ending in "/" follows a link at its end (the watched root may be one); any other
    // path does not.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st {};
        // Relative to the open directory: a directory renamed meanwhile is still the one read.
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        visit(entry->d_name, toStatus(st));
    }
    closedir(dir);
    return true;
}

} // namespace platform
