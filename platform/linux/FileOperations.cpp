#include "platform/FileOperations.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace platform {
namespace {

bool fail(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return false;
}

} // namespace

bool FileOperations::exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool FileOperations::removeTree(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    if (path.empty() || fs::weakly_canonical(target, ec) == fs::path("/"))
        return fail(error, "refusing to delete this path");
    // remove_all removes symbolic links themselves and does not descend through them.
    fs::remove_all(target, ec);
    if (exists(path))
        return fail(error, ec ? ec.message() : std::string("still present"));
    return true;
}

bool FileOperations::removeFile(const std::string& path, std::string* error) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(error, std::strerror(errno));
    return !exists(path) || fail(error, "still present");
}

bool FileOperations::renameNoReplace(const std::string& from, const std::string& to, std::string* error) {
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    return fail(error, std::strerror(errno));
}

} // namespace platform
