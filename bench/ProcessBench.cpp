// The process-creation watcher: its cost while nothing starts, and how fast and how surely it
// reports programs started from the watched folder.
#include "process/ProcessWatcher.h"
#include "support/Figures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

extern char** environ;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct World {
    explicit World(bool notices) {
        for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
            switches.set(settings::switchAt(i), settings::kSwitches[i].whenMissing);
        folder = QFile::encodeName(dir.path()).toStdString();
        process::ProcessWatcher::Context c{
            log, switches, intercepts, undo, registry, [this] { return folder; }, [] { return true; }, {}};
        c.useKernelNotices = notices;
        // The moment a row is logged, taken on the watcher's thread as it logs it.
        c.announce.miniBar = [this](eventlog::OperationKind, const std::string&, std::int32_t) {
            {
                std::lock_guard lock(rowMutex);
                ++rows;
                lastRowAt = Clock::now();
            }
            rowLogged.notify_all();
        };
        watcher = std::make_unique<process::ProcessWatcher>(std::move(c));
    }
    QTemporaryDir dir;
    std::string folder;
    eventlog::LogStore log;
    settings::Switches switches;
    intercept::InterceptListStore intercepts;
    undo::PendingUndoQueue undo;
    process::ProcessRegistry registry;
    std::unique_ptr<process::ProcessWatcher> watcher;
    std::mutex rowMutex;
    std::condition_variable rowLogged;
    int rows = 0;
    Clock::time_point lastRowAt;
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double idleCpu(bool notices) {
    World w(notices);
    w.watcher->start();
    std::this_thread::sleep_for(500ms);
    const double before = cpuSeconds();
    std::this_thread::sleep_for(10s);
    const double used = cpuSeconds() - before;
    w.watcher->stop();
    return used / 10.0 * 100.0;
}

// Starts `count` copies of a program from the watched folder, one by one; each lives for
// `lifetime` (0: it exits at once).
// Returns how many of them were not reported.
int detect(int count, const char* lifetime) {
    World w(true);
    const std::string program = w.folder + "/prog";
    QFile::copy("/bin/sleep", QString::fromStdString(program));
    w.watcher->start();
    std::this_thread::sleep_for(300ms);
    std::unordered_map<int, Clock::time_point> started;
    for (int i = 0; i < count; ++i) {
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(lifetime), nullptr};
        const auto at = Clock::now();
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0) {
            started[pid] = at;
            waitpid(pid, nullptr, 0);
        }
    }
    std::this_thread::sleep_for(300ms);
    w.watcher->stop();
    int found = 0;
    for (const auto& r : w.log.snapshot()) {
        const int pid = std::atoi(std::string(r->get(eventlog::CellPid)).c_str());
        found += started.count(pid) != 0 ? 1 : 0;
    }
    return count - found;
}

struct Latency {
    double p50;
    double p99;
    int missed;       // programs whose row did not come within the wait; counted in the p99 at the wait
    double startP99;  // from a start to the program's own first act: what the machine allows
};

// From a start to its row: each program tells when it began to run, and lives until its row is
// seen, or two seconds.
Latency latency(int count) {
    constexpr auto kWait = 2s;
    World w(true);
    const std::string program = w.folder + "/prog";
    QFile::copy(QUORVEL_STAMP_PROGRAM, QString::fromStdString(program));
    w.watcher->start();
    std::this_thread::sleep_for(300ms);
    std::vector<double> delays;
    std::vector<double> starts;
    int missed = 0;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (int i = 0; i < count; ++i) {
        int before = 0;
        {
            std::lock_guard lock(w.rowMutex);
            before = w.rows;
        }
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("50"), nullptr};
        const auto at = Clock::now();
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            continue;
        }
        char stamp[32] = {};
        if (read(out[0], stamp, sizeof stamp - 1) > 0)
            starts.push_back(ms(Clock::time_point(std::chrono::nanoseconds(std::atoll(stamp))) - at));
        close(out[0]);
        // Waiting blocks: a waiter that looked again and again would take the CPU the watcher needs.
        std::unique_lock lock(w.rowMutex);
        if (w.rowLogged.wait_for(lock, kWait, [&] { return w.rows > before; })) {
            delays.push_back(ms(w.lastRowAt - at));
        } else {
            ++missed;
            delays.push_back(ms(kWait));
        }
        lock.unlock();
        waitpid(pid, nullptr, 0);
    }
    w.watcher->stop();
    return {bench::percentile(delays, 0.5), bench::percentile(delays, 0.99), missed, bench::percentile(starts, 0.99)};
}

