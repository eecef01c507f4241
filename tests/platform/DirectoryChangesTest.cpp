// The platform's change stream of a tree with real files: where a marker lands among the
// changes, and which additions came in from outside the tree.
#include "platform/DirectoryChanges.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

using platform::ChangeAction;
using platform::ChangeRecord;

namespace {

void touch(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fclose(f);
}

// Reads the stream on a thread of its own until `done` holds for what was read, or a while.
std::vector<ChangeRecord> readUntil(platform::DirectoryChanges& changes,
                                    const std::function<bool(const std::vector<ChangeRecord>&)>& done) {
    std::vector<ChangeRecord> records; // the reader's alone until it is joined
    std::atomic<bool> finished{false};
    std::thread reader([&] {
        while (!done(records) && changes.wait(records)) {
        }
        finished = true;
    });
    for (int i = 0; i < 500 && !finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    changes.stop();
    reader.join();
    return records;
}

std::ptrdiff_t indexOf(const std::vector<ChangeRecord>& records, ChangeAction action,
                       const std::string& name) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const ChangeRecord& r) { return r.action == action && r.name == name; });
    return it == records.end() ? -1 : it - records.begin();
}

} // namespace

// A marker comes after every change made before it was asked for (it may come later than that,
// never earlier); each marker has a number of its own, in the order they were asked for.
TEST(DirectoryChanges, AMarkerFollowsWhatWasQueuedBeforeIt) {
    testing_support::TempDir dir;
    const std::string root = QFile::encodeName(dir.path()).toStdString() + "/";
    std::string error;
    auto changes = platform::DirectoryChanges::open(root, error);
    ASSERT_TRUE(changes) << error;
    for (int i = 0; i < 200; ++i)
        touch(root + "before" + std::to_string(i));
    const std::uint64_t first = changes->mark();
    touch(root + "after");
    const std::uint64_t second = changes->mark();
    EXPECT_GT(second, first);
    const auto records = readUntil(*changes, [&](const auto& r) {
        return indexOf(r, ChangeAction::Marker, std::to_string(second)) >= 0;
    });
    const auto firstAt = indexOf(records, ChangeAction::Marker, std::to_string(first));
    ASSERT_GE(firstAt, 0);
    for (int i = 0; i < 200; ++i) {
        const auto at = indexOf(records, ChangeAction::Added, "before" + std::to_string(i));
        ASSERT_GE(at, 0) << i;
        EXPECT_LT(at, firstAt) << i;
    }
    EXPECT_LT(indexOf(records, ChangeAction::Added, "after"),
              indexOf(records, ChangeAction::Marker, std::to_string(second)));
}

// A folder moved in from outside is one addition that says so; a folder made in the tree is not.
TEST(DirectoryChanges, AdditionsMovedInSaySo) {
    testing_support::TempDir dir;
    QDir().mkpath(dir.file("tree"));
    QDir().mkpath(dir.file("outside/inner"));
    const std::string root = QFile::encodeName(dir.file("tree")).toStdString() + "/";
    std::string error;
    auto changes = platform::DirectoryChanges::open(root, error);
    ASSERT_TRUE(changes) << error;
    ASSERT_TRUE(QDir().mkdir(dir.file("tree/made")));
    ASSERT_TRUE(QDir().rename(dir.file("outside"), dir.file("tree/moved")));
    const auto records =
        readUntil(*changes, [](const auto& r) { return indexOf(r, ChangeAction::Added, "moved") >= 0; });
    const auto made = indexOf(records, ChangeAction::Added, "made");
    const auto moved = indexOf(records, ChangeAction::Added, "moved");
    ASSERT_GE(made, 0);
    ASSERT_GE(moved, 0);
    EXPECT_FALSE(records[made].movedIn);
    EXPECT_TRUE(records[moved].movedIn);
    EXPECT_LT(indexOf(records, ChangeAction::Added, "moved/inner"), 0);
}
