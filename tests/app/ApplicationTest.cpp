#include "app/Application.h"
#include "alerts/MiniBar.h"
#include "alerts/NotifyPopup.h"
#include "alerts/UndoPrompt.h"
#include "support/TestEnvironment.h"
#include "toolkit/MessageBox.h"
#include "ui/MainWindow.h"
#include "ui/SettingsPage.h"

#include <QApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using app::Application;
using settings::Switch;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

void processDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

TEST(Application, FirstStartCreatesSettingsAndShowsDefaults) {
    TempDir dir;
    const QString folder = dir.file("config/Qelvane");
    Application application(folder);
    application.start();

    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(folder + "/config.ini").isFile());
    EXPECT_EQ(QFileInfo(folder + "/config.ini").size(), 0);

    auto* window = application.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), QRect(50, 50, 820, 563));
    EXPECT_EQ(window->windowTitle(), "Quorvel 2014.1");
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->form().编辑框1->text().isEmpty());
    for (QWidget* aux : std::initializer_list<QWidget*>{application.notifyPopup(), application.undoPrompt(),
                                                        application.miniBar()}) {
        ASSERT_NE(aux, nullptr);
        EXPECT_FALSE(aux->isVisible());
    }
    EXPECT_TRUE(application.switches().on(Switch::Create));
    EXPECT_TRUE(application.switches().on(Switch::ProcessCreate));
    EXPECT_FALSE(application.switches().on(Switch::SaveLastPath));
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
}

TEST(Application, LastPathShownOnlyWhenItsSwitchIsOn) {
    struct Case {
        const char* file;
        QString pathBox;
    };
    const Case cases[] = {
        {"[设置]\n保存上次监控路径=真\n上次监控路径=/srv/监控 目录\n", "/srv/监控 目录"},
        {"[设置]\n保存上次监控路径=假\n上次监控路径=/srv/x\n", ""},
        {"[设置]\n上次监控路径=/srv/x\n", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.file("config.ini"), c.file);
        Application application(dir.path());
        application.start();
        EXPECT_EQ(application.mainWindow()->form().编辑框1->text(), c.pathBox) << c.file;
    }
}

TEST(Application, CloseButtonStopsWorkersAndDestroysEveryWindow) {
    TempDir dir;
    const int threadsBefore = testing_support::threadCount();
    auto application = std::make_unique<Application>(dir.path());
    application->start();
    std::atomic<bool> workerStopped{false};
    application->workers().start("test worker", [&](std::stop_token stop) {
        while (toolkit::sleepUnlessStopped(stop, std::chrono::hours(1))) {
        }
        workerStopped = true;
    });
    QSignalSpy finished(application.get(), &Application::finished);

    QTest::mouseClick(application->mainWindow()->form().关闭按钮1, Qt::LeftButton);

    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(application->hasShutDown());
    EXPECT_TRUE(workerStopped);
    EXPECT_EQ(application->workers().running(), 0u);
    EXPECT_EQ(application->notifyPopup(), nullptr);
    EXPECT_EQ(application->undoPrompt(), nullptr);
    EXPECT_EQ(application->miniBar(), nullptr);
    processDeferredDeletes();
    EXPECT_EQ(application->mainWindow(), nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_EQ(testing_support::threadCount(), threadsBefore);
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());

    application->requestExit(); // after shutdown: nothing more happens
    EXPECT_EQ(finished.count(), 1);
}

TEST(Application, ExitRequestTakesTheCloseRoute) {
    TempDir dir;
    Application application(dir.path());
    application.start();
    QSignalSpy finished(&application, &Application::finished);
    application.requestExit();
    EXPECT_EQ(finished.count(), 1);
    processDeferredDeletes();
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST(Application, RestoredDefaultsAreLostWithoutSave) {
    TempDir dir;
    writeFile(dir.file("config.ini"), "[设置]\n创建=假\n弹窗提示=真\n进程创建=真\n自动暂停新创建的进程=真\n");
    const auto firstRun = [&] {
        Application application(dir.path());
        application.start();
        application.mainWindow()->settingsPage().restoreDefaults();
        EXPECT_TRUE(application.mainWindow()->settingsPage().ticked(Switch::Create));
        EXPECT_FALSE(application.mainWindow()->settingsPage().ticked(Switch::Popup));
        application.requestExit();
    };
    firstRun();
    Application again(dir.path());
    again.start();
    const auto& page = again.mainWindow()->settingsPage();
    EXPECT_FALSE(page.ticked(Switch::Create));
    EXPECT_TRUE(page.ticked(Switch::Popup));
    EXPECT_TRUE(page.ticked(Switch::AutoSuspend));
}

TEST(Application, SavedSwitchesSurviveARestart) {
    TempDir dir;
    {
        Application application(dir.path());
        application.start();
        auto& page = application.mainWindow()->settingsPage();
        page.restoreDefaults();
        page.box(Switch::Popup)->setChecked(true);
        page.save();
        application.requestExit();
    }
    Application again(dir.path());
    again.start();
    const auto& page = again.mainWindow()->settingsPage();
    EXPECT_TRUE(page.ticked(Switch::SaveLastPath));
    EXPECT_TRUE(page.ticked(Switch::Popup));
    EXPECT_FALSE(page.ticked(Switch::ProcessCreate));
    EXPECT_FALSE(page.box(Switch::AutoSuspend)->isEnabled());
}
