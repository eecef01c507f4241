/*
 * Tests drive the application from start-up to shutdown against a fresh temporary settings folder
 * for each case, checking the created settings file, the main window and its hidden auxiliary
 * windows, and the switch defaults. A parameterised suite takes each exit route, with or without a
 * real modal box open, and checks that the shutdown leaves no worker, window or extra thread and
 * emits finished exactly once. Two tests restart on the same folder to show that only saved
 * switches persist. A table then fixes how the display platform is picked.
 */
#include "app/Application.h"
#include "alerts/MiniBar.h"
#include "alerts/NotifyPopup.h"
#include "alerts/UndoPrompt.h"
#include "app/PlatformChoice.h"
#include "platform/TerminationSignals.h"
#include "support/TestEnvironment.h"
#include "toolkit/MessageBox.h"
#include "ui/MainWindow.h"
#include "ui/SettingsPage.h"

#include <QApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

using app::Application;
using settings::Switch;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Objects scheduled with deleteLater go only when DeferredDelete events are dispatched, which a
// test outside a running event loop must force before checking that the widgets are gone.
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
    // The settings file exists but is empty, so the defaults checked below come from the code, not
    // from written keys.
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
    // takeShown drains the recorded boxes, so this also proves that start-up showed none.
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
}

TEST(Application, LastPathShownOnlyWhenItsSwitchIsOn) {
    struct Case {
        const char* file;
        QString pathBox;
    };
    // The path reaches the box only when 保存上次监控路径 is 真; 假 or a missing key leaves it empty even
    // with a stored path, and the first case keeps a space and non-ASCII characters intact.
    const Case cases[] = {
        {"[设置]\n保存上次监控路径=真\n上次监控路径=/srv/监控 目录\n", "/srv/监控 目录"},
        {"[设置]\n保存上次监控路径=假\n上次监控路径=/srv/x\n", ""},
        {"[设置]\n上次监控路径=/srv/x\n", ""},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder so no settings leak between cases.
        TempDir dir;
        writeFile(dir.file("config.ini"), c.file);
        Application application(dir.path());
        application.start();
        EXPECT_EQ(application.mainWindow()->form().编辑框1->text(), c.pathBox) << c.file;
    }
}

enum class ExitRoute { CloseButton, ExitRequest, Tray, TerminationSignal };

struct ExitCase {
    const char* name;
    ExitRoute route;
    bool boxOpen; // a real modal message box is open when the exit comes
};

// Google Test uses this to name the parameter in failure output instead of dumping its bytes.
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

// TerminationSignal sends SIGTERM to this very process, and it reaches requestExit only through
// the connection the test makes to TerminationSignals.
void takeRoute(Application& application, ExitRoute route) {
    switch (route) {
    case ExitRoute::CloseButton:
        QTest::mouseClick(application.mainWindow()->form().关闭按钮1, Qt::LeftButton);
        break;
    case ExitRoute::ExitRequest:
        application.requestExit();
        break;
    case ExitRoute::Tray:
        application.trayExit();
        break;
    case ExitRoute::TerminationSignal:
        ::kill(::getpid(), SIGTERM);
        break;
    }
}

class ExitRouteTest : public ::testing::TestWithParam<ExitCase> {};

