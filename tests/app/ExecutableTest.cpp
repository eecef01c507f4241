// Runs the real program as a separate process.
#include "support/TestEnvironment.h"

#include <QDir>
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

namespace {

struct Finished {
    int exitCode;
    QByteArray out;
    QByteArray err;
};

// Runs the program with no display at all, as on a server or in a terminal without a desktop.
Finished runToEnd(const QStringList& arguments, const QString& appData) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", appData);
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
        env.remove(name);
    program.setProcessEnvironment(env);
    program.start(QUORVEL_EXECUTABLE, arguments);
    EXPECT_TRUE(program.waitForFinished(30000)) << arguments.join(' ').toStdString();
    return {program.exitCode(), program.readAllStandardOutput(), program.readAllStandardError()};
}

} // namespace

// The command line follows the conventions: help and version print and end, an unknown option
// gets the usage and status 2; none of them opens a window or touches the settings, so they
// work where there is no display.
TEST(Executable, CommandLineHelpVersionAndUnknownOptions) {
    testing_support::TempDir dir;
    const Finished version = runToEnd({"--version"}, dir.path());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.trimmed(), "Quorvel 2014.11");
    const Finished help = runToEnd({"--help"}, dir.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--watch")) << help.out.toStdString();
    const Finished unknown = runToEnd({"--no-such-option"}, dir.path());
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("--watch")) << unknown.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Qelvane/config.ini"));
}

// "--watch PATH" fills the path box and starts monitoring at once: with the last path kept,
// the start writes it into the settings file.
TEST(Executable, WatchStartsMonitoringThePathGiven) {
    testing_support::TempDir dir;
    testing_support::TempDir watched;
    QDir().mkpath(dir.path() + "/Qelvane");
    testing_support::writeFile(dir.path() + "/Qelvane/config.ini", "[设置]\n保存上次监控路径=真\n");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", dir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QUORVEL_EXECUTABLE, {"--watch", watched.path()});
    ASSERT_TRUE(program.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    QByteArray settings;
    while (!settings.contains(watched.path().toUtf8()) && waited.elapsed() < 30000 &&
           program.state() == QProcess::Running) {
        QThread::msleep(20);
        settings = testing_support::readFile(dir.path() + "/Qelvane/config.ini");
    }
    EXPECT_TRUE(settings.contains("上次监控路径=" + watched.path().toUtf8())) << settings.toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
}
