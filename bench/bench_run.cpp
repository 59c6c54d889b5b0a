// `quillon run` on a program as CAM surfacing output looks: 100,000 short
// segments, feed lines and small arcs, with a rapid back at the end of every
// pass. Measured three ways: the runner alone reading the file and handing
// its words to an interpreter that does nothing (program lines per second),
// the whole dry run through the interpreter and the step generator on the
// simulated machine in virtual time (lines per second, and machine seconds
// simulated per wall-clock second), and the console's check of it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "control/control.h"
#include "quiet_run.h"
#include "gcode/runner.h"
#include "setup/setup.h"

namespace {

constexpr int segments = 100000;
constexpr int segments_per_pass = 400;

// Writes the program into a fresh folder with an empty machine folder
// beside it; returns the program's path.
std::string surfacing_program() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("quillon-bench-" + std::to_string(getpid()));
    fs::create_directories(folder / "home");
    std::ofstream out(folder / "SURFACE.TXT");
    out << "G21 G91 G64 F20\nG0 Z1\nG1 Z-1\n";
    for (int n = 0; n < segments;) {
        for (int i = 0; i < segments_per_pass && n < segments; ++i, ++n)
            out << (i % 5 == 4 ? "G2 X0.5 Y0 I0.25 J0\n" : i % 2 ? "G1 X0.5 Y0.02\n" : "G1 X0.5 Y-0.02\n");
        out << "G0 X-" << 0.5 * segments_per_pass << " Y1\n";
    }
    out << "M30\n";
    return (folder / "SURFACE.TXT").string();
}

int do_nothing(hard_setup*, soft_setup*, gcode_setup*, control*, pos*, int ch, double num) {
    return ch == 'M' && num == 30 ? 23 : 1;
}

void BM_RunnerReading(benchmark::State& state) {
    const std::string program = surfacing_program();
    hard_setup hardware{};
    soft_setup software{};
    gcode_setup gcode{};
    control ctrl{};
    pos world{};
    software.a_label = 'W';
    headless_console console;
    const run_records records{&hardware, &software, &gcode, &ctrl, &world, do_nothing};
    long lines = 0;
    for (auto _ : state) {
        open_program(program);
        benchmark::DoNotOptimize(run_program(records, console, false));
        lines += segments;
    }
    close_program();
    state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunnerReading)->Unit(benchmark::kMillisecond);

// The number under `key` of a JSON object; 0 when there is none.
double json_number(const std::string& json, const std::string& key) {
    const auto object = nlohmann::json::parse(json, nullptr, false);
    return object.is_object() && object[key].is_number() ? object[key].get<double>() : 0;
}

// Argument 1: with the moves log and the toolpath picture (--moves, --svg).
void BM_DryRun(benchmark::State& state) {
    const std::string program = surfacing_program();
    run_options options;
    options.dry_run = options.json = true;
    options.program = options.program_path = program;
    options.home = std::filesystem::path(program).parent_path() / "home";
    if (state.range(0) == 1) {
        options.svg = std::filesystem::path(program).parent_path() / "path.svg";
        options.moves = std::filesystem::path(program).parent_path() / "moves.jsonl";
    }
    const std::string summary = std::filesystem::path(program).parent_path() / "summary.json";
    double machine_seconds = 0, lines = 0;
    for (auto _ : state) {
        if (run_with_summary_in(options, summary) != 0) state.SkipWithError("the dry run did not end");
        std::stringstream json;
        json << std::ifstream(summary).rdbuf();
        machine_seconds += json_number(json.str(), "machine_time_s");
        lines += json_number(json.str(), "lines");
    }
    state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    state.counters["machine_s_per_s"] = benchmark::Counter(machine_seconds, benchmark::Counter::kIsRate);
    state.counters["machine_s"] = benchmark::Counter(machine_seconds, benchmark::Counter::kAvgIterations);
    if (!options.svg.empty()) state.counters["svg_bytes"] = double(std::filesystem::file_size(options.svg));
}
BENCHMARK(BM_DryRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// Processor time of the children that have ended and been collected, s.
double children_cpu_s() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

double thread_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The check of a loaded program as the console makes it: `quillon run` (the
// program beside these benchmarks) in a child process in the idle class on
// the surfacing program, from a console's machine state, and the console
// reading its summary and moves log a slice at a time. Counters: the
// processor time of the child and of the console's reading, s, and the
// segments of the toolpath read.
void BM_Check(benchmark::State& state) {
    namespace fs = std::filesystem;
    const std::string program = surfacing_program();
    const fs::path quillon = fs::read_symlink("/proc/self/exe").parent_path() / "quillon";
    const auto here = fs::current_path();
    fs::current_path(fs::path(program).parent_path() / "home");  // the machine folder is the current one
    static console_state c;
    define_data(&c.hardware, &c.software);
    c.ctrl.pty = 1;
    c.program = program;
    std::snprintf(c.ctrl.file, sizeof c.ctrl.file, "SURFACE.TXT");
    enable_job_checks(quillon.string());
    double child_cpu = 0, console_cpu = 0;
    for (auto _ : state) {
        const double children_before = children_cpu_s();
        start_job_check(&c);
        while (job_check_busy()) {
            const double before = thread_cpu_s();
            tend_job_check();
            console_cpu += thread_cpu_s() - before;
            if (current_job_check().state == job_check::running)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        child_cpu += children_cpu_s() - children_before;
        if (current_job_check().state != job_check::done) state.SkipWithError(current_job_check().failure.c_str());
    }
    state.counters["child_cpu_s"] = benchmark::Counter(child_cpu, benchmark::Counter::kAvgIterations);
    state.counters["console_cpu_s"] = benchmark::Counter(console_cpu, benchmark::Counter::kAvgIterations);
    state.counters["segments"] = double(current_job_check().path.size());
    cancel_job_check();
    enable_job_checks("");
    fs::current_path(here);
}
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
