/*
 * Runs the registered benchmarks through a console reporter that also keeps each iteration run's
 * real time in milliseconds, keyed by benchmark name. The figure function prints single results as
 * flushed lines, and percentile picks a value from a sorted copy of its input.
 */
#include "support/Figures.h"

#include <algorithm>
#include <cstdio>

namespace bench {
namespace {

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the reports are read as files, where colour codes would only get in the way.
    CollectingReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows such as mean or stddev are skipped, and so are failed runs, so only
            // plain iteration times reach the map.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime() * toMs(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;

private:
    // Factor from the run's time unit to milliseconds. For example, 250 µs × 1e-3 gives 0.25 ms,
    // and any unlisted unit is taken as milliseconds.
    static double toMs(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e-6;
        case benchmark::kMicrosecond:
            return 1e-3;
        case benchmark::kMillisecond:
            return 1.0;
        case benchmark::kSecond:
            return 1e3;
        }
        return 1.0;
    }
};

} // namespace

void figure(std::string_view name, double value, std::string_view unit) {
    std::printf("FIGURE %.*s %.4g %.*s\n", static_cast<int>(name.size()), name.data(), value,
                static_cast<int>(unit.size()), unit.data());
    std::fflush(stdout);
}

std::map<std::string, double> runAll(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.times;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The index is size × share, clamped to the last element. With 7 values and share 0.5 this is
    // index 3, the middle one, while share 1.0 gives 7, clamped to 6.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(values.size() * share))];
}

} // namespace bench
