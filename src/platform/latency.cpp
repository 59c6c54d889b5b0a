// The latency test: how well this computer keeps the tick, and at what rate
// it keeps it well.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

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

template <class... Values>
std::string format(const char* pattern, Values... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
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

namespace {

// Whether run `a` found a better rate than run `b`: a rate kept well beats
// one that was not, and the higher of two kept well wins; of two that were
// not, the one whose lateness came nearer to a quarter of its period.
bool better(const latency_figures& a, const latency_figures& b) {
    if (kept_well(a) != kept_well(b)) return kept_well(a);
    if (kept_well(a)) return a.frequency > b.frequency;
    return a.p999 * a.frequency < b.p999 * b.frequency;
}

// "1000 Hz: 99.9 % of the ticks came within ..." of the run `f`.
std::string lateness_of(const latency_figures& f) {
    return format("%.0f Hz: 99.9 %% of the ticks came within %.1f us of their time\n"
                  "(a quarter of the period is %.1f us), the latest %.1f us late; %llu ticks lost.\n",
                  f.frequency, us(f.p999), us(0.25 / f.frequency), us(f.worst),
                  static_cast<unsigned long long>(f.overruns));
}

}  // namespace

latency_verdict judge_latency(const latency_figures* runs, int count, bool fifo) {
    latency_verdict v{nullptr, false, {}};
    const latency_figures* lowest = nullptr;
    for (int i = 0; i < count; ++i) {
        if (!v.best || better(runs[i], *v.best)) v.best = &runs[i];
        if (!lowest || runs[i].frequency < lowest->frequency) lowest = &runs[i];
    }
    if (!v.best) return v;
    const latency_figures& f = *v.best;
    v.kept = kept_well(f);
    if (v.kept) {
        v.text = "Best rate " + lateness_of(f) +
                 format("At %.0f Hz this computer keeps the tick.\nRecommended option: --tick-rate %.0f\n"
                        "There an axis makes up to %.0f steps per second, one per tick (%.2f in/s at 10,000 steps "
                        "per inch),\nwith step pulses of up to %.1f us.\n",
                        f.frequency, f.frequency, f.frequency, f.frequency / 10000, 0.5e6 / f.frequency);
        return v;
    }
    const char* advice = fifo ? "Close other programs, or use a real-time kernel.\n"
                              : "Run as root or with an rtprio limit, close other programs, or use a real-time kernel.\n";
    v.text = format("No rate down to %.0f Hz kept its lateness (99.9th percentile) under a quarter of its period.\n",
                    lowest->frequency) +
             "Best rate tried " + lateness_of(f) +
             format("At %.0f Hz this computer does not keep the tick reliably: steps will stall now and then.\n",
                    f.frequency) +
             advice;
    return v;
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
    latency_figures runs[most_trials];  // in the order they were made
    int made = 0;
    int kept = count;  // index in `rates` of the highest rate kept well so far; count: none yet
    int failed = -1;   // index of the lowest rate that was not; -1: none yet
    while (failed + 1 < kept) {
        const int next = (failed + 1 + kept) / 2;
        const latency_figures& run = runs[made++] = measure_latency(source, rates[next], each);
        print_row(run);
        std::fflush(stdout);
        (kept_well(run) ? kept : failed) = next;
    }
    std::printf("\n");
    const latency_verdict verdict = judge_latency(runs, made, grant.fifo_scheduled);
    print_sleep(*verdict.best);
    std::printf("%s", verdict.text.c_str());
    return verdict.kept ? 0 : 1;
}