// Programs the first polls must not take for part of the baseline or miss: one started the
// moment monitoring starts, and one that a shell outside the folder becomes by a late exec.
// Each round is a fresh watcher; returns how many rounds gave no row for the program.
int missedAtStartOrLateExec(int rounds, bool lateExec) {
    int missed = 0;
    for (int round = 0; round < rounds; ++round) {
        World w(true);
        const std::string program = w.folder + "/prog";
        QFile::copy("/bin/sleep", QString::fromStdString(program));
        std::string script = "sleep 0.3; exec '" + program + "' 0.2";
        char* argv[] = {const_cast<char*>(lateExec ? "/bin/sh" : program.c_str()),
                        const_cast<char*>(lateExec ? "-c" : "0.2"), lateExec ? script.data() : nullptr,
                        nullptr};
        w.watcher->start();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
            continue;
        const auto at = Clock::now();
        while (w.log.rowCount() == 0 && Clock::now() - at < 3s)
            std::this_thread::sleep_for(1ms);
        missed += w.log.rowCount() == 0 ? 1 : 0;
        waitpid(pid, nullptr, 0);
        w.watcher->stop();
    }
    return missed;
}

// CPU time of every thread of this process but the calling one, in milliseconds.
double otherThreadsCpuMs() {
    double total = 0;
    const QString self = QString::number(gettid());
    for (const QString& tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/self/task/" + tid + "/schedstat");
        if (tid != self && stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toDouble() / 1e6; // nanoseconds on the CPU
    }
    return total;
}

// The watcher's CPU while `count` programs from the folder run one after another, each ending at
// once, as a build run in the folder does.
double execStreamCpuMs(int count) {
    World w(true);
    const std::string program = w.folder + "/prog";
    QFile::copy("/bin/sleep", QString::fromStdString(program));
    w.watcher->start();
    std::this_thread::sleep_for(300ms);
    const double before = otherThreadsCpuMs();
    for (int i = 0; i < count; ++i) {
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("0"), nullptr};
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0)
            waitpid(pid, nullptr, 0);
    }
    std::this_thread::sleep_for(300ms);
    const double used = otherThreadsCpuMs() - before;
    w.watcher->stop();
    return used;
}

// How surely and how fast programs from the folder are reported, the figures' names ending in
// `suffix`.
void detectionFigures(const std::string& suffix) {
    const auto name = [&suffix](const char* figure) {
        return "proc_detect_latency." + std::string(figure) + suffix;
    };
    bench::figure(name("missed"), detect(200, "0.05"), "programs");
    const Latency seen = latency(200);
    bench::figure(name("p50_ms"), seen.p50, "ms");
    bench::figure(name("p99_ms"), seen.p99, "ms");
    bench::figure(name("latency_missed"), seen.missed, "programs");
    bench::figure(name("start_p99_ms"), seen.startP99, "ms");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Run by a user without privileges (bench/run.sh): the poll woken by the notices of
    // programs executed from the folder.
    if (argc > 1 && std::string_view(argv[1]) == "--unprivileged") {
        bench::figure("proc_poll_cpu.percent_unprivileged", idleCpu(true), "%");
        detectionFigures("_unprivileged");
        bench::figure("proc_exec_stream.cpu_ms_unprivileged", execStreamCpuMs(300), "ms");
        return 0;
    }
    bench::figure("proc_poll_cpu.percent", idleCpu(true), "%");
    bench::figure("proc_poll_cpu.percent_polling", idleCpu(false), "%");
    detectionFigures("");
    bench::figure("proc_detect_at_start.missed", missedAtStartOrLateExec(20, false), "of 20");
    bench::figure("proc_detect_late_exec.missed", missedAtStartOrLateExec(20, true), "of 20");
    bench::figure("proc_detect_latency.short_missed", detect(200, "0"), "programs");
    return 0;
}
