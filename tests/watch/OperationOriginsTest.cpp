// The origins of a watch beside the watcher itself, on real folders.
#include "watch/OperationOrigins.h"
#include "support/TestEnvironment.h"
#include "watch/DirectoryWatcher.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

// Learning the origins holds nothing of the tree open: the watcher still learns that its root
// was removed (the system tells only once nothing holds the directory).
TEST(OperationOrigins, ARemovedRootIsStillReportedGone) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "learning which process made a change needs root (fanotify)";
    testing_support::TempDir dir;
    const QString root = dir.file("root");
    ASSERT_TRUE(QDir().mkpath(root + "/sub"));
    std::atomic<bool> gone{false};
    watch::DirectoryWatcher watcher;
    watcher.setProblemCallback([&gone](const platform::DirectoryChanges::Report& report) {
        if (report.rootGone)
            gone = true;
    });
    const auto watched =
        watcher.start(QFile::encodeName(root).toStdString(), [](const std::string&, auto) {});
    ASSERT_TRUE(watched);
    watch::OperationOrigins origins;
    std::string error;
    ASSERT_TRUE(origins.start(*watched, &error)) << error;
    ASSERT_TRUE(QDir(root).removeRecursively());
    for (int i = 0; i < 300 && !gone; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone);
}
