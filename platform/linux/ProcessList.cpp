#include "platform/ProcessList.h"

#include <climits>
#include <dirent.h>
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

std::string executableOfPid(int pid) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

} // namespace platform
