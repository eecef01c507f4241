// Helper process of the watcher benchmark: makes a burst of file operations as fast as it can
// and prints how long they took, in milliseconds.
//   burst ROOT FILES DIRS      creates FILES empty files spread over ROOT/d0..d(DIRS-1), then
//                              deletes them all
//   nested ROOT                creates ROOT/a/b/c and then ROOT/a/b/c/f
//   mixed ROOT COUNT DIRS      for each i below COUNT, in ROOT/d(i % DIRS): creates new-i,
//                              deletes del-i, appends to mod-i and renames ren-i to ren-i.moved
//                              (del-, mod- and ren- files made beforehand)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const std::string root = argv[2];
    const auto start = std::chrono::steady_clock::now();
    if (mode == "burst" && argc == 5) {
        const int files = std::atoi(argv[3]);
        const int dirs = std::atoi(argv[4]);
        for (int i = 0; i < files; ++i) {
            const std::string path = root + "/d" + std::to_string(i % dirs) + "/f" + std::to_string(i);
            const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0)
                return 1;
            close(fd);
        }
        for (int i = 0; i < files; ++i) {
            const std::string path = root + "/d" + std::to_string(i % dirs) + "/f" + std::to_string(i);
            if (unlink(path.c_str()) != 0)
                return 1;
        }
    } else if (mode == "mixed" && argc == 5) {
        const int count = std::atoi(argv[3]);
        const int dirs = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            const std::string base = root + "/d" + std::to_string(i % dirs) + "/";
            const std::string n = std::to_string(i);
            const int fd = open((base + "new-" + n).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0)
                return 1;
            close(fd);
            if (unlink((base + "del-" + n).c_str()) != 0)
                return 1;
            const int mod = open((base + "mod-" + n).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (mod < 0 || write(mod, "more", 4) != 4)
                return 1;
            close(mod);
            if (rename((base + "ren-" + n).c_str(), (base + "ren-" + n + ".moved").c_str()) != 0)
                return 1;
        }
    } else if (mode == "nested") {
        if (mkdir((root + "/a").c_str(), 0755) != 0 || mkdir((root + "/a/b").c_str(), 0755) != 0 ||
            mkdir((root + "/a/b/c").c_str(), 0755) != 0)
            return 1;
        const int fd = open((root + "/a/b/c/f").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            return 1;
        close(fd);
    } else {
        return 2;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(elapsed).count());
    return 0;
}
