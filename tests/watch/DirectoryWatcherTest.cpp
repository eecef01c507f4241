#include "watch/DirectoryWatcher.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;
using watch::DirectoryWatcher;

namespace {

using platform::ChangeAction;

struct Record {
    std::string path;
    int action; // the change's code, as the tables below write it
    bool operator==(const Record&) const = default;
};

void PrintTo(const Record& r, std::ostream* os) {
    *os << "(" << r.path << ", " << r.action << ")";
}

// Collects what the watcher delivers; the callback checks it is never entered twice at once.
class Collector {
public:
    watch::ChangeCallback callback() {
        return [this](const std::string& path, ChangeAction action) {
            if (m_inside.exchange(true))
                m_overlapped = true;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            {
                std::lock_guard lock(m_mutex);
                m_records.push_back({path, static_cast<int>(action)});
            }
            m_inside = false;
        };
    }
    // The records seen so far, without the written-and-closed notices unless asked for.
    std::vector<Record> records(bool notices = false) {
        std::lock_guard lock(m_mutex);
        std::vector<Record> out;
        for (const auto& r : m_records) {
            if (notices || r.action != static_cast<int>(ChangeAction::WrittenClosed))
                out.push_back(r);
        }
        return out;
    }
    bool waitFor(const std::function<bool(const std::vector<Record>&)>& done, bool notices = false) {
        for (int i = 0; i < 500; ++i) {
            if (done(records(notices)))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool waitForCount(std::size_t n, bool notices = false) {
        return waitFor([n](const auto& r) { return r.size() >= n; }, notices);
    }
    bool overlapped() const { return m_overlapped; }

private:
    std::mutex m_mutex;
    std::vector<Record> m_records;
    std::atomic<bool> m_inside{false};
    std::atomic<bool> m_overlapped{false};
};

std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

void touch(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fclose(f);
}

void run(const QString& command) {
    ASSERT_EQ(QProcess::execute("sh", {"-c", command}), 0) << command.toStdString();
}

struct Watched {
    Watched() {
        root = local(dir.path()) + "/";
        EXPECT_EQ(watcher.start(local(dir.path()), collector.callback()), root);
    }
    testing_support::TempDir dir;
    std::string root;
    Collector collector;
    DirectoryWatcher watcher;
};

} // namespace

TEST(DirectoryWatcher, RootSpellingsAndStartFailures) {
    testing_support::TempDir dir;
    const std::string base = local(dir.path());
    touch(base + "/file");
    QDir().mkpath(dir.file("target"));
    ASSERT_EQ(QFile::link(dir.file("target"), dir.file("link")), true);
    struct Case {
        std::string path;
        bool starts;
        std::string root;
    };
    const Case cases[] = {
        {base, true, base + "/"},
        {base + "/", true, base + "/"},
        {base + "/link", true, base + "/link/"},
        {"", false, ""},
        {base + "/missing", false, ""},
        {base + "/file", false, ""}, // a file is no directory to watch
        {base + "\\", false, ""},    // on this system "\" is part of a name, not a separator
    };
    for (const auto& c : cases) {
        DirectoryWatcher watcher;
        Collector collector;
        std::string error;
        const auto root = watcher.start(c.path, collector.callback(), {}, &error);
        EXPECT_EQ(root.has_value(), c.starts) << c.path;
        if (c.starts) {
            EXPECT_EQ(watcher.watchRoot(), c.root);
            EXPECT_EQ(root, c.root);
        } else {
            EXPECT_FALSE(watcher.running());
            EXPECT_FALSE(error.empty()) << c.path;
        }
    }
}

TEST(DirectoryWatcher, ReportsChangesWithFullPathsInOrder) {
    Watched w;
    QDir().mkpath(w.dir.file("a/b"));
    ASSERT_TRUE(w.collector.waitForCount(2));
    touch(w.root + "a/b/f.txt");
    run(QString("echo data >> '%1'").arg(w.dir.file("a/b/f.txt")));
    ASSERT_EQ(std::rename((w.root + "a/b/f.txt").c_str(), (w.root + "a/b/g.txt").c_str()), 0);
    ASSERT_EQ(std::remove((w.root + "a/b/g.txt").c_str()), 0);
    ASSERT_TRUE(w.collector.waitForCount(7));
    const std::vector<Record> expected = {
        {w.root + "a", 1},         {w.root + "a/b", 1},       {w.root + "a/b/f.txt", 1},
        {w.root + "a/b/f.txt", 3}, {w.root + "a/b/f.txt", 4}, {w.root + "a/b/g.txt", 5},
        {w.root + "a/b/g.txt", 2},
    };
    EXPECT_EQ(w.collector.records(), expected);
    const auto withNotices = w.collector.records(true);
    EXPECT_NE(std::find(withNotices.begin(), withNotices.end(), Record{w.root + "a/b/f.txt", 6}),
              withNotices.end());
    EXPECT_FALSE(w.collector.overlapped());
}

TEST(DirectoryWatcher, NewNestedDirectoriesLoseNothing) {
    for (int round = 0; round < 20; ++round) {
        Watched w;
        run(QString("mkdir -p '%1/a/b/c' && : > '%1/a/b/c/f'").arg(w.dir.path()));
        ASSERT_TRUE(w.collector.waitForCount(4)) << round;
        std::this_thread::sleep_for(50ms);
        const std::vector<Record> expected = {
            {w.root + "a", 1}, {w.root + "a/b", 1}, {w.root + "a/b/c", 1}, {w.root + "a/b/c/f", 1}};
        EXPECT_EQ(w.collector.records(), expected) << round;
    }
}

TEST(DirectoryWatcher, MovesInAndOutAndRenamedDirectories) {
    testing_support::TempDir outside;
    run(QString("mkdir -p '%1/d/e' && touch '%1/d/e/f' '%1/loose'").arg(outside.path()));
    Watched w;
    run(QString("mv '%1/d' '%2/d'").arg(outside.path(), w.dir.path()));
    ASSERT_TRUE(w.collector.waitForCount(1));
    run(QString("mv '%1/loose' '%2/in'").arg(outside.path(), w.dir.path()));
    run(QString("mv '%1/d' '%1/r'").arg(w.dir.path()));
    run(QString(": > '%1/r/e/new'").arg(w.dir.path()));
    run(QString("mv '%1/r' '%2/gone'").arg(w.dir.path(), outside.path()));
    run(QString("touch '%1/gone/e/later'").arg(outside.path())); // outside now: not reported
    run(QString(": > '%1/last'").arg(w.dir.path()));
    ASSERT_TRUE(
        w.collector.waitFor([&](const auto& r) { return !r.empty() && r.back().path == w.root + "last"; }));
    // A folder moved in is one change; what it holds is watched without being reported.
    const std::vector<Record> expected = {
        {w.root + "d", 1},       {w.root + "in", 1}, {w.root + "d", 4},    {w.root + "r", 5},
        {w.root + "r/e/new", 1}, {w.root + "r", 2},  {w.root + "last", 1},
    };
    EXPECT_EQ(w.collector.records(), expected);
}

// A folder that arrives with contents is walked when it arrives. Once that folder is renamed,
// moved out or removed, a new folder of the same name and what is made in it are new changes,
// reported and watched.
TEST(DirectoryWatcher, AFolderMadeWhereAScannedOneWasIsReportedAndWatched) {
    struct Case {
        const char* name;
        const char* command; // %1 the watched folder, %2 a folder outside
        Record gone;         // the record that says the first d has left
    };
    const Case cases[] = {
        {"renamed", "mv '%1/d' '%1/r'", {"r", 5}},
        {"moved_out", "mv '%1/d' '%2/gone'", {"d", 2}},
        {"removed", "rm -r '%1/d'", {"d", 2}},
    };
    for (const Case& c : cases) {
        testing_support::TempDir outside;
        run(QString("mkdir -p '%1/d/e' && touch '%1/d/e/f'").arg(outside.path()));
        Watched w;
        const auto seen = [&](const std::string& name, int action, long times = 1) {
            return w.collector.waitFor([&](const auto& r) {
                return std::count(r.begin(), r.end(), Record{w.root + name, action}) >= times;
            });
        };
        run(QString("mv '%1/d' '%2/d'").arg(outside.path(), w.dir.path()));
        ASSERT_TRUE(seen("d", 1)) << c.name;
        run(QString(c.command).replace("%1", w.dir.path()).replace("%2", outside.path()));
        ASSERT_TRUE(seen(c.gone.path, c.gone.action)) << c.name;
        QDir().mkpath(w.dir.file("d"));
        ASSERT_TRUE(seen("d", 1, 2)) << c.name;
        const auto before = w.collector.records().size();
        QDir().mkpath(w.dir.file("d/e"));
        touch(w.root + "d/e/f");
        touch(w.root + "marker");
        ASSERT_TRUE(seen("marker", 1)) << c.name;
        const auto all = w.collector.records();
        const std::vector<Record> after(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(std::count(after.begin(), after.end(), Record{w.root + "d/e", 1}), 1) << c.name;
        EXPECT_EQ(std::count(after.begin(), after.end(), Record{w.root + "d/e/f", 1}), 1) << c.name;
    }
}

// Every folder that exists when the watch starts is watched once start() has returned: a
// change made in any of them right after is reported.
TEST(DirectoryWatcher, FoldersThatExistAtStartAreWatchedWhenStartReturns) {
    testing_support::TempDir dir;
    const std::string base = local(dir.path());
    std::vector<std::string> folders;
    for (int a = 0; a < 40; ++a) {
        for (int b = 0; b < 25; ++b)
            folders.push_back(base + "/" + std::to_string(a) + "/" + std::to_string(b));
    }
    for (const auto& f : folders)
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(f))));
    DirectoryWatcher watcher;
    Collector collector;
    ASSERT_TRUE(watcher.start(base, collector.callback()));
    for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        touch(*f + "/new");
    touch(base + "/marker");
    ASSERT_TRUE(
        collector.waitFor([&](const auto& r) { return !r.empty() && r.back().path == base + "/marker"; }));
    const auto records = collector.records();
    std::size_t missed = 0;
    for (const auto& f : folders)
        missed += std::find(records.begin(), records.end(), Record{f + "/new", 1}) == records.end();
    EXPECT_EQ(missed, 0u) << "of " << folders.size();
}

