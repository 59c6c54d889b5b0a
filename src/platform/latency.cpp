// The latency test: how well this computer keeps the tick.

#include <cstdio>
#include <fstream>

#include "platform/tick.h"

namespace {

// Lateness histogram in steps of 0.1 us up to 100 ms; later ticks land in
// the last bin. Static, so that measuring allocates nothing.
constexpr double bin_width = 1e-7;  // s
constexpr int bins = 1000000;
std::uint32_t histogram[bins];

int bin_of(double lateness) {
    double b = lateness / bin_width;
    return b >= bins - 1 ? bins - 1 : (b < 0 ? 0 : static_cast<int>(b));
}

// The lateness below which `fraction` of the ticks came.
double percentile(std::uint64_t ticks, double fraction) {
    std::uint64_t wanted = static_cast<std::uint64_t>(fraction * static_cast<double>(ticks));
    std::uint64_t seen = 0;
    for (int b = 0; b < bins; ++b) {
        seen += histogram[b];
        if (seen > wanted) return (b + 1) * bin_width;
    }
    return bins * bin_width;
}

std::string read_line(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

double us(double seconds) { return seconds * 1e6; }

void print_verdict(const latency_figures& f, bool fifo, bool throttled) {
    double period = 1 / f.frequency;
    double lost = static_cast<double>(f.overruns) / static_cast<double>(f.ticks + f.overruns);
    const char* advice = fifo ? "Close other programs, or use a real-time kernel.\n"
                              : "Run as root or with an rtprio limit, close other programs, or use a real-time kernel.\n";
    if (f.worst < period && f.overruns == 0)
        std::printf("This computer keeps the tick: no tick came later than one period.\n");
    else if (lost < 1e-4 && f.p999 < period)
        std::printf("This computer keeps the tick with rare delays (worst %.0f us): fine for most machines.\n%s",
                    us(f.worst), advice);
    else
        std::printf("This computer does not keep the tick reliably: steps will stall now and then.\n%s", advice);
    // a tick that spins all the time uses up the real-time budget
    if (throttled && f.worst > 0.01)
        std::printf("Real-time throttling pauses a busy tick for tens of milliseconds each second;\n"
                    "writing -1 to /proc/sys/kernel/sched_rt_runtime_us lifts it.\n");
}

}  // namespace

latency_figures measure_latency(RealtimeTick& source, double frequency, double seconds) {
    for (std::uint32_t& b : histogram) b = 0;
    latency_figures f{frequency, 0, 0, 0, 0, 0, 0, 0};
    std::uint64_t overruns_before = source.overruns();
    source.start(frequency);
    double start = source.now();
    double end = start + seconds;
    double now = start;
    while (now < end) {
        source.wait();
        now = source.now();
        double lateness = source.last_lateness();
        ++histogram[bin_of(lateness)];
        if (lateness > f.worst) f.worst = lateness;
        ++f.ticks;
    }
    source.stop();
    f.seconds = now - start;
    f.achieved = static_cast<double>(f.ticks) / f.seconds;
    f.median = percentile(f.ticks, 0.5);
    f.p999 = percentile(f.ticks, 0.999);
    f.overruns = source.overruns() - overruns_before;
    return f;
}

int run_latency_test(double seconds) {
    const realtime_grant& grant = request_realtime();
    RealtimeTick source;
    std::printf("Latency test: the real-time tick at %.0f Hz for %.1f s.\n", latency_test_hz, seconds);
    std::printf("  real-time scheduling (SCHED_FIFO): %s\n", grant.fifo_scheduled ? "granted" : "NOT granted");
    std::printf("  memory locking (mlockall):         %s\n", grant.memory_locked ? "granted" : "NOT granted");
    if (!grant.note.empty()) std::printf("  (%s)\n", grant.note.c_str());
    bool throttled = false;
    if (grant.fifo_scheduled) {
        std::string runtime = read_line("/proc/sys/kernel/sched_rt_runtime_us");
        std::string period = read_line("/proc/sys/kernel/sched_rt_period_us");
        throttled = !runtime.empty() && runtime != "-1";
        if (throttled) std::printf("  real-time throttling: %s of every %s us\n", runtime.c_str(), period.c_str());
    }
    std::fflush(stdout);
    latency_figures f = measure_latency(source, latency_test_hz, seconds);
    std::printf("  ticks:              %llu in %.3f s\n", static_cast<unsigned long long>(f.ticks), f.seconds);
    std::printf("  achieved frequency: %.1f Hz\n", f.achieved);
    std::printf("  lateness median:    %.1f us\n", us(f.median));
    std::printf("  lateness 99.9th %%:  %.1f us\n", us(f.p999));
    std::printf("  lateness worst:     %.1f us\n", us(f.worst));
    std::printf("  overruns:           %llu ticks lost\n", static_cast<unsigned long long>(f.overruns));
    print_verdict(f, grant.fifo_scheduled, throttled);
    return 0;
}
