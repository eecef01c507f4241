#pragma once

#include "app/Application.h"
#include "support/TestEnvironment.h"

#include <string>
#include <string_view>

namespace Ui {
class MainWindow;
}

namespace testing_support {

// The whole program, started with its settings in a private folder (holding `settingsText` as
// its settings file when one is given), and a private folder to watch.
struct RunningApplication {
    explicit RunningApplication(std::string_view settingsText = {});

    Ui::MainWindow& form();
    // Puts the watched folder into the path box and presses "开始".
    void startMonitoring();

    TempDir settingsDir;
    TempDir watched;
    app::Application application{settingsDir.path()};
    std::string root; // the watched folder as the watcher names it, with its closing "/"
};

} // namespace testing_support