TEST(DirectoryWatcher, ExclusionTexts) {
    testing_support::TempDir dir;
    QDir().mkpath(dir.file("cache"));
    QDir().mkpath(dir.file("Cache2"));
    DirectoryWatcher watcher;
    Collector collector;
    std::string path = local(dir.path());
    watch::WatchOptions options;
    options.excludedEndings = ".tmp|log|.*";
    options.excludedDirectories = "cache|nothere";
    path = watcher.start(path, collector.callback(), options).value_or("");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(watcher.filtered("a.tmp"), "");
    EXPECT_EQ(watcher.filtered("a.txt"), ""); // by ".*"
    EXPECT_EQ(watcher.filtered("README"), path + "README");
    EXPECT_EQ(watcher.filtered("xlog"), path + "xlog"); // "log" has no leading "." and is no item
    EXPECT_EQ(watcher.filtered("cache/f"), "");
    EXPECT_EQ(watcher.filtered("Cache2/f"), ""); // a containment test, letter case ignored
    EXPECT_EQ(watcher.filtered("other/f"), path + "other/f");

    touch(path + "a.tmp");
    touch(path + "cache2");
    touch(path + "README");
    ASSERT_TRUE(collector.waitForCount(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(collector.records(), (std::vector<Record>{{path + "README", 1}}));

    EXPECT_EQ(DirectoryWatcher::splitItems("a||b|"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(DirectoryWatcher::splitItems("|"), (std::vector<std::string>{""}));
    EXPECT_TRUE(DirectoryWatcher::splitItems("").empty());
}

TEST(DirectoryWatcher, EmptyExcludedDirectoryNamesTheRootAndDropsEverything) {
    testing_support::TempDir dir;
    DirectoryWatcher watcher;
    Collector collector;
    std::string path = local(dir.path());
    watch::WatchOptions options;
    options.excludedDirectories = "|";
    path = watcher.start(path, collector.callback(), options).value_or("");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(watcher.filtered("anything"), "");
}

TEST(DirectoryWatcher, SymbolicLinksInsideAreNotFollowed) {
    testing_support::TempDir outside;
    Watched w;
    ASSERT_TRUE(QFile::link(outside.path(), w.dir.file("link")));
    ASSERT_TRUE(w.collector.waitForCount(1));
    touch(local(outside.path()) + "/x");
    touch(w.root + "marker");
    ASSERT_TRUE(w.collector.waitFor([&](const auto& r) { return r.back().path == w.root + "marker"; }));
    EXPECT_EQ(w.collector.records(), (std::vector<Record>{{w.root + "link", 1}, {w.root + "marker", 1}}));
}

TEST(DirectoryWatcher, RootRemovedIsReportedAndStopIsClean) {
    testing_support::TempDir dir;
    const QString rootPath = dir.file("root");
    QDir().mkpath(rootPath);
    DirectoryWatcher watcher;
    Collector collector;
    std::atomic<bool> rootGone{false};
    watcher.setProblemCallback(
        [&](const platform::DirectoryChanges::Report& r) { rootGone = rootGone || r.rootGone; });
    std::string path = local(rootPath);
    path = watcher.start(path, collector.callback()).value_or("");
    ASSERT_FALSE(path.empty());
    touch(path + "f");
    ASSERT_TRUE(collector.waitForCount(1));
    ASSERT_TRUE(QDir(rootPath).removeRecursively());
    ASSERT_TRUE(collector.waitFor([&](const auto&) { return rootGone.load(); }));
    EXPECT_TRUE(watcher.stop());
    EXPECT_FALSE(watcher.stop());
}

TEST(DirectoryWatcher, StopDuringABurstReturnsAndNothingArrivesAfter) {
    const int threadsBefore = testing_support::threadCount();
    Watched w;
    std::atomic<bool> writing{true};
    std::thread burst([&] {
        for (int i = 0; writing && i < 20000; ++i)
            touch(w.root + "f" + std::to_string(i));
    });
    ASSERT_TRUE(w.collector.waitForCount(100));
    EXPECT_TRUE(w.watcher.stop());
    // The call under way when stop() returned may still finish; no other call starts.
    const auto count = w.collector.records(true).size();
    std::this_thread::sleep_for(50ms);
    const auto settled = w.collector.records(true).size();
    EXPECT_LE(settled, count + 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(w.collector.records(true).size(), settled);
    writing = false;
    burst.join();
    w.watcher.joinStopped();
    EXPECT_EQ(testing_support::threadCount(), threadsBefore);
}

// stop() returns while the callback is still busy (hashing a large file, say): that call ends
// on the handler's thread, no further call is made, and the threads are joined afterwards.
TEST(DirectoryWatcher, StopReturnsWhileTheCallbackIsBusy) {
    const int threadsBefore = testing_support::threadCount();
    {
        testing_support::TempDir dir;
        const std::string root = local(dir.path()) + "/";
        std::promise<void> entered, release;
        const std::shared_future<void> released = release.get_future().share();
        std::atomic<int> calls{0};
        DirectoryWatcher watcher;
        ASSERT_TRUE(watcher.start(root, [&](const std::string&, ChangeAction) {
            if (++calls == 1) {
                entered.set_value();
                released.wait();
            }
        }));
        touch(root + "busy");
        ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
        auto stopping = std::async(std::launch::async, [&] { return watcher.stop(); });
        // Released after stop() returned, or after a long while when it does not return by itself.
        const bool returnedWhileBusy = stopping.wait_for(5s) == std::future_status::ready;
        touch(root + "after");
        release.set_value();
        EXPECT_TRUE(returnedWhileBusy);
        EXPECT_TRUE(stopping.get());
        EXPECT_FALSE(watcher.running());
        watcher.joinStopped();
        EXPECT_EQ(calls.load(), 1);
    }
    EXPECT_EQ(testing_support::threadCount(), threadsBefore);
}

// Records wait for the handler in a queue of bounded length; what does not fit is dropped and
// told as lost changes, as an overflow of the system's own queue is. The tree is then rescanned
// and what changed meanwhile is told through the recovery callback; records still queued that
// only repeat what the rescan found are dropped: every file made is told created exactly once.
TEST(DirectoryWatcher, LostChangesAreToldAndRecoveredOnce) {
    testing_support::TempDir dir;
    const std::string root = local(dir.path()) + "/";
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    Collector collector, recovered;
    std::atomic<bool> toldLost{false};
    DirectoryWatcher watcher;
    watcher.setProblemCallback(
        [&](const platform::DirectoryChanges::Report& r) { toldLost = toldLost || r.eventsLost; });
    watcher.setRecoveryCallback(recovered.callback());
    watch::WatchOptions options;
    options.queueLimit = 100;
    const auto collect = collector.callback();
    std::atomic<int> afterRelease{0};
    ASSERT_TRUE(watcher.start(
        root,
        [&](const std::string& path, ChangeAction action) {
            collect(path, action);
            if (path == root + "first") {
                released.wait();
            } else if (action != ChangeAction::Lost && afterRelease++ == 0) {
                // Made before the rescan, and read while the queue has room again: their
                // records follow the lost ones and repeat what the rescan finds.
                for (int i = 0; i < 50; ++i)
                    touch(root + "g" + std::to_string(i));
                std::this_thread::sleep_for(200ms);
            }
        },
        options));
    touch(root + "first");
    ASSERT_TRUE(collector.waitForCount(1));
    for (int i = 0; i < 1000; ++i)
        touch(root + "f" + std::to_string(i));
    std::this_thread::sleep_for(300ms); // the reader reads them meanwhile
    release.set_value();
    const auto lostSeen = [&](const auto& r) {
        return std::find(r.begin(), r.end(), Record{root, 0}) != r.end();
    };
    ASSERT_TRUE(collector.waitFor(lostSeen, true));
    // Told once the rescan is done.
    ASSERT_TRUE(collector.waitFor([&](const auto&) { return toldLost.load(); }));
    // Changes go on being delivered: as records, or, where a rescan still to come finds the
    // change first (a loaded machine may lose records more than once), through it.
    touch(root + "after");
    const Record after{root + "after", static_cast<int>(ChangeAction::Added)};
    ASSERT_TRUE(collector.waitFor([&](const auto& r) {
        const auto found = recovered.records(true);
        return std::find(r.begin(), r.end(), after) != r.end() ||
               std::find(found.begin(), found.end(), after) != found.end();
    }));
    const auto records = collector.records(true);
    const auto lost = std::find(records.begin(), records.end(), Record{root, 0});
    EXPECT_LE(lost - records.begin(), 102); // "first" and its close notice, then what the queue held

    std::map<std::string, int> created;
    for (const auto& r : records) {
        if (r.action == static_cast<int>(ChangeAction::Added))
            ++created[r.path];
    }
    const auto found = recovered.records(true);
    EXPECT_FALSE(found.empty());
    for (const auto& r : found) {
        EXPECT_EQ(r.action, static_cast<int>(ChangeAction::Added)) << r.path;
        ++created[r.path];
    }
    std::vector<std::string> made{"first", "after"};
    for (int i = 0; i < 1000; ++i)
        made.push_back("f" + std::to_string(i));
    for (int i = 0; i < 50; ++i)
        made.push_back("g" + std::to_string(i));
    EXPECT_EQ(created.size(), made.size());
    for (const std::string& name : made)
        EXPECT_EQ(created[root + name], 1) << name;
}

TEST(DirectoryWatcher, TwoWatchersNeverEnterCallbacksAtOnce) {
    Watched first;
    testing_support::TempDir otherDir;
    DirectoryWatcher second;
    std::string otherPath = local(otherDir.path());
    // Both deliver to the first collector, which notices any overlap.
    otherPath = second.start(otherPath, first.collector.callback()).value_or("");
    ASSERT_FALSE(otherPath.empty());
    std::thread a([&] {
        for (int i = 0; i < 300; ++i)
            touch(first.root + "a" + std::to_string(i));
    });
    for (int i = 0; i < 300; ++i)
        touch(otherPath + "b" + std::to_string(i));
    a.join();
    ASSERT_TRUE(first.collector.waitForCount(600));
    EXPECT_FALSE(first.collector.overlapped());
}

TEST(DirectoryWatcher, NamesAreByteStringsWhateverTheyHold) {
    testing_support::TempDir dir;
    // A space, CJK characters and a byte that is not UTF-8, in the root and below it.
    const std::string root = local(dir.path()) + "/监控 目录\xff";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    DirectoryWatcher watcher;
    Collector collector;
    std::string path = root;
    path = watcher.start(path, collector.callback()).value_or("");
    ASSERT_FALSE(path.empty());
    touch(root + "/文件\xfe.txt");
    ASSERT_TRUE(collector.waitForCount(1));
    EXPECT_EQ(collector.records().front(), (Record{root + "/文件\xfe.txt", 1}));
}
