// Start-up costs: reading the settings file, and the time from starting the program to its
// first shown window.
#include "settings/SettingsStore.h"
#include "support/Figures.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// A settings file as a long-time user has it: the eleven switches, a last path and an
// intercept list of 1,000 entries.
void writeRealisticSettings(const QString& folder) {
    const settings::SettingsStore store(folder);
    store.saveSwitches({true, true, true, true, true, true, true, true, false, false, true});
    store.writeLastPath("/home/user/下载/监控目录");
    std::string list;
    for (int i = 0; i < 1000; ++i)
        list +=
            std::string(32, "0123456789ABCDEF"[i % 16]) + "|分||隔|样本 " + std::to_string(i) + "|结||束|";
    store.writeInterceptListText(list);
}

void BM_SettingsLoad(benchmark::State& state) {
    QTemporaryDir dir;
    writeRealisticSettings(dir.path());
    const settings::SettingsStore store(dir.path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.loadSwitches());
        benchmark::DoNotOptimize(store.lastPath());
        benchmark::DoNotOptimize(store.interceptListText());
    }
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMicrosecond);

using Clock = std::chrono::steady_clock;

// An X server of the benchmark's own, and xev reporting every window mapped on it: the first
// map after a program starts is its first shown window.
class WindowWatch {
public:
    bool start() {
        m_server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!m_server.waitForStarted(10000))
            return false;
        while (!m_server.canReadLine() && m_server.waitForReadyRead(10000)) {
        }
        m_display = ":" + QString::fromLatin1(m_server.readLine().trimmed());
        m_events.start("stdbuf", {"-oL", "xev", "-display", m_display, "-root", "-event", "substructure"});
        if (!m_events.waitForStarted(10000))
            return false;
        QThread::msleep(300); // xev selects its events before the first program starts
        m_events.readAll();
        return m_display.size() > 1;
    }
    ~WindowWatch() {
        for (QProcess* p : {&m_events, &m_server}) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }

    // Milliseconds from starting `program` to its first mapped window; -1 when none came.
    double timeToFirstWindow(const QString& program, const QString& appData) {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("APPDATA", appData);
        run.setProcessEnvironment(env);
        m_events.readAll();
        const auto start = Clock::now();
        run.start(program, {});
        double elapsed = -1;
        QByteArray seen;
        while (elapsed < 0 && m_events.waitForReadyRead(30000)) {
            seen += m_events.readAll();
            if (seen.contains("MapNotify"))
                elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        run.terminate();
        if (!run.waitForFinished(10000)) {
            run.kill();
            run.waitForFinished(5000);
        }
        QThread::msleep(200);
        m_events.readAll();
        return elapsed;
    }

private:
    QProcess m_server;
    QProcess m_events;
    QString m_display;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const auto times = bench::runAll(argc, argv);
    bench::figure("settings_load.ms", times.at("BM_SettingsLoad"), "ms");

    // The release program from its start to its first shown window, against a minimal Qt
    // window program measured the same way; the median of several cold-ish starts each.
    WindowWatch watch;
    if (!watch.start()) {
        std::fprintf(stderr, "no X server for the start-up figures\n");
        return 0;
    }
    QTemporaryDir appData;
    writeRealisticSettings(appData.path() + "/Qelvane");
    std::vector<double> ours, minimal;
    for (int run = 0; run < 7; ++run) {
        ours.push_back(watch.timeToFirstWindow(QUORVEL_EXECUTABLE, appData.path()));
        minimal.push_back(watch.timeToFirstWindow(QUORVEL_MINIMAL_WINDOW, appData.path()));
    }
    bench::figure("startup.ms", median(ours), "ms");
    bench::figure("startup.minimal_qt_ms", median(minimal), "ms");
    bench::figure("startup.vs_minimal_qt", median(ours) / median(minimal), "x");
    return 0;
}
