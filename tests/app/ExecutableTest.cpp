// Runs the real program as a separate process.
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

TEST(Executable, StartsAndEndsCleanlyOnTerminationRequest) {
    testing_support::TempDir dir;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", dir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QUORVEL_EXECUTABLE, {});
    ASSERT_TRUE(program.waitForStarted(10000));

    // The settings file appears once start-up has run.
    const QString settings = dir.path() + "/Qelvane/config.ini";
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(settings) && waited.elapsed() < 30000 && program.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(settings)) << program.readAllStandardError().toStdString();
    ASSERT_EQ(program.state(), QProcess::Running);

    program.terminate(); // SIGTERM, as a session logout sends it
    ASSERT_TRUE(program.waitForFinished(30000));
    const QByteArray errors = program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains("QThread: Destroyed while thread")) << errors.toStdString();
}
