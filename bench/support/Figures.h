#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>

namespace bench {

// Prints one figure as "FIGURE name value unit"; bench/run.sh keeps these lines.
void figure(std::string_view name, double value, std::string_view unit);

// Runs the registered benchmarks and returns the mean real time of one iteration of each,
// in milliseconds, by benchmark name.
std::map<std::string, double> runAll(int argc, char** argv);

} // namespace bench
