// What a dry run costs: per motor step on long moves (lines of 5 inch and
// half circles, the steps dominate) and per program line on short segments
// (0.002 inch, a fifth of a step each, the lines dominate). Both on the
// factory machine (100 steps per inch) at the tick rate of a throttled
// real-time tick, 13,333 Hz, so the figures do not depend on this
// computer's own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "control/control.h"
#include "quiet_run.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t tick_rate = 13333;

// A loop of a 5 inch line, a half circle of 1 inch across up, the line
// back and a half circle down: 1200 X steps and 200 Y steps at 100 steps
// per inch.
constexpr int loops = 500;
constexpr double steps_per_loop = 1400;

void long_moves(std::ofstream& out) {
    out << "G20 G91 F3\n";
    for (int k = 0; k < loops; ++k) out << "G1 X5\nG3 X0 Y1 I0 J0.5\nG1 X-5\nG3 X0 Y-1 I0 J-0.5\n";
    out << "M30\n";
}

constexpr int short_lines = 100000;

void short_segments(std::ofstream& out) {
    out << "G20 G91 F1\n";
    for (int k = 0; k < short_lines; ++k) out << "G1 X0.002 Y" << (k % 2 ? "0.001" : "-0.001") << "\n";
    out << "M30\n";
}

// Writes the program into a fresh folder with an empty machine folder
// beside it and returns the options of its dry run.
run_options dry_run_of(const char* name, const std::function<void(std::ofstream&)>& write) {
    const fs::path folder = fs::temp_directory_path() / ("quillon-bench-cost-" + std::to_string(getpid()));
    fs::create_directories(folder / "home");
    std::ofstream out(folder / name);
    write(out);
    run_options options;
    options.dry_run = options.json = true;
    options.program = options.program_path = (folder / name).string();
    options.home = (folder / "home").string();
    options.tick_rate = tick_rate;
    return options;
}

// Runs the dry run with its summary sent to a file; false when it did not end.
bool run_quietly(const run_options& options) {
    return run_with_summary_in(options, (fs::path(options.program).parent_path() / "summary.json").string()) == 0;
}

void BM_DryRunPerMotorStep(benchmark::State& state) {
    const run_options options = dry_run_of("LONG.TXT", long_moves);
    for (auto _ : state)
        if (!run_quietly(options)) state.SkipWithError("the dry run did not end");
    state.counters["per_motor_step"] = benchmark::Counter(
        loops * steps_per_loop, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DryRunPerMotorStep)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DryRunPerLine(benchmark::State& state) {
    const run_options options = dry_run_of("SHORT.TXT", short_segments);
    for (auto _ : state)
        if (!run_quietly(options)) state.SkipWithError("the dry run did not end");
    state.counters["per_line"] =
        benchmark::Counter(short_lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DryRunPerLine)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