// Every way out ends in the same full shutdown: workers stopped and joined, every window gone,
// no thread left, and no modal box outliving (or destroyed with) the window it belongs to.
TEST_P(ExitRouteTest, EndsInAFullShutdown) {
    const ExitCase& c = GetParam();
    TempDir dir;
    const int threadsBefore = testing_support::threadCount();
    auto application = std::make_unique<Application>(dir.path());
    platform::TerminationSignals termination;
    // Without an active handler the default SIGTERM action would kill the whole test binary.
    ASSERT_TRUE(termination.active());
    QObject::connect(&termination, &platform::TerminationSignals::terminationRequested, application.get(),
                     &Application::requestExit);
    application->start();
    // Atomic because the worker thread writes it while the main thread reads it.
    std::atomic<bool> workerStopped{false};
    application->workers().start("test worker", [&](std::stop_token stop) {
        // The loop ends only when sleepUnlessStopped returns false, and with an hour-long sleep
        // that needs a stop request, so a true flag proves the shutdown stopped the worker.
        while (toolkit::sleepUnlessStopped(stop, std::chrono::hours(1))) {
        }
        workerStopped = true;
    });
    // Counting finished lets the test check below that a second exit request does not emit it
    // again.
    QSignalSpy finished(application.get(), &Application::finished);

    bool boxLeftOpen = false;
    if (c.boxOpen) {
        toolkit::MessageBox::setScripted(false);
        // The exit comes while the About box runs its own event loop; should the shutdown leave
        // the box open, the test closes it itself a while later instead of waiting for ever.
        QTimer::singleShot(300, application.get(), [&] { takeRoute(*application, c.route); });
        QTimer::singleShot(5000, [&boxLeftOpen] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                boxLeftOpen = true;
                box->close();
            }
        });
        // The press blocks in the About box's event loop until something closes the box.
        QTest::mousePress(application->mainWindow()->form().透明标签24, Qt::LeftButton);
        // Scripted mode is restored so boxes in later tests are recorded instead of shown.
        toolkit::MessageBox::setScripted(true);
    } else {
        takeRoute(*application, c.route);
    }
    // qWaitFor keeps the event loop running for up to 5000 ms while the shutdown completes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_FALSE(boxLeftOpen);
    EXPECT_TRUE(application->hasShutDown());
    EXPECT_TRUE(workerStopped);
    EXPECT_EQ(application->workers().running(), 0u);
    processDeferredDeletes();
    EXPECT_EQ(application->mainWindow(), nullptr);
    EXPECT_EQ(application->notifyPopup(), nullptr);
    EXPECT_EQ(application->undoPrompt(), nullptr);
    EXPECT_EQ(application->miniBar(), nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    // An unchanged count means the application started no thread that outlived the shutdown.
    EXPECT_EQ(testing_support::threadCount(), threadsBefore);

    application->requestExit(); // after shutdown: nothing more happens
    EXPECT_EQ(finished.count(), 1);
    // The application is destroyed only after its shutdown, checking that destruction after
    // shutdown is also quiet.
    application.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Routes, ExitRouteTest,
    ::testing::Values(ExitCase{"close_button", ExitRoute::CloseButton, false},
                      ExitCase{"exit_request", ExitRoute::ExitRequest, false},
                      ExitCase{"tray", ExitRoute::Tray, false},
                      ExitCase{"termination_signal", ExitRoute::TerminationSignal, false},
                      ExitCase{"exit_request_with_a_box_open", ExitRoute::ExitRequest, true},
                      ExitCase{"tray_with_a_box_open", ExitRoute::Tray, true},
                      ExitCase{"termination_signal_with_a_box_open", ExitRoute::TerminationSignal, true}),
    [](const auto& info) { return std::string(info.param.name); });

// restoreDefaults only changes the ticks on the page; without a save the second run reads the file
// again, so Create stays off and Popup and AutoSuspend stay on.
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
        // The scope ends here, so the first application is destroyed before the second one opens
        // the same folder.
        application.requestExit();
    }
    Application again(dir.path());
    again.start();
    const auto& page = again.mainWindow()->settingsPage();
    // Restored defaults tick SaveLastPath and untick ProcessCreate; with ProcessCreate off, the
    // AutoSuspend box is expected to be disabled.
    EXPECT_TRUE(page.ticked(Switch::SaveLastPath));
    EXPECT_TRUE(page.ticked(Switch::Popup));
    EXPECT_FALSE(page.ticked(Switch::ProcessCreate));
    EXPECT_FALSE(page.box(Switch::AutoSuspend)->isEnabled());
}

// In a Wayland session the program asks for XWayland, where it can place its windows, unless
// the user chose a platform or no X server is at hand.
TEST(PlatformChoice, WaylandSessionsRunThroughXWayland) {
    // The fields are passed in order as the chosen platform, the Wayland display, the X display
    // and the session type. For example, an empty Wayland display with session "wayland" and X
    // display ":0" still gives "xcb".
    const struct {
        const char* chosen;
        const char* wayland;
        const char* x11;
        const char* session;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"", "wayland-0", ":0", "wayland", QByteArray("xcb")},
        {"", "", ":0", "wayland", QByteArray("xcb")},
        {"", "wayland-0", ":0", "", QByteArray("xcb")},
        {"wayland", "wayland-0", ":0", "wayland", std::nullopt}, // the user's choice stands
        {"offscreen", "", "", "", std::nullopt},
        {"", "wayland-0", "", "wayland", std::nullopt}, // no XWayland: Wayland it is
        {"", "", ":0", "x11", std::nullopt},
    };
    // The failure message lists the four inputs separated by "|" to name the failing row.
    for (const auto& c : cases)
        EXPECT_EQ(app::platformOverride(c.chosen, c.wayland, c.x11, c.session), c.expected)
            << c.chosen << "|" << c.wayland << "|" << c.x11 << "|" << c.session;
}
