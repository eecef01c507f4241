/*
 * Drives the monitor controls of a running application through its widgets and checks what the
 * user would see: message boxes, the text of 按钮1, which widgets are enabled, the status picture,
 * the mini bar label, the saved last path and the thread count. Running replaces the change
 * callback with one that appends (path, action) pairs under a mutex, so the test thread can poll
 * for records handed over from the watcher's thread. A watch starts when 编辑框1 holds a path and 按钮1
 * is clicked, and a second click on 按钮1 stops it.
 */
#include "ui/MonitorControls.h"
#include "alerts/MiniBar.h"
#include "app/Application.h"
#include "assets/Images.h"
#include "support/PixelChecks.h"
#include "support/RunningApplication.h"
#include "toolkit/Dialogs.h"
#include "toolkit/MessageBox.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

using testing_support::TempDir;

namespace {

struct Running : testing_support::RunningApplication {
    // settingsText goes unchanged to RunningApplication; the tests pass INI-style text with a [设置]
    // section, and the default empty view leaves the settings to it.
    explicit Running(std::string_view settingsText = {}) : RunningApplication(settingsText) {
        // Installed in the constructor so every change after start is recorded; the lambda
        // captures this, which is why the destructor joins the watcher first.
        controls().setChangeCallback([this](const std::string& path, platform::ChangeAction action) {
            std::lock_guard lock(mutex);
            // The action is stored as an int so tests can look for plain codes, as in
            // sawRecord(path, 1).
            records.emplace_back(path, static_cast<int>(action));
        });
    }
    // A stopped watch's thread ends in the background; it may still hand over records, to the
    // callback above, until it is joined, which must be before the records go.
    ~Running() { controls().joinWatcher(); }
    ui::MonitorControls& controls() { return *application.monitorControls(); }
    void clickStart() { QTest::mouseClick(form().按钮1, Qt::LeftButton); }
    bool sawRecord(const std::string& path, int action) {
        // Polls up to 300 times with 10 ms waits, about three seconds in all, before giving up.
        for (int i = 0; i < 300; ++i) {
            {
                // The lock covers only the search, so qWait below runs unlocked and the watcher's
                // callback is not held up while events are processed.
                std::lock_guard lock(mutex);
                if (std::find(records.begin(), records.end(), std::pair(path, action)) != records.end())
                    return true;
            }
            QTest::qWait(10);
        }
        return false;
    }

    // Guards records, which the watcher's thread appends to while the test thread searches it.
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> records;
};

} // namespace

// An empty path, a missing path and a plain file must each fail in the same way: one warning, and
// the controls left as they were before the click.
TEST(MonitorControls, StartFailuresWarnAndChangeNothing) {
    Running app;
    testing_support::writeFile(app.watched.file("plain-file"), "x");
    for (const QString& path : {QString(), app.watched.file("missing"), app.watched.file("plain-file")}) {
        app.form().编辑框1->setText(path);
        app.clickStart();
        // Exactly one box is expected per iteration, so each takeShown call must return only what
        // this click showed.
        const auto shown = toolkit::MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1u) << path.toStdString();
        EXPECT_EQ(shown[0].text,
                  "开启监控失败, 可能原因: \r\n· 未使用管理员权限运行\r\n· 指定的监控路径不存在");
        EXPECT_EQ(shown[0].title, "警告");
        EXPECT_EQ(shown[0].icon, toolkit::MessageIcon::Warning);
        EXPECT_EQ(app.form().按钮1->text(), "开始");
        EXPECT_TRUE(app.form().编辑框1->isEnabled());
        EXPECT_FALSE(app.controls().monitoring());
    }
}

TEST(MonitorControls, StartWatchesAndStopReturnsTheControls) {
    // The last-path switch is ticked here so a successful start stores the path, which the check
    // on lastPath below relies on.
    Running app("[设置]\n保存上次监控路径=真\n");
    const QString path = app.watched.path();
    app.form().编辑框1->setText(path);
    app.clickStart();
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
    EXPECT_EQ(app.form().按钮1->text(), "停止");
    EXPECT_FALSE(app.form().编辑框1->isEnabled());
    EXPECT_FALSE(app.form().按钮3->isEnabled());
    EXPECT_EQ(app.form().编辑框1->text(), path); // the "/" appended for the watch stays out of the box
    EXPECT_TRUE(app.form().透明标签15->text().contains("已开启监控"));
    EXPECT_EQ(app.application.miniBar()->form().标签1->text(), "监控路径: " + path);
    EXPECT_EQ(app.application.settings().lastPath(), path.toStdString());
    EXPECT_TRUE(app.controls().monitoring());

    testing_support::writeFile(app.watched.file("new.txt"), "");
    // The record's path is the box's path plus "/new.txt", and 1 is the action code a newly
    // created file is reported with.
    EXPECT_TRUE(app.sawRecord(path.toStdString() + "/new.txt", 1));

    // The same button now stops the watch and gives back the path box and 按钮3.
    app.clickStart();
    EXPECT_EQ(app.form().按钮1->text(), "开始");
    EXPECT_TRUE(app.form().编辑框1->isEnabled());
    EXPECT_TRUE(app.form().按钮3->isEnabled());
    EXPECT_TRUE(app.form().透明标签15->text().contains("尚未开启监控"));
    EXPECT_EQ(app.application.miniBar()->form().标签1->text(), "监控路径: 尚未开启监控");
    EXPECT_FALSE(app.controls().monitoring());
}

