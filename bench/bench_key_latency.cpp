// How late a key reaches the kernel's hook while the step loop runs and
// another process keeps the processor busy: the time from writing a key
// event into the terminal until the hook sees it.
//
// The console runs in a child process on a pseudo-terminal, as it would in
// a terminal emulator: real-time scheduling asked for, the terminal thread
// reading the keys, the foreground spinning on the real-time tick as during
// a held jog. The parent is the terminal: it writes kitty keyboard protocol
// presses and releases of Right and times each one until the child's hook
// has it. The argument is the number of busy processes started beside it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/keys.h"
#include "platform/terminal.h"
#include "platform/tick.h"

namespace {

double monotonic_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sleep_seconds(double s) {
    timespec ts{static_cast<time_t>(s), static_cast<long>((s - static_cast<double>(static_cast<time_t>(s))) * 1e9)};
    nanosleep(&ts, nullptr);
}

// Shared between the terminal (parent) and the console (child).
struct shared_cells {
    std::atomic<int> ready;       // the child's hook is installed
    std::atomic<int> stop;        // the parent is done
    std::atomic<int> seen;        // codes the hook has received
    std::atomic<double> seen_at;  // CLOCK_MONOTONIC of the latest, s
};
shared_cells* shared = nullptr;

void record(int) {
    shared->seen_at.store(monotonic_now());
    shared->seen.fetch_add(1);
}

// The console's side: never returns.
[[noreturn]] void run_console(const char* slave_name) {
    setsid();
    int slave = open(slave_name, O_RDWR);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    setenv("TERM", "xterm-256color", 1);
    terminal::hold_signals();
    // before the terminal thread starts, so that it inherits the grant
    const realtime_grant& grant = request_realtime();
    std::string error;
    if (!keys::start_source("terminal", &error) || !terminal::start(&error)) _exit(1);
    keys::install_raw_sink(record);
    RealtimeTick tick;
    tick.limit_cpu_share(grant.cpu_share);
    tick.start(std::min(latency_test_hz, tick.highest_rate()));
    shared->ready.store(1);
    while (!shared->stop.load()) tick.wait();
    keys::remove_raw_sink();
    terminal::stop();
    _exit(0);
}

[[noreturn]] void run_busy() {
    for (;;) benchmark::ClobberMemory();
}

// Reads (and forgets) what the console draws, so that it never blocks.
void drain_terminal(int master, const std::atomic<bool>* running) {
    char buf[4096];
    while (running->load())
        if (read(master, buf, sizeof buf) <= 0) sleep_seconds(0.001);
}

double percentile(std::vector<double> v, double fraction) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(fraction * static_cast<double>(v.size() - 1))];
}

void BM_KeyToHookUnderLoad(benchmark::State& state) {
    void* cells = mmap(nullptr, sizeof(shared_cells), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    shared = new (cells) shared_cells{};
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    std::string slave_name = ptsname(master);
    std::vector<pid_t> busy;
    for (int i = 0; i < state.range(0); ++i)
        if (pid_t pid = fork(); pid == 0) run_busy(); else busy.push_back(pid);
    pid_t console = fork();
    if (console == 0) run_console(slave_name.c_str());
    std::atomic<bool> draining{true};
    std::thread drain(drain_terminal, master, &draining);
    // the answer to the protocol query: the console believes our releases
    const std::string answer = "\x1b[?15u";
    (void)!write(master, answer.data(), answer.size());
    bool console_up = true;
    while (console_up && !shared->ready.load()) {
        sleep_seconds(0.01);
        console_up = waitpid(console, nullptr, WNOHANG) == 0;
    }
    if (!console_up) state.SkipWithError("the console could not take over the pseudo-terminal");
    sleep_seconds(0.3);

    const std::string events[] = {"\x1b[1;1:1C", "\x1b[1;1:3C"};  // Right pressed, released
    std::vector<double> late;
    int next = 0;
    for (auto _ : state) {
        int before = shared->seen.load();
        double sent = monotonic_now();
        (void)!write(master, events[next].data(), events[next].size());
        next ^= 1;
        double deadline = sent + 2.0;
        while (shared->seen.load() == before && monotonic_now() < deadline) std::this_thread::yield();
        double latency = shared->seen.load() == before ? 2.0 : shared->seen_at.load() - sent;
        late.push_back(latency);
        state.SetIterationTime(latency);
        sleep_seconds(0.005 + 0.001 * (next + late.size() % 7));
    }
    shared->stop.store(1);
    if (console_up) waitpid(console, nullptr, 0);
    for (pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    draining.store(false);
    drain.join();
    close(master);
    munmap(cells, sizeof(shared_cells));
    if (late.empty()) return;
    state.counters["median_us"] = percentile(late, 0.5) * 1e6;
    state.counters["p99_us"] = percentile(late, 0.99) * 1e6;
    state.counters["worst_us"] = percentile(late, 1.0) * 1e6;
}
BENCHMARK(BM_KeyToHookUnderLoad)->Arg(0)->Arg(1)->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
