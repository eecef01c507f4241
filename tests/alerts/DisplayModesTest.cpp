/*
 * Tests how DisplayModes moves a started Application between Normal, Mini and Background modes.
 * The main window's 按钮6 swaps it for the mini bar, the bar's 按钮6 swaps back, and the bar's 按钮1
 * asks for the background. Running builds and starts a whole Application in a temporary directory,
 * and logOperation feeds one operation to both the log and the mini bar's state. Under the
 * offscreen platform there is no tray, so the background is refused with a warning and the mini
 * bar stays. The tests also check the tray menu's items and that exiting from it ends every
 * worker, window and thread the start made.
 */
#include "alerts/DisplayModes.h"
#include "alerts/MiniBar.h"
#include "app/Application.h"
#include "log/OperationKind.h"
#include "support/TestEnvironment.h"
#include "toolkit/MessageBox.h"
#include "ui/LogPanel.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

using alerts::DisplayMode;

namespace {

// dir is declared before application, so the directory exists when the Application is built from
// its path and is destroyed only after the Application.
struct Running {
    Running() { application.start(); }
    alerts::DisplayModes& modes() { return *application.displayModes(); }
    alerts::MiniBar& bar() { return *application.miniBar(); }
    ui::MainWindow& window() { return *application.mainWindow(); }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Matches the action text exactly and returns nullptr when no item has it; the exit test
    // dereferences the result without a check.
    QAction* menuItem(const QString& text) {
        for (QAction* action : modes().trayMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    testing_support::TempDir dir;
    app::Application application{dir.path()};
};

// The row is appended first, so the Total counter passed to the bar already includes it: the third
// call on a fresh log shows "事件数量: 3".
void logOperation(app::Application& application, eventlog::OperationKind kind, std::string_view path) {
    auto& log = application.log();
    log.appendLogRow(eventlog::kindText(kind), "12:00:00", path, "", eventlog::info(kind).image);
    application.miniBarState().showOperation(kind, path, log.counter(eventlog::Counter::Total));
}

} // namespace

TEST(DisplayModes, ShrinkAndRestoreSwapTheMainWindowAndTheMiniBar) {
    Running app;
    EXPECT_EQ(app.modes().mode(), DisplayMode::Normal);
    EXPECT_TRUE(app.window().isVisible());
    EXPECT_FALSE(app.bar().isVisible());

    // Two rounds prove the swap can repeat; in Mini mode no tray icon exists.
    for (int round = 0; round < 2; ++round) {
        app.click(app.window().form().按钮6);
        EXPECT_EQ(app.modes().mode(), DisplayMode::Mini);
        EXPECT_FALSE(app.window().isVisible());
        EXPECT_TRUE(app.bar().isVisible());
        EXPECT_EQ(app.modes().trayIcon(), nullptr);

        app.click(app.bar().form().按钮6);
        EXPECT_EQ(app.modes().mode(), DisplayMode::Normal);
        EXPECT_TRUE(app.window().isVisible());
        EXPECT_FALSE(app.bar().isVisible());
    }
    // None of the swaps may raise a message box.
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
}

// The offscreen platform has no tray: the background would leave no way back.
TEST(DisplayModes, WithoutATrayTheBackgroundKeepsTheMiniBarAndSaysWhy) {
    // Only the no-tray branch is tested here; a desktop with a tray would take the background path
    // instead.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a system tray";
    Running app;
    app.click(app.window().form().按钮6);
    app.click(app.bar().form().按钮1);

    EXPECT_EQ(app.modes().mode(), DisplayMode::Mini);
    EXPECT_TRUE(app.bar().isVisible());
    EXPECT_FALSE(app.window().isVisible());
    EXPECT_EQ(app.modes().trayIcon(), nullptr);
    // Exactly one box, the warning with noTrayText, explains why the background was refused.
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, alerts::DisplayModes::noTrayText());
    EXPECT_EQ(shown[0].icon, toolkit::MessageIcon::Warning);

    // Still a working mini bar: "还原" brings the main window back.
    app.click(app.bar().form().按钮6);
    EXPECT_EQ(app.modes().mode(), DisplayMode::Normal);
    EXPECT_TRUE(app.window().isVisible());
}

// The bar keeps its own copy of the count and last operation, so clearing the log (Total back to
// 0) must not change it, while the next operation shows the restarted count, 1.
TEST(DisplayModes, ClearingTheLogKeepsTheMiniBarsCountAndLastOperation) {
    Running app;
    for (const char* name : {"/w/a.txt", "/w/b.txt", "/w/c.txt"})
        logOperation(app.application, eventlog::OperationKind::Created, name);
    app.application.logPanel()->model().clearLog();
    // Lets any queued bar update caused by the clear run, so one that reset the labels would be
    // caught.
    QCoreApplication::processEvents();
    EXPECT_EQ(app.application.log().counter(eventlog::Counter::Total), 0);
    EXPECT_EQ(app.bar().form().标签2->text(), "事件数量: 3");
    EXPECT_EQ(app.bar().form().标签4->text(), "创建|/w/c.txt");

    logOperation(app.application, eventlog::OperationKind::Deleted, "/w/d.txt");
    EXPECT_EQ(app.bar().form().标签2->text(), "事件数量: 1");
    EXPECT_EQ(app.bar().form().标签4->text(), "删除|/w/d.txt");
}

// The menu exists while still in Normal mode: the test reads it without entering the background.
TEST(DisplayModes, TrayMenuOffersRestoreThenExit) {
    Running app;
    const QList<QAction*> items = app.modes().trayMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "还原");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), "退出");
}

// The thread count is taken before Running starts anything, so equality at the end means every
// thread the application made has ended.
TEST(DisplayModes, TrayExitStopsEveryWorkerAndLeavesNoWindow) {
    const int threadsBefore = testing_support::threadCount();
    auto running = std::make_unique<Running>();
    auto& application = running->application;
    std::atomic<bool> workerStopped{false};
    // The worker sleeps an hour per round and leaves only when asked to stop, so workerStopped
    // shows that shutdown stopped it rather than waited it out.
    application.workers().start("test worker", [&](std::stop_token stop) {
        while (toolkit::sleepUnlessStopped(stop, std::chrono::hours(1))) {
        }
        workerStopped = true;
    });
    QSignalSpy finished(&application, &app::Application::finished);
    running->click(running->window().form().按钮6);

    // The exit action is triggered directly, with no tray, from Mini mode.
    running->menuItem("退出")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }));

    EXPECT_TRUE(application.hasShutDown());
    EXPECT_TRUE(workerStopped);
    EXPECT_EQ(application.workers().running(), 0u);
    EXPECT_EQ(application.displayModes(), nullptr);
    EXPECT_EQ(application.miniBar(), nullptr);
    EXPECT_EQ(application.notifyPopup(), nullptr);
    EXPECT_EQ(application.undoPrompt(), nullptr);
    // The main window becomes null only after deferred deletions are delivered, so those run
    // before it and the top-level widgets are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(application.mainWindow(), nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_EQ(testing_support::threadCount(), threadsBefore);
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
}