TEST(MonitorControls, StatusPictureIsRedUntilStartGreenWhileMonitoringRedAfterStop) {
    Running app;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.application.mainWindow()));
    QWidget* status = app.form().图片框1;
    const QImage red(assets::kStatusOff);
    const QImage green(assets::kStatusOn);
    // The two images must tell the states apart where the lamp is.
    ASSERT_GT(red.pixelColor(25, 30).red(), red.pixelColor(25, 30).green());
    ASSERT_GT(green.pixelColor(25, 30).green(), green.pixelColor(25, 30).red());

    // Before any click the status picture shows kStatusOff, then kStatusOn while monitoring, then
    // kStatusOff again after the stop.
    EXPECT_TRUE(testing_support::showsImageOverBackground(status, red));
    app.form().编辑框1->setText(app.watched.path());
    app.clickStart();
    ASSERT_TRUE(app.controls().monitoring());
    EXPECT_TRUE(testing_support::showsImageOverBackground(status, green));
    app.clickStart();
    EXPECT_TRUE(testing_support::showsImageOverBackground(status, red));
}

TEST(MonitorControls, LastPathIsWrittenOnlyWhenItsSwitchIsTicked) {
    // With the switch set to 假 a successful start must leave the stored "/old" untouched.
    Running app("[设置]\n保存上次监控路径=假\n上次监控路径=/old\n");
    app.form().编辑框1->setText(app.watched.path());
    app.clickStart();
    EXPECT_EQ(app.application.settings().lastPath(), "/old");
}

TEST(MonitorControls, BrowseAndDropFillThePathBox) {
    Running app;
    // One queued answer serves the first click; the second click finds none, counts as a cancel,
    // and empties the box instead of keeping "/chosen/folder".
    toolkit::Dialogs::setNextAnswer("/chosen/folder");
    QTest::mouseClick(app.form().按钮3, Qt::LeftButton);
    EXPECT_EQ(app.form().编辑框1->text(), "/chosen/folder");
    QTest::mouseClick(app.form().按钮3, Qt::LeftButton); // cancelled
    EXPECT_EQ(app.form().编辑框1->text(), "");

    testing_support::writeFile(app.watched.file("writable.txt"), "x");
    // Dropping a file leaves the box empty; only the dropped directory at the next step fills it.
    emit app.form().拖放对象1->dropped(app.watched.file("writable.txt"));
    EXPECT_EQ(app.form().编辑框1->text(), "");
    emit app.form().拖放对象1->dropped(app.watched.path());
    EXPECT_EQ(app.form().编辑框1->text(), app.watched.path());
}

TEST(MonitorControls, RemovedRootStopsMonitoringAndSaysWhy) {
    Running app;
    const QString root = app.watched.file("root");
    QDir().mkpath(root);
    app.form().编辑框1->setText(root);
    app.clickStart();
    ASSERT_TRUE(app.controls().monitoring());
    ASSERT_TRUE(QDir(root).removeRecursively());
    // Removing the root must end monitoring by itself within five seconds, with one message that
    // names the removed root.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.controls().monitoring(); }, 5000));
    EXPECT_EQ(app.form().按钮1->text(), "开始");
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(root)) << shown[0].text.toStdString();
}

TEST(MonitorControls, ClosingWhileMonitoringLeavesNoThread) {
    // Counted before the fixture exists so the final comparison covers every thread the
    // application started.
    const int threadsBefore = testing_support::threadCount();
    {
        Running app;
        app.form().编辑框1->setText(app.watched.path());
        app.clickStart();
        ASSERT_TRUE(app.controls().monitoring());
        // requestExit must stop the watch before it returns, as the very next line checks.
        app.application.requestExit();
        EXPECT_FALSE(app.controls().monitoring());
    }
    // Destroys objects queued for deferred deletion before threads are counted again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(testing_support::threadCount(), threadsBefore);
}

// "停止" returns at once while the handler is still busy with a change (a hash of a large file,
// say): the controls are off at once, that change ends on the handler's thread, and the thread
// is joined by the time the program has shut down.
TEST(MonitorControls, StopReturnsWhileTheHandlerIsBusy) {
    const int threadsBefore = testing_support::threadCount();
    {
        Running app;
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> busy{false}, finished{false};
        // Replaces the fixture's callback. busy.exchange lets only the first change under a path
        // ending in "/busy" block, even if the file produces further records.
        app.controls().setChangeCallback([&](const std::string& path, platform::ChangeAction) {
            if (path.ends_with("/busy") && !busy.exchange(true)) {
                released.wait();
                finished = true;
            }
        });
        app.startMonitoring();
        testing_support::writeFile(app.watched.file("busy"), "");
        ASSERT_TRUE(QTest::qWaitFor([&] { return busy.load(); }, 5000));
        // Releases the handler after a long while in case the click waits for it.
        std::atomic<bool> releasedByTimeout{false};
        // If nothing releases the handler within five seconds, this thread does, and marks it, so
        // a click that waits for the handler cannot hang the test.
        std::thread fallback([&] {
            if (released.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
                releasedByTimeout = true;
                release.set_value();
            }
        });
        app.clickStart();
        // Still false after the click means the click returned while the handler was blocked.
        const bool returnedWhileBusy = !releasedByTimeout.load();
        if (returnedWhileBusy)
            release.set_value();
        // Joined before the checks, so the fallback never outlives the locals it captures.
        fallback.join();
        EXPECT_TRUE(returnedWhileBusy);
        EXPECT_EQ(app.form().按钮1->text(), "开始");
        EXPECT_FALSE(app.controls().monitoring());
        app.application.requestExit();
        // After requestExit the blocked call has run to its end on the handler's thread.
        EXPECT_TRUE(finished.load());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(testing_support::threadCount(), threadsBefore);
}
