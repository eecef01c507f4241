// The directory watcher under load: a burst of 100,000 files (and one of 1,000,000) through the
// file operation handler into the log, a tree of 100,000 directories, new nested directories,
// the delay from a change to its callback, and the cost of watching a quiet tree.
#include "support/Figures.h"
#include "watch/DirectoryWatcher.h"
#include "watch/FileOperationHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kFiles = 100'000;
constexpr int kDirs = 100;

QString creator() {
    return QCoreApplication::applicationDirPath() + "/quorvel_burst_creator";
}

// Runs the creator; returns its own time for the burst in ms, or a negative value on failure.
double runCreator(const QStringList& args) {
    QProcess p;
    p.start(creator(), args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toDouble();
}

struct Counts {
    std::atomic<long> added{0};
    std::atomic<long> removed{0};
    std::atomic<long> lost{0};
    std::atomic<long long> lastNs{0};
};

watch::ChangeCallback counting(Counts& c) {
    return [&c](const std::string& path, platform::ChangeAction action) {
        const bool file = path.find("/f") != std::string::npos;
        if (action == platform::ChangeAction::Added && file)
            ++c.added;
        else if (action == platform::ChangeAction::Removed && file)
            ++c.removed;
        else if (action == platform::ChangeAction::Lost)
            ++c.lost;
        c.lastNs = Clock::now().time_since_epoch().count();
    };
}

void makeDirs(const QString& root) {
    for (int d = 0; d < kDirs; ++d)
        QDir().mkpath(root + "/d" + QString::number(d));
}

struct BurstResult {
    long lost;      // records missing or extra against the operations made
    double ms;      // the creator's time
    double drainMs; // from the creator's end to the last record
};

// The program's own path: the watcher hands every record to the file operation handler, which
// makes the rows and counters of the log, with the switches as a new user has them.
BurstResult watchedBurst(const QString& base, int files = kFiles) {
    QTemporaryDir dir(base + "/quorvel-burst-XXXXXX");
    makeDirs(dir.path());
    eventlog::LogStore log;
    settings::Switches switches;
    for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
        switches.set(settings::switchAt(i), settings::kSwitches[i].whenMissing);
    intercept::InterceptListStore intercepts;
    undo::PendingUndoQueue undo;
    undo::UndoRenameGuard guard;
    watch::FileOperationHandler handler(log, switches, intercepts, undo, guard, {});
    std::atomic<long long> lastNs{0};
    watch::DirectoryWatcher watcher;
    watcher.start(dir.path().toStdString(), [&](const std::string& path, platform::ChangeAction action) {
        handler.handle(path, action);
        lastNs = Clock::now().time_since_epoch().count();
    });
    std::this_thread::sleep_for(200ms); // the initial walk of the tree
    const double ms = runCreator({"burst", dir.path(), QString::number(files), QString::number(kDirs)});
    const auto end = Clock::now();
    // Wait until nothing more arrives for half a second.
    long seen = -1;
    while (seen != log.counter(eventlog::Counter::Total)) {
        seen = log.counter(eventlog::Counter::Total);
        std::this_thread::sleep_for(500ms);
    }
    watcher.stop();
    const double drain = std::max(0.0, (lastNs.load() - end.time_since_epoch().count()) / 1e6);
    const long lost = std::labs(files - log.counter(eventlog::Counter::FileCreated)) +
                      std::labs(files - log.counter(eventlog::Counter::FileDeleted));
    return {lost, ms, drain};
}

double plainBurst(const QString& base) {
    QTemporaryDir dir(base + "/quorvel-burst-XXXXXX");
    makeDirs(dir.path());
    return runCreator({"burst", dir.path(), QString::number(kFiles), QString::number(kDirs)});
}

double inotifywaitBurst(const QString& base) {
    QTemporaryDir dir(base + "/quorvel-burst-XXXXXX");
    makeDirs(dir.path());
    QProcess waiter;
    waiter.setStandardOutputFile(QProcess::nullDevice());
    // The same events the watcher asks the kernel for.
    waiter.start("inotifywait",
                 {"-m",          "-r", "-q",          "-e", "create",     "-e",      "delete",   "-e",
                  "modify",      "-e", "attrib",      "-e", "moved_from", "-e",      "moved_to", "-e",
                  "close_write", "-e", "delete_self", "-e", "move_self",  dir.path()});
    if (!waiter.waitForStarted(5000))
        return -1;
    std::this_thread::sleep_for(500ms);
    const double ms = runCreator({"burst", dir.path(), QString::number(kFiles), QString::number(kDirs)});
    waiter.terminate();
    waiter.waitForFinished(5000);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long nestedMissed() {
    long missed = 0;
    for (int i = 0; i < 60; ++i) {
        QTemporaryDir dir;
        Counts counts;
        std::mutex mutex;
        std::vector<std::string> seen;
        watch::DirectoryWatcher watcher;
        const std::string root = dir.path().toStdString() + "/";
        watcher.start(root, [&](const std::string& path, platform::ChangeAction action) {
            if (action == platform::ChangeAction::Added) {
                std::lock_guard lock(mutex);
                seen.push_back(path);
            }
        });
        runCreator({"nested", dir.path()});
        std::this_thread::sleep_for(100ms);
        watcher.stop();
        for (const char* name : {"a", "a/b", "a/b/c", "a/b/c/f"})
            missed += std::count(seen.begin(), seen.end(), root + name) == 1 ? 0 : 1;
    }
    return missed;
}

std::pair<double, double> latency() {
    QTemporaryDir dir;
    std::atomic<long long> deliveredNs{0};
    watch::DirectoryWatcher watcher;
    const std::string root = dir.path().toStdString() + "/";
    watcher.start(root, [&](const std::string&, platform::ChangeAction action) {
        if (action == platform::ChangeAction::Added)
            deliveredNs = Clock::now().time_since_epoch().count();
    });
    std::this_thread::sleep_for(100ms);
    std::vector<double> delays;
    for (int i = 0; i < 500; ++i) {
        deliveredNs = 0;
        const auto made = Clock::now();
        const std::string path = root + "f" + std::to_string(i);
        if (FILE* f = std::fopen(path.c_str(), "w"))
            std::fclose(f);
        while (deliveredNs == 0)
            std::this_thread::yield();
        delays.push_back((deliveredNs - made.time_since_epoch().count()) / 1e6);
        std::this_thread::sleep_for(2ms);
    }
    std::sort(delays.begin(), delays.end());
    return {delays[delays.size() / 2], delays[delays.size() * 99 / 100]};
}

// The most memory this process has held so far, in MB.
double peakMemoryMb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Starts watching a tree of 100,000 directories: how long until every directory is watched,
// and how many were left unwatched (by the system's watch limit).
std::pair<double, int> hundredThousandDirectories(const QString& base) {
    QTemporaryDir dir(base + "/quorvel-tree-XXXXXX");
    for (int a = 0; a < 100; ++a) {
        for (int b = 0; b < 1000; ++b)
            QDir().mkpath(dir.path() + QString("/%1/%2").arg(a).arg(b));
    }
    std::atomic<int> unwatched{0};
    watch::DirectoryWatcher watcher;
    watcher.setProblemCallback(
        [&](const platform::DirectoryChanges::Report& report) { unwatched += report.unwatchedDirectories; });
    const auto start = Clock::now();
    watcher.start(dir.path().toStdString(), [](const std::string&, platform::ChangeAction) {});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::this_thread::sleep_for(200ms);
    watcher.stop();
    return {ms, unwatched.load()};
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double idleCpuPercent() {
    QTemporaryDir dir;
    for (int a = 0; a < 100; ++a) {
        for (int b = 0; b < 100; ++b)
            QDir().mkpath(dir.path() + QString("/%1/%2").arg(a).arg(b));
    }
    watch::DirectoryWatcher watcher;
    watcher.start(dir.path().toStdString(), [](const std::string&, platform::ChangeAction) {});
    std::this_thread::sleep_for(2s); // the initial walk of 10,100 directories
    const double before = cpuSeconds();
    std::this_thread::sleep_for(10s);
    const double used = cpuSeconds() - before;
    watcher.stop();
    return used / 10.0 * 100.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString tmp = "/tmp";
    std::vector<double> ours, plain, theirs;
    long lost = 0;
    double drain = 0;
    for (int run = 0; run < 3; ++run) {
        plain.push_back(plainBurst(tmp));
        const auto watched = watchedBurst(tmp);
        ours.push_back(watched.ms);
        lost = std::max(lost, watched.lost);
        drain = std::max(drain, watched.drainMs);
        theirs.push_back(inotifywaitBurst(tmp));
    }
    const double slowdown = median(ours) / median(plain);
    const double theirSlowdown = median(theirs) / median(plain);
    bench::figure("watch_burst.lost", static_cast<double>(lost), "records");
    bench::figure("watch_burst.slowdown", slowdown, "x");
    bench::figure("watch_burst.vs_inotifywait", median(theirs) > 0 ? slowdown / theirSlowdown : 0, "x");
    bench::figure("watch_burst.drain_ms", drain, "ms");
    bench::figure("watch_burst.lost_tmpfs", static_cast<double>(watchedBurst("/dev/shm").lost), "records");
    bench::figure("watch_newdir.missed", static_cast<double>(nestedMissed()), "records");
    const auto [treeMs, treeUnwatched] = hundredThousandDirectories("/dev/shm");
    bench::figure("watch_tree_100k_dirs.start_ms", treeMs, "ms");
    bench::figure("watch_tree_100k_dirs.unwatched", treeUnwatched, "directories");
    const auto million = watchedBurst("/dev/shm", 1'000'000);
    bench::figure("watch_burst_million.lost", static_cast<double>(million.lost), "records");
    bench::figure("watch_burst_million.creator_ms", million.ms, "ms");
    bench::figure("watch_burst_million.drain_ms", million.drainMs, "ms");
    bench::figure("watch_burst_million.peak_memory", peakMemoryMb(), "MB");
    const auto [p50, p99] = latency();
    bench::figure("watch_latency.p50_ms", p50, "ms");
    bench::figure("watch_latency.p99_ms", p99, "ms");
    bench::figure("watch_idle_cpu.percent", idleCpuPercent(), "%");
    return 0;
}
