// The real program in a Wayland session: a headless compositor with XWayland, started by the
// test. The program goes through XWayland there, and its popup must still come up in the
// screen's bottom-right corner, where the compositor itself (its scene graph) shows it.
#include "support/OwnedProcess.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using testing_support::OwnedProcess;

namespace {

struct View {
    QString description;
    QRect place;
};

struct Scene {
    QSize output;
    std::vector<View> views;
};

QString run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished();
    return QString::fromUtf8(process.readAll());
}

// The compositor's own account of what it shows: its output and every view with its place.
Scene sceneGraph(const QProcessEnvironment& env) {
    const QString text = run(QStringLiteral("weston-debug"), {"scene-graph"}, env);
    Scene scene;
    static const QRegularExpression output(R"(Output 0 [^\n]*\n\s*position: \((\d+), (\d+)\) -> \((\d+), (\d+)\))");
    if (const auto m = output.match(text); m.hasMatch())
        scene.output = QSize(m.captured(3).toInt() - m.captured(1).toInt(), m.captured(4).toInt() - m.captured(2).toInt());
    static const QRegularExpression view(
        R"(View \d+ \(([^\n]*)\):\n\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))");
    for (auto it = view.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        scene.views.push_back({m.captured(1), QRect(QPoint(m.captured(2).toInt(), m.captured(3).toInt()),
                                                    QPoint(m.captured(4).toInt() - 1, m.captured(5).toInt() - 1))});
    }
    return scene;
}

// A view of the program other than its main window. The panel and the background belong to
// the shell; views of no client ("PID 0", the fade at start-up) to the compositor. A view
// without a size yet has nothing to show.
std::optional<View> otherWindow(const Scene& scene) {
    for (const View& v : scene.views) {
        if (!v.description.contains("panel for output") && !v.description.contains("background for output") &&
            !v.description.contains("PID 0,") && !v.description.contains("Quorvel 2014.1") && !v.place.isEmpty())
            return v;
    }
    return std::nullopt;
}

} // namespace

TEST(Wayland, ThroughXWaylandThePopupComesUpInTheScreensBottomRightCorner) {
    for (const char* tool : {"weston", "Xwayland", "weston-debug", "xwininfo"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/deps.sh installs it)";
    }
    testing_support::TempDir runtime; // private, mode 0700 as XDG_RUNTIME_DIR must be
    testing_support::TempDir appData;
    testing_support::TempDir watched;
    const QString socket = QStringLiteral("quorvel-test");
    const QString log = runtime.file("weston.log");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    OwnedProcess compositor(QStringLiteral("weston"),
                            {"--backend=headless-backend.so", "--xwayland", "--debug", "--no-config",
                             "--width=1280", "--height=800", "--socket=" + socket, "--log=" + log},
                            env);
    // XWayland's display is known once the compositor says where it listens.
    static const QRegularExpression listening(R"(xserver listening on display (:\d+))");
    QString display;
    for (int i = 0; i < 300 && display.isEmpty(); ++i) {
        if (compositor.process().state() == QProcess::NotRunning)
            break;
        display = listening.match(QString::fromUtf8(testing_support::readFile(log))).captured(1);
        if (display.isEmpty())
            QTest::qWait(100);
    }
    if (display.isEmpty())
        GTEST_SKIP() << "the compositor did not start with XWayland: "
                     << testing_support::readFile(log).right(2000).toStdString()
                     << compositor.process().readAll().toStdString();

    env.insert("WAYLAND_DISPLAY", socket);
    env.insert("DISPLAY", display);
    env.insert("APPDATA", appData.path());
    QDir().mkpath(appData.file("Qelvane"));
    testing_support::writeFile(appData.file("Qelvane/config.ini"), "[设置]\n弹窗提示=真\n进程创建=假\n");
    // Neither QT_QPA_PLATFORM nor anything else chooses the platform: the program does.
    OwnedProcess program(QStringLiteral(QUORVEL_EXECUTABLE), {"--watch", watched.path()}, env);
    ASSERT_TRUE(program.process().waitForStarted(10000));

    // Its main window on XWayland's display says it went through XWayland (and is up, with the
    // watch started).
    QString windows;
    for (int i = 0; i < 300 && !windows.contains("\"Quorvel 2014.1\""); ++i) {
        ASSERT_EQ(program.process().state(), QProcess::Running) << program.process().readAll().toStdString();
        QTest::qWait(100);
        windows = run(QStringLiteral("xwininfo"), {"-root", "-tree"}, env);
    }
    ASSERT_TRUE(windows.contains("\"Quorvel 2014.1\"")) << "the main window is not on XWayland's display:\n"
                                                        << windows.toStdString();

    // The popup shows for three seconds; the compositor is asked until it shows it. A new file
    // every twenty questions: the first may come before the watch is in place.
    Scene scene;
    std::optional<View> popup;
    for (int i = 0; i < 600 && !popup; ++i) {
        if (i % 20 == 0)
            testing_support::writeFile(watched.file(QStringLiteral("new%1.txt").arg(i)), "");
        scene = sceneGraph(env);
        popup = otherWindow(scene);
        if (!popup)
            QTest::qWait(50);
    }
    ASSERT_TRUE(popup.has_value()) << "the compositor never showed the popup";
    ASSERT_TRUE(scene.output.isValid());
    EXPECT_EQ(popup->place.bottomRight(), QPoint(scene.output.width() - 1, scene.output.height() - 1))
        << popup->description.toStdString() << " at " << popup->place.x() << "," << popup->place.y() << " "
        << popup->place.width() << "x" << popup->place.height() << " on a " << scene.output.width() << "x"
        << scene.output.height() << " output";
    EXPECT_LT(popup->place.width(), scene.output.width() / 2) << popup->description.toStdString();
}
