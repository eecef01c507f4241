#include "platform/FileOperations.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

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

namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

// Records the first failure, with the path it happened on.
void noteFailure(std::string& first, const std::string& path, int err) {
    if (first.empty())
        first = path + ": " + std::strerror(err);
}

// Removes the entry `name` of the open directory `parent`. A directory is entered through
// openat(O_NOFOLLOW | O_DIRECTORY) and emptied through the descriptor it gives, so a directory
// that is swapped for a link meanwhile is never followed: the open fails on the link (which is
// then unlinked as a link), or the descriptor keeps naming the directory that was opened.
void removeEntry(int parent, const char* name, const std::string& shown, std::string& failure, int depth);

void removeContents(int dir, const std::string& shown, std::string& failure, int depth) {
    // Entries added while the directory is emptied are caught by another pass; a pass that
    // removes nothing ends the loop.
    for (int pass = 0; pass < 8; ++pass) {
        const int listing = dup(dir);
        if (listing < 0) {
            noteFailure(failure, shown, errno);
            return;
        }
        DIR* d = fdopendir(listing);
        if (d == nullptr) {
            noteFailure(failure, shown, errno);
            close(listing);
            return;
        }
        rewinddir(d);
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        closedir(d);
        if (names.empty())
            return;
        for (const std::string& name : names)
            removeEntry(dir, name.c_str(), shown + "/" + name, failure, depth + 1);
    }
}

void removeEntry(int parent, const char* name, const std::string& shown, std::string& failure, int depth) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // unlink never follows a link and refuses a directory (EISDIR on Linux).
        if (unlinkat(parent, name, 0) == 0 || errno == ENOENT)
            return;
        const int unlinkError = errno;
        if (unlinkError != EISDIR && unlinkError != EPERM) {
            noteFailure(failure, shown, unlinkError);
            return;
        }
        if (depth > 4096) {
            noteFailure(failure, shown, ELOOP);
            return;
        }
        Fd dir(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.fd < 0) {
            if (errno == ENOENT)
                return;
            // A file the unlink refused (EPERM) is no directory either: its refusal stands.
            if (errno == ENOTDIR && unlinkError == EPERM) {
                noteFailure(failure, shown, unlinkError);
                return;
            }
            // Swapped for a link or a file since the unlink: try again as what it is now.
            if (errno == ELOOP || errno == ENOTDIR)
                continue;
            noteFailure(failure, shown, errno);
            return;
        }
        removeContents(dir.fd, shown, failure, depth);
        if (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            return;
        // Swapped for a link, or filled again, meanwhile: look at it anew.
        if (errno != ENOTDIR && errno != ENOTEMPTY && errno != EEXIST) {
            noteFailure(failure, shown, errno);
            return;
        }
    }
    noteFailure(failure, shown, EBUSY);
}

} // namespace

bool FileOperations::removeTree(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    if (path.empty() || fs::weakly_canonical(target, ec) == fs::path("/"))
        return fail(error, "refusing to delete this path");
    // The last component is removed relative to its parent; the parent itself is the path the
    // caller named, reached as the system resolves it.
    fs::path name = target.filename();
    fs::path parentPath = target.parent_path();
    if (name.empty()) { // "dir/" names the directory itself
        name = parentPath.filename();
        parentPath = parentPath.parent_path();
    }
    if (name.empty() || name == "." || name == "..")
        return fail(error, path + ": refusing to delete this path");
    Fd parent(open(parentPath.empty() ? "." : parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0) {
        if (errno == ENOENT)
            return true;
        return fail(error, parentPath.string() + ": " + std::strerror(errno));
    }
    std::string failure;
    removeEntry(parent.fd, name.c_str(), path, failure, 0);
    struct stat st {};
    if (fstatat(parent.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return fail(error, failure.empty() ? path + ": still present" : failure);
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
