// Start-up costs: reading the settings file, and building and showing every window.
#include "app/Application.h"
#include "settings/SettingsStore.h"
#include "support/Figures.h"

#include <QApplication>
#include <QTemporaryDir>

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

void BM_StartAndShutDown(benchmark::State& state) {
    QTemporaryDir dir;
    writeRealisticSettings(dir.path());
    for (auto _ : state) {
        app::Application application(dir.path());
        application.start();
        QCoreApplication::processEvents();
        application.requestExit();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_StartAndShutDown)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const auto times = bench::runAll(argc, argv);
    bench::figure("settings_load.ms", times.at("BM_SettingsLoad"), "ms");
    bench::figure("startup.ms", times.at("BM_StartAndShutDown"), "ms");
    return 0;
}
