// Entry of every test program: a headless QApplication, a private configuration folder, and
// message boxes and desktop requests that are recorded instead of shown.
#include "toolkit/Dialogs.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Shell.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

class ScriptedDesktop : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        toolkit::MessageBox::setScripted(true);
        toolkit::Dialogs::setScripted(true);
        toolkit::Shell::setRecording(true);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir appData;
    qputenv("APPDATA", appData.path().toUtf8());
    // A sanitizer runtime starts a helper thread with the first thread of the process; start
    // it now, so that tests counting this process's threads see only their own.
    std::thread([] {}).join();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScriptedDesktop);
    int status = RUN_ALL_TESTS();
    // A Qt Test check (QVERIFY, QTRY_COMPARE and alike) that fails inside a GoogleTest test only
    // returns from the test and prints to Qt Test's log; GoogleTest would count it as passed.
    // The tests use GoogleTest's assertions; should a Qt Test check slip in and fail, the
    // program fails (ctest runs one test case per program run, so that case fails).
    if (QTest::currentTestFailed()) {
        std::fprintf(stderr, "A Qt Test check failed (see its message above): the run fails.\n");
        status = 1;
    }
    return status;
}
