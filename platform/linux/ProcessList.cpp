#include "platform/ProcessList.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Reads the small /proc file `path` with one plain read() into `text`, ended by a 0 byte: a
// process that ends meanwhile fails the read with ESRCH, which a stream's buffer would hide.
// The length read; 0 when nothing could be.
std::size_t readSmallFile(const char* path, char* text, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = ::read(fd, text, size - 1);
    ::close(fd);
    const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
    text[length] = '\0';
    return length;
}

} // namespace

bool listProcessIds(std::vector<int>& ids) {
    ids.clear();
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    // Only the numeric names matter; nothing is read per process.
    while (const dirent* entry = readdir(proc)) {
        int pid = 0;
        const char* c = entry->d_name;
        for (; *c >= '0' && *c <= '9'; ++c)
            pid = pid * 10 + (*c - '0');
        if (*c == '\0' && pid > 0)
            ids.push_back(pid);
    }
    closedir(proc);
    return true;
}

int lastProcessId() {
    // "/proc/loadavg": three load averages, running/total tasks, then the last id given out.
    char text[128];
    if (readSmallFile("/proc/loadavg", text, sizeof text) == 0)
        return 0;
    const char* last = std::strrchr(text, ' ');
    return last != nullptr ? std::atoi(last + 1) : 0;
}

std::string executableOfPid(int pid) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string nameOfPid(int pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
    char text[64];
    std::size_t length = readSmallFile(path, text, sizeof text);
    if (length > 0 && text[length - 1] == '\n')
        --length;
    return std::string(text, length);
}

ExecutableId executableIdOfPid(int pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/exe", pid);
    struct stat file {};
    if (::stat(path, &file) != 0)
        return {};
    return {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)};
}

int parentOfPid(int pid) {
    int parent = 0;
    char state = 0;
    if (std::sscanf(statFieldsOfPid(pid).c_str(), "%c %d", &state, &parent) != 2)
        return 0;
    return parent;
}

std::string statFieldsOfPid(int pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    // The kernel cuts names at 16 bytes, so the fields up to the start time (the 22nd) always
    // fit; the name may hold anything, so the fields are found from its closing parenthesis, the
    // last one in the line.
    char text[512];
    const std::size_t length = readSmallFile(path, text, sizeof text);
    const std::string_view line(text, length);
    const auto close = line.rfind(')');
    return close == std::string_view::npos || close + 2 > line.size() ? std::string()
                                                                      : std::string(line.substr(close + 2));
}

} // namespace platform
