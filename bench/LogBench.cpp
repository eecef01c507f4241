// The event log under load: appending, memory, GUI responsiveness, sorting and export, each
// against a plain baseline measured in the same run.
#include "app/Application.h"
#include "log/CsvExport.h"
#include "log/LogModel.h"
#include "log/OperationKind.h"
#include "log/TimeText.h"
#include "support/Figures.h"
#include "ui/LogPanel.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

using namespace eventlog;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 1'000'000;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double residentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// A realistic row: a 60-byte path, a time text, an MD5 column.
struct RowSource {
    std::mt19937 random{42};
    std::string path(int i) {
        std::string p = "/home/user/projects/quorvel-data/sub" + std::to_string(random() % 100) + "/file";
        p += std::to_string(i);
        p.resize(60, 'x');
        return p;
    }
    std::string time() {
        return formatTimeText({2026, 12, 1 + static_cast<int>(random() % 28), static_cast<int>(random() % 24),
                               static_cast<int>(random() % 60), static_cast<int>(random() % 60)});
    }
};

// Runs the GUI event loop until `done` holds.
void runUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct AppendTimes {
    double ours;
    double baseline;
};

AppendTimes appendBench(app::Application& app) {
    RowSource source;
    std::vector<std::string> paths, times;
    paths.reserve(kRows);
    times.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        paths.push_back(source.path(i));
        times.push_back(source.time());
    }
    const std::string md5 = "MD5: D41D8CD98F00B204E9800998ECF8427E";

    LogStore& log = app.log();
    auto& model = app.logPanel()->model();
    std::atomic<bool> finished{false};
    const auto start = Clock::now();
    std::thread worker([&] {
        for (int i = 0; i < kRows; ++i) {
            log.append(CellTexts{kindText(OperationKind::Created), times[i], paths[i], "-", md5},
                       StatusImage::Created);
        }
        finished = true;
    });
    runUntil([&] { return finished.load() && model.rowCount() == kRows; });
    const double ours = ms(Clock::now() - start);
    worker.join();

    std::mutex mutex;
    std::vector<std::array<std::string, 5>> plain;
    std::atomic<bool> plainFinished{false};
    const auto plainStart = Clock::now();
    std::thread plainWorker([&] {
        for (int i = 0; i < kRows; ++i) {
            std::lock_guard lock(mutex);
            plain.push_back({std::string(kindText(OperationKind::Created)), times[i], paths[i], "-", md5});
        }
        plainFinished = true;
    });
    runUntil([&] { return plainFinished.load(); });
    const double baseline = ms(Clock::now() - plainStart);
    plainWorker.join();
    return {ours, baseline};
}

double guiLatencyP99(app::Application& app) {
    LogStore& log = app.log();
    RowSource source;
    std::atomic<bool> stop{false};
    // 100,000 rows a second, in steps of 1,000 every 10 ms.
    std::thread worker([&] {
        auto next = Clock::now();
        int i = 0;
        while (!stop) {
            for (int k = 0; k < 1000; ++k, ++i)
                log.append(CellTexts{kindText(OperationKind::Modified), "2026年12月12日", source.path(i), "-",
                                     "MD5: 未计算"},
                           StatusImage::Modified);
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    });
    std::vector<double> lateness;
    QElapsedTimer clock;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    qint64 last = 0;
    clock.start();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last != 0)
            lateness.push_back(std::max(0.0, (now - last) / 1e6 - 10.0));
        last = now;
    });
    timer.start(10);
    runUntil([&] { return clock.elapsed() > 4000; });
    timer.stop();
    stop = true;
    worker.join();
    std::sort(lateness.begin(), lateness.end());
    return lateness.empty() ? 0 : lateness[static_cast<std::size_t>(lateness.size() * 0.99)];
}

// Milliseconds the log takes to sort all its rows by a column, until the view shows them.
double sortMs(app::Application& app, int column) {
    auto& model = app.logPanel()->model();
    const auto start = Clock::now();
    model.sortLog(column);
    QCoreApplication::processEvents();
    return ms(Clock::now() - start);
}

