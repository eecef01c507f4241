// Recovery from lost change records: a burst on tmpfs that overflows the kernel's queue,
// through the watcher, the file operation handler and the log as the program wires them, and
// the memory the tree snapshot takes per entry.
#include "support/Figures.h"
#include "watch/DirectoryWatcher.h"
#include "watch/FileOperationHandler.h"
#include "watch/TreeSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr const char* kQueueLimitFile = "/proc/sys/fs/inotify/max_queued_events";
constexpr int kCount = 5000; // of each kind: created, deleted, modified, renamed
constexpr int kDirs = 20;

long readNumber(const char* path) {
    std::ifstream in(path);
    long value = -1;
    in >> value;
    return value;
}

bool writeNumber(const char* path, long value) {
    std::ofstream out(path);
    out << value << "\n";
    out.flush();
    return static_cast<bool>(out);
}

struct BurstResult {
    long lost = -1;       // files of the burst that no row names
    long overflows = 0;   // records of lost changes
    long recovered = 0;   // rows marked as found by a rescan
    long queueLimit = -1; // the kernel's queue length the watch was started with
};

// The kernel's queue length is fixed when the watch starts: as root it is lowered for that
// moment (and put back at once) so that the burst surely overflows it; otherwise the burst is
// measured against the length as it is.
BurstResult overflowBurst() {
    BurstResult result;
    QTemporaryDir dir("/dev/shm/quorvel-overflow-XXXXXX");
    if (!dir.isValid())
        return result;
    const std::string root = QFile::encodeName(dir.path()).toStdString() + "/";
    for (int d = 0; d < kDirs; ++d)
        QDir().mkpath(dir.path() + "/d" + QString::number(d));
    for (int i = 0; i < kCount; ++i) {
        const std::string base = root + "d" + std::to_string(i % kDirs) + "/";
        for (const char* kind : {"del-", "mod-", "ren-"}) {
            std::ofstream(base + kind + std::to_string(i)) << "x";
        }
    }

    eventlog::LogStore log;
    settings::Switches switches;
    for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
        switches.set(settings::switchAt(i), settings::kSwitches[i].whenMissing);
    for (auto s : {settings::Switch::Create, settings::Switch::Delete, settings::Switch::Modify,
                   settings::Switch::Rename})
        switches.set(s, true);
    intercept::InterceptListStore intercepts;
    undo::PendingUndoQueue undo;
    undo::UndoRenameGuard guard;
    watch::FileOperationHandler handler(log, switches, intercepts, undo, guard, {});
    std::atomic<long> overflows{0};
    watch::DirectoryWatcher watcher;
    watcher.setRecoveryCallback([&](const std::string& path, platform::ChangeAction action) {
        handler.handleRecovered(path, action);
    });

    const long original = readNumber(kQueueLimitFile);
    const bool lowered = original > 0 && writeNumber(kQueueLimitFile, 256);
    result.queueLimit = readNumber(kQueueLimitFile);
    watcher.start(root, [&](const std::string& path, platform::ChangeAction action) {
        if (action == platform::ChangeAction::Lost)
            ++overflows;
        handler.handle(path, action);
    });
    if (lowered)
        writeNumber(kQueueLimitFile, original);
    std::this_thread::sleep_for(500ms); // the snapshot of the tree at the start

    QProcess creator;
    creator.start(QCoreApplication::applicationDirPath() + "/quorvel_burst_creator",
                  {"mixed", dir.path(), QString::number(kCount), QString::number(kDirs)});
    if (!creator.waitForFinished(600000) || creator.exitCode() != 0)
        return result;
    // Until nothing more arrives for a second.
    long seen = -1;
    while (seen != log.counter(eventlog::Counter::Total)) {
        seen = log.counter(eventlog::Counter::Total);
        std::this_thread::sleep_for(1s);
    }
    watcher.stop();
    watcher.joinStopped();

    std::set<std::string> named;
    const std::string mark(watch::FileOperationHandler::kRecoveredMark);
    for (int r = 0; r < log.rowCount(); ++r) {
        named.insert(log.cell(r, eventlog::CellPath));
        named.insert(log.cell(r, eventlog::CellChange));
        const std::string info = log.cell(r, eventlog::CellExtraInfo);
        if (info.size() >= mark.size() && info.compare(info.size() - mark.size(), mark.size(), mark) == 0)
            ++result.recovered;
    }
    result.lost = 0;
    for (int i = 0; i < kCount; ++i) {
        const std::string base = root + "d" + std::to_string(i % kDirs) + "/";
        const std::string n = std::to_string(i);
        for (const std::string& name : {base + "new-" + n, base + "del-" + n, base + "mod-" + n})
            result.lost += named.count(name) ? 0 : 1;
        result.lost += named.count(base + "ren-" + n) && named.count(base + "ren-" + n + ".moved") ? 0 : 1;
    }
    result.overflows = overflows.load();
    return result;
}

// One million entries in a thousand folders, with names of 16 bytes.
double snapshotBytesPerEntry() {
    QTemporaryDir dir;
    watch::TreeSnapshot snapshot(QFile::encodeName(dir.path()).toStdString() + "/");
    snapshot.take();
    constexpr int kFolders = 1000;
    constexpr int kPerFolder = 1000;
    const std::size_t before = mallinfo2().uordblks;
    char name[64];
    for (int d = 0; d < kFolders; ++d) {
        std::snprintf(name, sizeof name, "folder-%04d", d);
        snapshot.set(name, {static_cast<std::uint64_t>(d + 1), 4096, 0, platform::EntryType::Directory});
        for (int f = 0; f < kPerFolder; ++f) {
            std::snprintf(name, sizeof name, "folder-%04d/file-%06d.txt", d, f);
            snapshot.set(name, {static_cast<std::uint64_t>(d * kPerFolder + f + 10000), f, f * 1000LL,
                                platform::EntryType::File});
        }
    }
    const std::size_t after = mallinfo2().uordblks;
    return static_cast<double>(after - before) / static_cast<double>(snapshot.entryCount());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const BurstResult burst = overflowBurst();
    bench::figure("overflow_recovery.lost", static_cast<double>(burst.lost), "files");
    bench::figure("overflow_recovery.overflows", static_cast<double>(burst.overflows), "records");
    bench::figure("overflow_recovery.recovered_rows", static_cast<double>(burst.recovered), "rows");
    bench::figure("overflow_recovery.kernel_queue", static_cast<double>(burst.queueLimit), "events");
    bench::figure("overflow_recovery.snapshot_bytes_per_entry", snapshotBytesPerEntry(), "bytes");
    return 0;
}
