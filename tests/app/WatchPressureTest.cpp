// The watcher on large trees and under the system's watch limit, through the whole program.
#include "app/Application.h"
#include "platform/FileOperations.h"
#include "support/RunningApplication.h"
#include "toolkit/MessageBox.h"
#include "ui/MonitorControls.h"
#include "ui_MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

using namespace eventlog;

namespace {

constexpr const char* kInsideVariable = "QUORVEL_TEST_IN_USER_NAMESPACE";

// Makes `count` directories below `root`, `perParent` in each of the folders made first.
int makeDirectories(const std::string& root, int count, int perParent) {
    int made = 0;
    for (int parent = 0; made < count; ++parent) {
        const std::string top = root + "p" + std::to_string(parent);
        if (::mkdir(top.c_str(), 0700) != 0)
            return made;
        ++made;
        for (int child = 0; child < perParent && made < count; ++child, ++made) {
            if (::mkdir((top + "/c" + std::to_string(child)).c_str(), 0700) != 0)
                return made;
        }
    }
    return made;
}

bool waitForRowOf(LogStore& log, const std::string& path) {
    return QTest::qWaitFor(
        [&] {
            for (int r = 0; r < log.rowCount(); ++r) {
                if (log.cell(r, CellPath) == path)
                    return true;
            }
            return false;
        },
        20000);
}

} // namespace

// With the watch limit lowered below the size of the tree, the user is told how many
// directories are not watched, and monitoring goes on in those that are. The limit is the
// user namespace's own, so the test runs again inside a new one.
TEST(WatchPressure, TheUserIsToldHowManyDirectoriesAreNotWatched) {
    if (!qEnvironmentVariableIsSet(kInsideVariable)) {
        QProcess inside;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kInsideVariable, "1");
        inside.setProcessEnvironment(env);
        inside.setProcessChannelMode(QProcess::MergedChannels);
        inside.start("unshare",
                     {"--user", "--map-root-user", QCoreApplication::applicationFilePath(),
                      "--gtest_filter=WatchPressure.TheUserIsToldHowManyDirectoriesAreNotWatched"});
        ASSERT_TRUE(inside.waitForStarted(10000));
        ASSERT_TRUE(inside.waitForFinished(100000));
        const std::string output = inside.readAll().toStdString();
        if (output.rfind("unshare:", 0) == 0)
            GTEST_SKIP() << "no user namespace can be made here: " << output;
        ASSERT_EQ(inside.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(inside.exitCode(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    testing_support::RunningApplication app;
    constexpr int kDirectories = 300;
    constexpr int kLimit = 100;
    ASSERT_EQ(makeDirectories(app.root, kDirectories, 29), kDirectories);
    std::ofstream("/proc/sys/user/max_inotify_watches") << kLimit << std::flush;
    std::ifstream check("/proc/sys/user/max_inotify_watches");
    int limit = 0;
    check >> limit;
    ASSERT_EQ(limit, kLimit) << "the namespace's watch limit could not be lowered";
    toolkit::MessageBox::takeShown();

    app.startMonitoring();
    // The root and the first kLimit - 1 directories of the walk are watched.
    const int unwatched = kDirectories + 1 - kLimit;
    std::vector<toolkit::MessageRecord> shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto more = toolkit::MessageBox::takeShown();
            shown.insert(shown.end(), more.begin(), more.end());
            return !shown.empty();
        },
        10000));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("有 %1 个目录无法监控").arg(unwatched)))
        << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].title, QStringLiteral("警告"));
    EXPECT_TRUE(app.application.monitorControls()->monitoring());

    const std::string file = app.root + "in-the-root";
    std::fclose(std::fopen(file.c_str(), "w"));
    EXPECT_TRUE(waitForRowOf(app.application.log(), file));
}

// A tree of 100,000 directories: a file made in the directory walked last is logged, or, where
// the system's watch limit (shared by every program of the user) runs out first, the user is
// told that directories are not watched.
TEST(WatchPressure, ATreeOfAHundredThousandDirectories) {
    constexpr int kDirectories = 100'000;
    testing_support::RunningApplication app;
    // In memory where the system offers it: making and removing 100,000 directories on a
    // busy disk takes minutes.
    QTemporaryDir tree((QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
                       QStringLiteral("/quorvel-tree-XXXXXX"));
    ASSERT_TRUE(tree.isValid());
    tree.setAutoRemove(false);
    const std::string root = QFile::encodeName(tree.path()).toStdString();
    struct RemoveTree {
        std::string path;
        ~RemoveTree() { platform::FileOperations::removeTree(path); }
    } removeTree{root};
    ASSERT_EQ(makeDirectories(root + "/", kDirectories, 999), kDirectories);
    toolkit::MessageBox::takeShown();
    app.form().编辑框1->setText(tree.path());
    QTest::mouseClick(app.form().按钮1, Qt::LeftButton);
    ASSERT_TRUE(app.application.monitorControls()->monitoring());

    const std::string shallow = root + "/p0/new-file";
    std::fclose(std::fopen(shallow.c_str(), "w"));
    EXPECT_TRUE(waitForRowOf(app.application.log(), shallow));
    const std::string deep = root + "/p99/c998/new-file";
    std::fclose(std::fopen(deep.c_str(), "w"));
    bool told = false;
    const bool logged = QTest::qWaitFor(
        [&] {
            for (const auto& box : toolkit::MessageBox::takeShown())
                told |= box.text.contains(QStringLiteral("个目录无法监控"));
            for (int r = app.application.log().rowCount() - 1; r >= 0 && !told; --r) {
                if (app.application.log().cell(r, CellPath) == deep)
                    return true;
            }
            return told;
        },
        20000);
    EXPECT_TRUE(logged || told);
    QTest::mouseClick(app.form().按钮1, Qt::LeftButton);
    EXPECT_FALSE(app.application.monitorControls()->monitoring());
}
