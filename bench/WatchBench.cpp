// The directory watcher under load: a burst of 100,000 files (and one of 1,000,000) through the
// file operation handler into the log, a tree of 100,000 directories, new nested directories, the delay from a change to its callback, and the cost
// of watching a quiet tree; with the processes behind the changes learnt (as root), the share of
// the burst's rows that name their process, what it costs the burst, and what a busy
// filesystem outside the tree costs.
#include "support/Figures.h"
#include "watch/DirectoryWatcher.h"
#include "watch/FileOperationHandler.h"
#include "watch/OperationOrigins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// Runs the creator; returns the figure it prints (its own time for a burst in ms), or a
// negative value on failure. `pid`, when given, is set to the creator's process id.
double runCreator(const QStringList& args, qint64* pid = nullptr) {
    QProcess p;
    p.start(creator(), args);
    if (!p.waitForStarted(10000))
        return -1;
    if (pid)
        *pid = p.processId();
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toDouble();
}

void makeDirs(const QString& root) {
    for (int d = 0; d < kDirs; ++d)
        QDir().mkpath(root + "/d" + QString::number(d));
}

struct BurstResult {
    long lost;       // records missing or extra against the operations made
    double ms;       // the creator's time
    double drainMs;  // from the creator's end to the last record
    double coverage; // share of the rows that name the creator as their process
};

// The program's own path: the watcher hands every record to the file operation handler, which
// makes the rows and counters of the log, with the switches as a new user has them; with
// `attribution`, the handler learns the process behind each change.
struct WatchedTree {
    WatchedTree(const QString& path, bool attribution) {
        for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
            switches.set(settings::switchAt(i), settings::kSwitches[i].whenMissing);
        handler.setOrigins(&origins);
        const auto root =
            watcher.start(path.toStdString(), [this](const std::string& path, platform::ChangeAction action) {
                handler.handle(path, action);
                lastNs = Clock::now().time_since_epoch().count();
            });
        if (attribution && root)
            origins.start(*root);
    }
    ~WatchedTree() {
        watcher.stop();
        origins.stop();
    }

    eventlog::LogStore log;
    settings::Switches switches;
    intercept::InterceptListStore intercepts;
    undo::PendingUndoQueue undo;
    undo::UndoRenameGuard guard;
    watch::FileOperationHandler handler{log, switches, intercepts, undo, guard, {}};
    watch::OperationOrigins origins;
    watch::DirectoryWatcher watcher;
    std::atomic<long long> lastNs{0}; // when the last record was handled
};

