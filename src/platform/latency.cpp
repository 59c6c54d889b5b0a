// The latency test: how well this computer keeps the tick, and at what rate
// it keeps it well.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/tick.h"

namespace {

// Lateness histogram in steps of 0.1 us up to 100 ms; later ticks land in
// the last bin. Static, so that measuring allocates nothing.
constexpr double bin_width = 1e-7;  // s
constexpr int bins = 1000000;
struct lateness_state {
    std::uint32_t histogram[bins];  // ticks per bin
    std::uint64_t recorded;         // ticks in all bins
};
lateness_state lateness;

int bin_of(double seconds) {
    double b = seconds / bin_width;
    return b >= bins - 1 ? bins - 1 : (b < 0 ? 0 : static_cast<int>(b));
}

// The rates the test chooses from, highest first: each a fifth or so below the last.
constexpr double ladder[] = {100000, 80000, 64000, 50000, 40000, 32000, 25000, 20000, 16000, 12500, 10000,
                             8000,   6400,  5000,  4000,  3200,  2500,  2000,  1600,  1250,  1000};
constexpr int most_trials = sizeof ladder / sizeof ladder[0] + 1;

double us(double seconds) { return seconds * 1e6; }

// Prints the verdict on the run at the rate the test settled on; true when
// the computer keeps the tick there, if with rare delays.
bool print_verdict(const latency_figures& f, bool fifo) {
    double period = 1 / f.frequency;
    double lost = static_cast<double>(f.overruns) / static_cast<double>(f.ticks + f.overruns);
    const char* advice = fifo ? "Close other programs, or use a real-time kernel.\n"
                              : "Run as root or with an rtprio limit, close other programs, or use a real-time kernel.\n";
    if (f.worst < period && f.overruns == 0) {
        std::printf("At %.0f Hz this computer keeps the tick: no tick came later than one period.\n", f.frequency);
        return true;
    }
    if (lost < 1e-4 && f.p999 < period) {
        std::printf("At %.0f Hz this computer keeps the tick with rare delays (worst %.0f us): fine for most machines.\n%s",
                    f.frequency, us(f.worst), advice);
        return true;
    }
    std::printf("At %.0f Hz this computer does not keep the tick reliably: steps will stall now and then.\n%s",
                f.frequency, advice);
    return false;
}

void print_grant(const realtime_grant& grant, const RealtimeTick& source) {
    std::printf("  real-time scheduling (SCHED_FIFO): %s\n", grant.fifo_scheduled ? "granted" : "NOT granted");
    std::printf("  memory locking (mlockall):         %s\n", grant.memory_locked ? "granted" : "NOT granted");
    if (!grant.note.empty()) std::printf("  (%s)\n", grant.note.c_str());
    if (grant.rt_runtime_us < 0) return;
    std::printf("  real-time throttling: %ld of every %ld us\n", grant.rt_runtime_us, grant.rt_period_us);
    if (source.highest_rate() < latency_test_hz)
        std::printf("The throttling stops a tick that never sleeps for tens of milliseconds each second,\n"
                    "so the tick must leave the processor for part of every period, which it cannot do\n"
                    "above %.0f Hz. Writing -1 to /proc/sys/kernel/sched_rt_runtime_us lifts the limit.\n",
                    source.highest_rate());
}

void print_row(const latency_figures& f) {
    std::printf("  %9.0f %11.1f %9.1f %10.1f %10.1f %12llu\n", f.frequency, f.achieved, us(f.median), us(f.p999),
                us(f.worst), static_cast<unsigned long long>(f.overruns));
}

// How the tick waited in the run at the rate settled on: the sleep's
// margin before each deadline, and how late the sleeps woke.
void print_sleep(const latency_figures& f) {
    if (f.margin >= 1 / f.frequency) {
        std::printf("At %.0f Hz the period is too short to sleep in: the tick spins through it.\n", f.frequency);
        return;
    }
    std::printf("At %.0f Hz the tick sleeps until %.0f us before each deadline and spins the rest;\n", f.frequency,
                us(f.margin));
    std::printf("99.9 %% of the recent sleeps woke within %.0f us of their time, %s the margin.\n", us(f.wake_p999),
                f.wake_p999 <= f.margin ? "inside" : "beyond");
}

// The rates to try below `ceiling`, Hz, highest first: the ceiling itself
// when it is no rate of the ladder, then the ladder's.
int rates_to_try(double ceiling, double* rates) {
    int count = 0;
    if (ceiling < ladder[0] && std::find(std::begin(ladder), std::end(ladder), ceiling) == std::end(ladder))
        rates[count++] = ceiling;
    for (double rate : ladder)
        if (rate <= ceiling) rates[count++] = rate;
    return count;
}

// Trials a search of `count` rates takes: it halves the rates left each time.
int trials_for(int count) {
    int trials = 0;
    for (int left = count; left > 0; left /= 2) ++trials;
    return trials;
}

bool kept_well(const latency_figures& f) { return recommended_rate(&f, 1) > 0; }

}  // namespace

