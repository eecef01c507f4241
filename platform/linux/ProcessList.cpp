#include "platform/ProcessList.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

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
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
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
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0)
        return {};
    std::size_t length = static_cast<std::size_t>(n);
    if (text[length - 1] == '\n')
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
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, so the fields after it are found
    // from its closing parenthesis, the last one in the line. The kernel cuts names at 16 bytes,
    // so the fields up to the parent always fit the buffer.
    const char* close = std::strrchr(text, ')');
    int parent = 0;
    char state = 0;
    if (close == nullptr || std::sscanf(close + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}

} // namespace platform