BurstResult watchedBurst(const QString& base, bool attribution = false, int files = kFiles) {
    QTemporaryDir dir(base + "/quorvel-burst-XXXXXX");
    makeDirs(dir.path());
    WatchedTree tree(dir.path(), attribution);
    eventlog::LogStore& log = tree.log;
    std::this_thread::sleep_for(200ms); // the initial walk of the tree
    qint64 pid = 0;
    const double ms =
        runCreator({"burst", dir.path(), QString::number(files), QString::number(kDirs)}, &pid);
    const auto end = Clock::now();
    // Wait until nothing more arrives for half a second.
    long seen = -1;
    while (seen != log.counter(eventlog::Counter::Total)) {
        seen = log.counter(eventlog::Counter::Total);
        std::this_thread::sleep_for(500ms);
    }
    tree.watcher.stop();
    const double drain = std::max(0.0, (tree.lastNs.load() - end.time_since_epoch().count()) / 1e6);
    const long lost = std::labs(files - log.counter(eventlog::Counter::FileCreated)) +
                      std::labs(files - log.counter(eventlog::Counter::FileDeleted));
    long named = 0;
    const std::string creatorPid = std::to_string(pid);
    const auto rows = log.snapshot();
    for (const auto& row : rows)
        named += row->get(eventlog::CellOperatorPid) == creatorPid ? 1 : 0;
    return {lost, ms, drain, rows.empty() ? 0.0 : static_cast<double>(named) / (2.0 * files)};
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

long nestedMissed() {
    long missed = 0;
    for (int i = 0; i < 60; ++i) {
        QTemporaryDir dir;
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
    return {bench::percentile(delays, 0.5), bench::percentile(delays, 0.99)};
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

// The program's CPU, in percent of one core, while another process writes `rate` files a
// second into a folder beside the watched tree, on the same filesystem; and the rate it reached.
std::pair<double, double> busyFilesystemCpuPercent(bool attribution, int rate) {
    QTemporaryDir watched(QDir::tempPath() + "/quorvel-quiet-XXXXXX");
    QTemporaryDir outside(QDir::tempPath() + "/quorvel-busy-XXXXXX");
    makeDirs(watched.path());
    WatchedTree tree(watched.path(), attribution);
    constexpr int kSeconds = 10;
    QProcess writer;
    writer.start(creator(), {"steady", outside.path(), QString::number(rate), QString::number(kSeconds)});
    writer.waitForStarted(10000);
    std::this_thread::sleep_for(1s); // past the start
    const double before = cpuSeconds();
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds - 2));
    const double used = cpuSeconds() - before;
    const double wall = std::chrono::duration<double>(Clock::now() - from).count();
    writer.waitForFinished(60000);
    const double reached = writer.readAllStandardOutput().trimmed().toDouble();
    return {used / wall * 100.0, reached};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // "bench_watch attrib" gives only the figures of learning the processes behind the changes.
    const bool attribOnly = argc > 1 && std::strcmp(argv[1], "attrib") == 0;
    const QString tmp = "/tmp";
    // The runs of each kind take turns, so that a machine busy for a while weighs on all alike.
    std::vector<double> ours, plain, theirs, attributed;
    long lost = 0;
    double drain = 0;
    double coverage = 1.0;
    for (int run = 0; run < 3; ++run) {
        plain.push_back(plainBurst(tmp));
        const auto watched = watchedBurst(tmp);
        ours.push_back(watched.ms);
        lost = std::max(lost, watched.lost);
        drain = std::max(drain, watched.drainMs);
        // Learning the processes needs root; without it the rows name none, as the figure says.
        const auto withOrigins = watchedBurst(tmp, true);
        attributed.push_back(withOrigins.ms);
        coverage = std::min(coverage, withOrigins.coverage);
        if (!attribOnly)
            theirs.push_back(inotifywaitBurst(tmp));
    }
    const double slowdown = bench::median(ours) / bench::median(plain);
    if (!attribOnly) {
        const double theirSlowdown = bench::median(theirs) / bench::median(plain);
        bench::figure("watch_burst.lost", static_cast<double>(lost), "records");
        bench::figure("watch_burst.slowdown", slowdown, "x");
        bench::figure("watch_burst.vs_inotifywait", bench::median(theirs) > 0 ? slowdown / theirSlowdown : 0, "x");
        bench::figure("watch_burst.drain_ms", drain, "ms");
        bench::figure("watch_burst.lost_tmpfs", static_cast<double>(watchedBurst("/dev/shm").lost),
                      "records");
        bench::figure("watch_newdir.missed", static_cast<double>(nestedMissed()), "records");
        const auto [treeMs, treeUnwatched] = hundredThousandDirectories("/dev/shm");
        bench::figure("watch_tree_100k_dirs.start_ms", treeMs, "ms");
        bench::figure("watch_tree_100k_dirs.unwatched", treeUnwatched, "directories");
        const auto million = watchedBurst("/dev/shm", false, 1'000'000);
        bench::figure("watch_burst_million.lost", static_cast<double>(million.lost), "records");
        bench::figure("watch_burst_million.creator_ms", million.ms, "ms");
        bench::figure("watch_burst_million.drain_ms", million.drainMs, "ms");
        bench::figure("watch_burst_million.peak_memory", peakMemoryMb(), "MB");
        const auto [p50, p99] = latency();
        bench::figure("watch_latency.p50_ms", p50, "ms");
        bench::figure("watch_latency.p99_ms", p99, "ms");
        bench::figure("watch_idle_cpu.percent", idleCpuPercent(), "%");
    }
    bench::figure("attrib_burst.coverage", coverage, "share");
    bench::figure("attrib_burst.slowdown", bench::median(attributed) / bench::median(plain), "x");
    bench::figure("attrib_burst.vs_without", bench::median(attributed) / bench::median(ours), "x");
    constexpr int kBusyRate = 20'000;
    const auto [busy, reached] = busyFilesystemCpuPercent(true, kBusyRate);
    bench::figure("attrib_busy_fs.cpu_percent", busy, "%");
    bench::figure("attrib_busy_fs.files_per_s", reached, "files/s");
    bench::figure("attrib_busy_fs.cpu_percent_without", busyFilesystemCpuPercent(false, kBusyRate).first,
                  "%");
    return 0;
}
