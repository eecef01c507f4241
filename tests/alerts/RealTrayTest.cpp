#include "support/OwnedProcess.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using testing_support::OwnedProcess;

// The offscreen platform of the other tests has no tray. Here the tray tests run under a real
// X server (Xvfb) with a real tray (trayer), both started and stopped by this test.
TEST(RealTray, TrayTestsPassUnderXvfbWithTrayer) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    if (trayer.isEmpty())
        GTEST_SKIP() << "trayer is not installed (scripts/deps.sh installs it)";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Xvfb picks a free display and writes its number to the given descriptor once it accepts
    // connections.
    OwnedProcess server(xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, env);
    ASSERT_TRUE(server.process().waitForStarted(30000)) << "Xvfb did not start";
    QByteArray announced;
    while (!announced.contains('\n') && server.process().waitForReadyRead(30000))
        announced += server.process().readAll();
    bool isNumber = false;
    const int display = announced.trimmed().split('\n').last().toInt(&isNumber);
    ASSERT_TRUE(isNumber) << "Xvfb did not announce its display: " << announced.toStdString();

    env.insert("DISPLAY", ":" + QString::number(display));
    // Without a session bus Qt docks the icon by the X11 tray protocol, which trayer speaks.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("NO_AT_BRIDGE", "1");
    OwnedProcess tray(trayer, {"--edge", "top", "--align", "right", "--height", "24"}, env);
    ASSERT_TRUE(tray.process().waitForStarted(30000)) << "trayer did not start";

    env.insert("QT_QPA_PLATFORM", "xcb");
    OwnedProcess tests(QStringLiteral(QUORVEL_TRAY_TESTS), {}, env);
    ASSERT_TRUE(tests.process().waitForStarted(30000));
    const bool ended = tests.process().waitForFinished(100000);
    const std::string output = tests.process().readAll().toStdString();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(tests.process().exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(tests.process().exitCode(), 0) << output;
    EXPECT_EQ(tray.process().state(), QProcess::Running)
        << "trayer ended early: " << tray.process().readAll().toStdString();
}