// GNU sort on the same column texts, one per line, in the locale the log collates in: the
// time of a stable sort of the file, process start included. 0 when sort could not run.
double gnuSortMs(app::Application& app, int column, const QString& folder) {
    const QString input = folder + "/column.txt";
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        for (const auto& r : app.log().snapshot()) {
            const std::string_view text = r->get(column);
            file.write(text.data(), static_cast<qint64>(text.size()));
            file.write("\n", 1);
        }
    }
    QProcess sort;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "zh_CN.UTF-8");
    sort.setProcessEnvironment(env);
    sort.setStandardOutputFile(QProcess::nullDevice());
    const auto start = Clock::now();
    sort.start("sort", {"-s", input});
    if (!sort.waitForFinished(600000) || sort.exitCode() != 0)
        return 0;
    return ms(Clock::now() - start);
}

// The export against one plain write of the same bytes, made durable the same way (the export
// syncs its file to disk before it replaces the old one). Both start after a sync, alternate,
// and the medians are compared.
double exportRatio(app::Application& app, const QString& folder) {
    const auto rows = app.log().snapshot();
    const QString path = folder + "/export.csv";
    std::vector<double> ours, plainTimes;
    QByteArray bytes;
    for (int run = 0; run < 3; ++run) {
        QFile::remove(path);
        sync();
        const auto start = Clock::now();
        if (!exportCsv(path, rows, {}).ok)
            return 0;
        ours.push_back(ms(Clock::now() - start));
        if (bytes.isEmpty()) {
            QFile exported(path);
            exported.open(QIODevice::ReadOnly);
            bytes = exported.readAll();
        }
        QFile::remove(folder + "/plain.csv");
        sync();
        const auto plainStart = Clock::now();
        QFile plain(folder + "/plain.csv");
        plain.open(QIODevice::WriteOnly);
        plain.write(bytes);
        // The export makes its file durable before it replaces the old one; so does this.
        plain.flush();
        fsync(plain.handle());
        plain.close();
        plainTimes.push_back(ms(Clock::now() - plainStart));
    }
    bench::figure("log_export.ms", bench::median(ours), "ms");
    bench::figure("log_export.plain_write_ms", bench::median(plainTimes), "ms");
    return bench::median(ours) / bench::median(plainTimes);
}

// Run in a process of its own, so that nothing but the log and the window is resident.
double memoryWithRows(const QString& folder) {
    app::Application app(folder + "/memory-settings");
    app.start();
    app.mainWindow()->showPage(ui::Page::Log);
    RowSource source;
    std::thread worker([&] {
        for (int i = 0; i < kRows; ++i) {
            const std::string path = source.path(i);
            const std::string time = source.time();
            app.log().append(CellTexts{kindText(OperationKind::Created), time, path, "-",
                                       "MD5: D41D8CD98F00B204E9800998ECF8427E"},
                             StatusImage::Created);
        }
    });
    worker.join();
    runUntil([&] { return app.logPanel()->model().rowCount() == kRows; });
    return residentMb();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir dir;
    if (argc > 1 && std::string_view(argv[1]) == "--memory") {
        std::printf("%f\n", memoryWithRows(dir.path()));
        return 0;
    }
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--memory"});
    child.waitForFinished(600000);
    bench::figure("log_memory.rss_mb", child.readAllStandardOutput().trimmed().toDouble(), "MB");
    {
        app::Application app(dir.path() + "/settings");
        app.start();
        app.mainWindow()->showPage(ui::Page::Log);

        const auto append = appendBench(app);
        bench::figure("log_append.ratio", append.ours / append.baseline, "x");
        bench::figure("log_append.ms", append.ours, "ms");
        bench::figure("log_export.ratio", exportRatio(app, dir.path()), "x");
        bench::figure("log_sort.time_ms", sortMs(app, CellTime), "ms");
        const double gnuPath = gnuSortMs(app, CellPath, dir.path());
        const double ourPath = sortMs(app, CellPath);
        bench::figure("log_sort.path_ms", ourPath, "ms");
        bench::figure("log_sort.gnu_sort_path_ms", gnuPath, "ms");
        bench::figure("log_sort.path_vs_sort", gnuPath > 0 ? ourPath / gnuPath : 0, "x");
        // After a sort by path the rows' memory is visited in random order.
        bench::figure("log_export.sorted_ratio", exportRatio(app, dir.path()), "x");
        app.logPanel()->model().clearLog();
        bench::figure("gui_latency.p99_ms", guiLatencyP99(app), "ms");
    }
    return 0;
}
