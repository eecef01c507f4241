/*
 * Starts the whole program for a test. When settings text is given, it is written as config.ini in
 * the settings folder before the program starts. The watched folder's path is then kept in the
 * file system's encoding with a closing "/". startMonitoring drives the form as a user would and
 * expects monitoring to be on afterwards.
 */
#include "support/RunningApplication.h"

#include "ui/MainWindow.h"
#include "ui/MonitorControls.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace testing_support {

RunningApplication::RunningApplication(std::string_view settingsText) {
    if (!settingsText.empty())
        writeFile(settingsDir.file("config.ini"), settingsText);
    application.start();
    root = QFile::encodeName(watched.path()).toStdString() + "/";
}

Ui::MainWindow& RunningApplication::form() {
    return application.mainWindow()->form();
}

void RunningApplication::startMonitoring() {
    // The path goes into the box before the click, so the button finds it there.
    form().编辑框1->setText(watched.path());
    QTest::mouseClick(form().按钮1, Qt::LeftButton);
    EXPECT_TRUE(application.monitorControls()->monitoring());
}

} // namespace testing_support
