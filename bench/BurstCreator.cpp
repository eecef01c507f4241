// Helper process of the watcher benchmark: makes a burst of file operations as fast as it can
// and prints how long they took, in milliseconds; or writes files at a steady rate.
//   burst ROOT FILES DIRS      creates FILES empty files spread over ROOT/d0..d(DIRS-1), then
//                              deletes them all
//   nested ROOT                creates ROOT/a/b/c and then ROOT/a/b/c/f
//   mixed ROOT COUNT DIRS      for each i below COUNT, in ROOT/d(i % DIRS): creates new-i,
//                              deletes del-i, appends to mod-i and renames ren-i to ren-i.moved
//                              (del-, mod- and ren- files made beforehand)
//   steady ROOT RATE SECONDS   writes RATE small files a second into ROOT for SECONDS, each
//                              removed again a second later; prints the files written a second
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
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
    } else if (mode == "steady" && argc == 5) {
        const int rate = std::atoi(argv[3]);
        const int seconds = std::atoi(argv[4]);
        const auto name = [&root](long i) { return root + "/s" + std::to_string(i); };
        const auto tick = std::chrono::milliseconds(1);
        const int perTick = std::max(1, rate / 1000);
        long written = 0;
        auto next = start;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
            for (int k = 0; k < perTick; ++k, ++written) {
                const int fd = open(name(written).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0 || write(fd, "sixteen bytes..\n", 16) != 16)
                    return 1;
                close(fd);
                if (written >= rate)
                    unlink(name(written - rate).c_str());
            }
            next += tick;
            std::this_thread::sleep_until(next);
        }
        for (long i = std::max(0L, written - rate); i < written; ++i)
            unlink(name(i).c_str());
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.0f\n", written / elapsed);
        return 0;
    } else {
        return 2;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(elapsed).count());
    return 0;
}
