// Execs judged before they run (root): whether a listed program ever gets to run, and what the
// judgement adds to an exec.
#include "hash/FileHasher.h"
#include "process/ExecInterceptor.h"
#include "support/Figures.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;
using settings::Switch;

namespace {

struct World {
    World() {
        for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
            switches.set(settings::switchAt(i), settings::kSwitches[i].whenMissing);
        switches.set(Switch::DenyProcess, true);
        folder = QFile::encodeName(dir.path()).toStdString();
    }
    std::unique_ptr<process::ExecInterceptor> open() {
        std::string error;
        auto interceptor = process::ExecInterceptor::open(
            {switches, intercepts, [this] { return folder; }, [] { return true; }, {}}, folder, error);
        if (!interceptor)
            std::fprintf(stderr, "exec interception unavailable: %s\n", error.c_str());
        return interceptor;
    }
    // A copy of the marker program, `padding` bytes longer (the tail is never loaded).
    std::string program(const char* name, std::size_t padding = 0) const {
        const std::string path = folder + "/" + name;
        std::ifstream in(QUORVEL_MARKER_PROGRAM, std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < padding; i += block.size()) {
            for (auto& c : block)
                c = static_cast<char>(std::rand());
            out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), padding - i)));
        }
        out.close();
        ::chmod(path.c_str(), 0755);
        return path;
    }

    QTemporaryDir dir;
    std::string folder;
    settings::Switches switches;
    intercept::InterceptListStore intercepts;
};

// Runs `program` (with `argument` unless empty) in a child and waits for it; the time it took.
double runMicroseconds(const std::string& program, const std::string& argument = {}) {
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        char* argv[] = {const_cast<char*>(program.c_str()),
                        argument.empty() ? nullptr : const_cast<char*>(argument.c_str()), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    ::waitpid(child, nullptr, 0);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Of 200 execs of a listed program, how many created their marker.
int listedThatRan() {
    World w;
    const std::string program = w.program("listed");
    w.intercepts.replace({{hash::FileHasher::md5(program), "listed"}});
    const auto interceptor = w.open();
    if (!interceptor)
        return -1;
    int ran = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string marker = w.folder + "/ran" + std::to_string(i);
        runMicroseconds(program, marker);
        ran += ::access(marker.c_str(), F_OK) == 0 ? 1 : 0;
    }
    return ran;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (::geteuid() != 0) {
        std::fprintf(stderr, "bench_exec needs root (fanotify permission events)\n");
        return 0;
    }
    bench::figure("exec_deny.ran", listedThatRan(), "of 200");

    // An allowed program whose MD5 is known: the same execs with the interception off and on,
    // in alternating rounds.
    World w;
    const std::string program = w.program("allowed");
    w.intercepts.replace({{"0123456789ABCDEF0123456789ABCDEF", "another"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(2100)); // the file's stamp settles
    std::vector<double> off;
    std::vector<double> on;
    // Short rounds: the load of the machine changes slowly, and falls on both sides alike.
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 5; ++i)
            off.push_back(runMicroseconds(program));
        const auto interceptor = w.open();
        if (!interceptor)
            return 0;
        runMicroseconds(program); // seen once, and known from then on
        for (int i = 0; i < 5; ++i)
            on.push_back(runMicroseconds(program));
    }
    bench::figure("exec_overhead.p50_us", bench::percentile(on, 0.5) - bench::percentile(off, 0.5), "us");
    bench::figure("exec_overhead.p99_us", bench::percentile(on, 0.99) - bench::percentile(off, 0.99), "us");
    bench::figure("exec_overhead.p99_off_us", bench::percentile(off, 0.99), "us");

    // A 50 MB program seen for the first time, against the same exec without the interception.
    const std::string big = w.program("big", 50u << 20);
    std::vector<double> bigOff;
    for (int i = 0; i < 20; ++i)
        bigOff.push_back(runMicroseconds(big));
    const auto interceptor = w.open();
    const double first = runMicroseconds(big);
    bench::figure("exec_overhead.first_ms", (first - bench::percentile(bigOff, 0.5)) / 1000.0, "ms");
    return 0;
}
