#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

// Prints one figure as "FIGURE name value unit"; bench/run.sh keeps these lines.
void figure(std::string_view name, double value, std::string_view unit);

// The value below which `share` (0 to 1) of the values lie; 0 for none.
double percentile(std::vector<double> values, double share);
inline double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

// Runs the registered benchmarks and returns the mean real time of one iteration of each,
// in milliseconds, by benchmark name.
std::map<std::string, double> runAll(int argc, char** argv);

} // namespace bench
