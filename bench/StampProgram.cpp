// A program whose first act is to write the monotonic clock's time, in nanoseconds, to its
// standard output; then it lives for the milliseconds its first argument gives.
#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    if (argc > 1) {
        const long ms = std::atol(argv[1]);
        const timespec pause{ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return 0;
}