void reset_lateness() {
    std::fill(std::begin(lateness.histogram), std::end(lateness.histogram), 0u);
    lateness.recorded = 0;
}

void record_lateness(double seconds) {
    ++lateness.histogram[bin_of(seconds)];
    ++lateness.recorded;
}

double lateness_percentile(double fraction) {
    std::uint64_t wanted = static_cast<std::uint64_t>(fraction * static_cast<double>(lateness.recorded));
    std::uint64_t seen = 0;
    for (int b = 0; b < bins; ++b) {
        seen += lateness.histogram[b];
        if (seen > wanted) return (b + 1) * bin_width;
    }
    return bins * bin_width;
}

latency_figures measure_latency(RealtimeTick& source, double frequency, double seconds) {
    reset_lateness();
    latency_figures f{frequency, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint64_t overruns_before = source.overruns();
    source.start(frequency);
    double start = source.now();
    double end = start + seconds;
    double now = start;
    std::uint64_t lost = overruns_before;
    while (now < end) {
        source.wait();
        now = source.now();
        double late = source.last_lateness();
        record_lateness(late);
        // a lost tick came no earlier than the late one that replaced it
        for (std::uint64_t n = source.overruns(); lost < n; ++lost) record_lateness(late);
        if (late > f.worst) f.worst = late;
        ++f.ticks;
    }
    f.margin = source.margin();
    f.wake_p999 = source.wake_lateness(0.999);
    source.stop();
    f.seconds = now - start;
    f.achieved = static_cast<double>(f.ticks) / f.seconds;
    // a percentile is the top of its histogram bin, which may lie above the worst
    f.median = std::min(lateness_percentile(0.5), f.worst);
    f.p999 = std::min(lateness_percentile(0.999), f.worst);
    f.overruns = source.overruns() - overruns_before;
    return f;
}

double recommended_rate(const latency_figures* runs, int count) {
    double best = 0;
    for (int i = 0; i < count; ++i)
        if (runs[i].p999 < 0.25 / runs[i].frequency) best = std::max(best, runs[i].frequency);
    return best;
}

int run_latency_test(double seconds) {
    const realtime_grant& grant = request_realtime();
    RealtimeTick source;
    source.limit_cpu_share(grant.cpu_share);
    double rates[most_trials];
    int count = rates_to_try(std::floor(std::min(latency_test_hz, source.highest_rate())), rates);
    // A search by halves finds the highest rate kept well in a few runs
    // whatever the computer, so that the test takes the time asked for; a
    // rate kept well is taken to mean that every lower rate is kept too.
    const double each = std::max(0.25, seconds / trials_for(count));
    std::printf("Latency test: the real-time tick alone, %.2f s at each rate tried.\n", each);
    print_grant(grant, source);
    std::printf("\n  %9s %11s %9s %10s %10s %12s\n", "rate Hz", "achieved Hz", "median us", "99.9 % us",
                "worst us", "ticks lost");
    std::fflush(stdout);
    latency_figures runs[most_trials];
    int kept = count;  // index in `rates` of the highest rate kept well so far; count: none yet
    int failed = -1;   // index of the lowest rate that was not; -1: none yet
    while (failed + 1 < kept) {
        const int next = (failed + 1 + kept) / 2;
        runs[next] = measure_latency(source, rates[next], each);
        print_row(runs[next]);
        std::fflush(stdout);
        (kept_well(runs[next]) ? kept : failed) = next;
    }
    std::printf("\n");
    print_sleep(runs[kept == count ? count - 1 : kept]);
    if (kept == count) {
        std::printf("No rate down to %.0f Hz kept its lateness (99.9th percentile) under a quarter of its period.\n",
                    rates[count - 1]);
        return print_verdict(runs[count - 1], grant.fifo_scheduled) ? 0 : 1;
    }
    std::printf("This computer keeps the tick's lateness under a quarter of its period at %.0f Hz.\n",
                rates[kept]);
    std::printf("Recommended option: --tick-rate %.0f\n", rates[kept]);
    std::printf("There an axis makes up to %.0f steps per second, one per tick (%.2f in/s at 10,000 steps per inch),\n"
                "with step pulses of up to %.1f us.\n",
                rates[kept], rates[kept] / 10000, 0.5e6 / rates[kept]);
    return print_verdict(runs[kept], grant.fifo_scheduled) ? 0 : 1;
}
