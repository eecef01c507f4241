// Tests that need a real X server with a system tray. They are not run on their own: the
// RealTray test of alerts_tests starts Xvfb and trayer and runs this program against them.
#include "alerts/DisplayModes.h"
#include "alerts/MiniBar.h"
#include "app/Application.h"
#include "log/OperationKind.h"
#include "support/TestEnvironment.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Timing.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

using alerts::DisplayMode;
using namespace std::chrono_literals;

namespace {

// Only the tray tip time is shortened; every other timing keeps its default.
toolkit::Timing shortTimes() {
    toolkit::Timing t;
    t.trayTip = 50ms;
    return t;
}

// timing is declared first, so it is in place before SetUp builds the Application and is destroyed
// after it; dir likewise outlives application.
class TrayUnderX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // Any other platform means the program was run on its own, without the Xvfb and tray it
        // needs.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run by the RealTray test of alerts_tests";
        // trayer claims the tray a moment after it starts.
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30000))
            << "no system tray appeared on " << qgetenv("DISPLAY").toStdString();
        // Counted before the Application exists, so the exit test can demand the same count back.
        threadsBefore = testing_support::threadCount();
        application = std::make_unique<app::Application>(dir.path());
        application->start();
        // Waiting for exposure makes the clicks that follow reach a mapped window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(application->mainWindow()));
    }

    alerts::DisplayModes& modes() { return *application->displayModes(); }
    alerts::MiniBar& bar() { return *application->miniBar(); }
    ui::MainWindow& window() { return *application->mainWindow(); }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Mini mode first, then the bar's 按钮1. The mode changes at once, but docking the icon is
    // waited for, since the tray maps it later.
    void enterBackground() {
        click(window().form().按钮6);
        click(bar().form().按钮1);
        ASSERT_EQ(modes().mode(), DisplayMode::Background);
        ASSERT_TRUE(QTest::qWaitFor([this] { return dockedIcon() != nullptr; }, 30000))
            << "the icon was not docked in the tray";
    }

    // The window Qt docks into the tray for the icon.
    static QWidget* dockedIcon() {
        // Matched by the class name of the widget Qt uses for a tray icon, and only while visible;
        // nullptr means no icon is docked, as after leaving the background.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0 && w->isVisible())
                return w;
        }
        return nullptr;
    }

    // The menu opens on a right click and is waited for; the item is clicked at the centre of its
    // rectangle in menu coordinates, and a missing item fails the test.
    void chooseFromTrayMenu(const QString& text) {
        QWidget* icon = dockedIcon();
        ASSERT_NE(icon, nullptr);
        QTest::mouseClick(icon, Qt::RightButton);
        QMenu* menu = modes().trayMenu();
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 30000)) << "no tray menu";
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        FAIL() << "no menu item " << text.toStdString();
    }

    toolkit::ScopedTiming timing{shortTimes()};
    testing_support::TempDir dir;
    int threadsBefore = 0;
    std::unique_ptr<app::Application> application;
};

} // namespace

// The tip follows the log's count: rows appended straight to the log, not through the bar, change
// it from 0 to 3 times.
TEST_F(TrayUnderX11, BackgroundShowsTheCountInTheTipAndAClickBringsTheMiniBarBack) {
    enterBackground();
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(bar().isVisible());
    ASSERT_NE(modes().trayIcon(), nullptr);
    EXPECT_TRUE(modes().trayIcon()->isVisible());
    EXPECT_EQ(modes().trayIcon()->toolTip(), "Quorvel by Tarnic\r\n事件数: 0 次");

    for (const char* path : {"/w/a.txt", "/w/b.txt", "/w/c.txt"})
        application->log().appendLogRow("创建", "12:00:00", path, "", eventlog::StatusImage::Created);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return modes().trayIcon()->toolTip() == "Quorvel by Tarnic\r\n事件数: 3 次"; }, 30000))
        << modes().trayIcon()->toolTip().toStdString();

    // A left click on the icon returns to Mini, not Normal, and removes both the tray icon and the
    // docked window.
    QTest::mouseClick(dockedIcon(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return modes().mode() == DisplayMode::Mini; }, 30000));
    EXPECT_TRUE(bar().isVisible());
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(modes().trayIcon(), nullptr);
    EXPECT_EQ(dockedIcon(), nullptr);

    click(bar().form().按钮6);
    EXPECT_EQ(modes().mode(), DisplayMode::Normal);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
}

// A double click, and the menu's 还原 in a second background round, each lead back only to the mini
// bar.
TEST_F(TrayUnderX11, DoubleClickAndTheMenusRestoreReturnToTheMiniBarOnly) {
    enterBackground();
    QTest::mouseDClick(dockedIcon(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return modes().mode() == DisplayMode::Mini; }, 30000));
    // Lets the rest of the double click run, so a further step on to Normal would be seen.
    QCoreApplication::processEvents();
    EXPECT_EQ(modes().mode(), DisplayMode::Mini);
    EXPECT_FALSE(window().isVisible());

    click(bar().form().按钮1);
    ASSERT_EQ(modes().mode(), DisplayMode::Background);
    ASSERT_TRUE(QTest::qWaitFor([] { return dockedIcon() != nullptr; }, 30000));
    chooseFromTrayMenu("还原");
    ASSERT_TRUE(QTest::qWaitFor([this] { return modes().mode() == DisplayMode::Mini; }, 30000));
    EXPECT_TRUE(bar().isVisible());
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(dockedIcon(), nullptr);
}

// The worker starts before entering the background, so exiting through the real tray menu must
// stop it, as in the offscreen exit test.
TEST_F(TrayUnderX11, ExitFromTheTrayMenuEndsEveryThreadAndWindow) {
    std::atomic<bool> workerStopped{false};
    application->workers().start("test worker", [&](std::stop_token stop) {
        while (toolkit::sleepUnlessStopped(stop, std::chrono::hours(1))) {
        }
        workerStopped = true;
    });
    QSignalSpy finished(application.get(), &app::Application::finished);
    enterBackground();

    chooseFromTrayMenu("退出");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000));
    EXPECT_TRUE(workerStopped);
    EXPECT_EQ(application->workers().running(), 0u);
    // Deferred deletions must run before the main window reads as null and no top-level widget
    // remains.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(application->mainWindow(), nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_EQ(testing_support::threadCount(), threadsBefore);
}
