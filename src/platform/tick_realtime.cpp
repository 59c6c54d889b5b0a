#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/tick.h"

namespace {

// The sleep ends this long before the deadline and the rest is spun, so the
// wake-up latency of the scheduler is hidden behind the spin: the margin the
// highest rate under throttling is reckoned with, and the first one used.
constexpr double spin_margin = 50e-6;  // s
// The margin covers this fraction of the recent wake-ups, and a little more.
constexpr double covered_wakes = 0.999;
constexpr double margin_headroom = 5e-6;  // s
constexpr double shortest_margin = 10e-6;  // s
// Every period asks for a sleep at least this long, so that the thread
// really leaves the processor.
constexpr double shortest_sleep = 5e-6;  // s
constexpr double wake_bin_width = 2e-6;  // s
// The wake-ups are halved once this many have been counted: about a second
// of ticks at the rate the throttling allows.
constexpr std::uint32_t wakes_remembered = 16384;
// How often the margin follows what was measured.
constexpr double adapt_interval = 0.05;  // s
// At the first start, this many sleeps of this length show how late this
// computer wakes a sleeping thread.
constexpr int calibration_sleeps = 200;
constexpr double calibration_sleep = 100e-6;  // s
// What one step-loop iteration and the sleep's system calls take at most on
// a current computer (the iteration itself is well under a microsecond on
// the simulator; a ppdev port write is a system call), until the caller's
// own have been measured.
constexpr double iteration_allowance = 10e-6;  // s
// Of the real-time share the kernel grants each processor, this much is
// left to the key readers, which run real-time too.
constexpr double key_reader_headroom = 0.15;

double monotonic_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// What the real-time throttling counts: the processor time of this thread,
// system calls and the wake-up path included, which a sleep measured by the
// wall clock leaves out.
double thread_cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

timespec to_timespec(double seconds) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

long read_number(const char* path, long otherwise) {
    std::ifstream in(path);
    long value = otherwise;
    in >> value;
    return in ? value : otherwise;
}

realtime_grant ask_for_realtime() {
    realtime_grant grant{false, false, -1, 0, 1, {}};
    grant.memory_locked = mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
    if (!grant.memory_locked) grant.note = std::string("memory not locked (") + std::strerror(errno) + ")";
    // A spinning real-time thread would leave a single processor to nobody
    // else, not even to the thread that reports key releases.
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) {
        if (!grant.note.empty()) grant.note += ", ";
        grant.note += "no real-time scheduling on a single processor";
        return grant;
    }
    sched_param param{};
    param.sched_priority = tick_priority;
    grant.fifo_scheduled = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
    if (!grant.fifo_scheduled) {
        if (!grant.note.empty()) grant.note += ", ";
        grant.note += std::string("no real-time scheduling (") + std::strerror(errno) + ")";
        return grant;
    }
    // only real-time threads are throttled
    grant.rt_runtime_us = read_number("/proc/sys/kernel/sched_rt_runtime_us", -1);
    grant.rt_period_us = read_number("/proc/sys/kernel/sched_rt_period_us", 0);
    grant.cpu_share = tick_cpu_share(grant.rt_runtime_us, grant.rt_period_us);
    return grant;
}

}  // namespace

RealtimeTick::RealtimeTick() : origin_(monotonic_seconds()), margin_(spin_margin), iteration_(iteration_allowance) {
    // a sleeping thread is woken at its deadline, not up to 50 us after it
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void RealtimeTick::start(double frequency_hz) {
    period_ = 1.0 / frequency_hz;
    if (!calibrated_) calibrate();
    // until the share kept has been measured, no more than the share allows
    // when the sleep wakes on time
    margin_ = std::max(shortest_margin, std::min(covering_margin(), share_ * period_ - iteration_allowance));
    deadline_ = now() + period_;
    new_window(now());
}

void RealtimeTick::stop() { start(normal_timer_hz); }

void RealtimeTick::resume() {
    deadline_ = now() + period_;
    new_window(now());
}

void RealtimeTick::limit_cpu_share(double share) {
    share_ = share;
    highest_rate_ = highest_rate_within(share);
}

double RealtimeTick::now() const { return monotonic_seconds() - origin_; }

void RealtimeTick::hold(double seconds) {
    const double until = monotonic_seconds() + seconds;
    while (monotonic_seconds() < until) {
    }
    rested_ = until - origin_ + seconds;
}

bool RealtimeTick::due() const { return now() >= deadline_; }

void RealtimeTick::sleep_until(double t) {
    timespec until = to_timespec(origin_ + t);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void RealtimeTick::learn_wake(double lateness) {
    const double bin = lateness / wake_bin_width;
    ++wakes_[bin >= wake_bins - 1 ? wake_bins - 1 : (bin < 0 ? 0 : static_cast<int>(bin))];
    if (++wakes_counted_ < wakes_remembered) return;
    wakes_counted_ = 0;
    for (std::uint32_t& count : wakes_) {
        count /= 2;
        wakes_counted_ += count;
    }
}

double RealtimeTick::wake_lateness(double fraction) const {
    const auto wanted = static_cast<std::uint32_t>(fraction * wakes_counted_);
    std::uint32_t seen = 0;
    for (int bin = 0; bin < wake_bins; ++bin) {
        seen += wakes_[bin];
        if (seen > wanted) return (bin + 1) * wake_bin_width;
    }
    return wake_bins * wake_bin_width;
}

void RealtimeTick::calibrate() {
    calibrated_ = true;
    for (int i = 0; i < calibration_sleeps; ++i) {
        const double wake_at = now() + calibration_sleep;
        sleep_until(wake_at);
        learn_wake(now() - wake_at);
    }
}

// The margin that covers the recent wake-ups, as far as the period leaves
// room for a sleep after the caller's longest iteration.
double RealtimeTick::covering_margin() const {
    return std::min(wake_lateness(covered_wakes) + margin_headroom, period_ - iteration_ - shortest_sleep);
}

void RealtimeTick::new_window(double t) {
    window_start_ = t;
    window_cpu_ = thread_cpu_seconds();
    window_iteration_ = 0;
    returned_ = -1;
}

// Every margin more keeps the processor that much longer each period (a
// late wake-up gives the time back): under throttling the margin grows only
// while the share kept stays below the share allowed, and shrinks when it
// went above.
void RealtimeTick::adapt_margin(double t) {
    const double elapsed = t - window_start_;
    if (window_iteration_ > 0) iteration_ = window_iteration_;
    double margin = covering_margin();
    if (share_ < 1) {
        const double kept = (thread_cpu_seconds() - window_cpu_) / elapsed;
        margin = std::min(margin, margin_ + (share_ - kept) * period_);
    }
    margin_ = std::max(margin, shortest_margin);
    new_window(t);
}

void RealtimeTick::wait() {
    double t = now();
    if (returned_ >= 0) window_iteration_ = std::max(window_iteration_, t - returned_);
    const double wake_at = deadline_ - margin_;
    if (wake_at > t) {
        sleep_until(wake_at);
        learn_wake(now() - wake_at);
    }
    while ((t = now()) < deadline_) {
    }
    // A tick that comes late comes at once: the step lines still rest as
    // long as the last pulse lasted before the next pulse can begin.
    while ((t = now()) < rested_) {
    }
    last_lateness_ = t - deadline_;
    double missed = std::floor(last_lateness_ / period_);
    if (missed >= 1) overruns_ += static_cast<std::uint64_t>(missed);
    deadline_ += (missed + 1) * period_;
    if (t - window_start_ >= adapt_interval) adapt_margin(t);
    returned_ = t;
}

double highest_rate_within(double share) {
    if (share >= 1) return std::numeric_limits<double>::infinity();
    return share / (spin_margin + iteration_allowance);
}

double tick_cpu_share(long runtime_us, long period_us) {
    if (runtime_us < 0 || period_us <= 0 || runtime_us >= period_us) return 1;
    double granted = static_cast<double>(runtime_us) / static_cast<double>(period_us);
    return std::clamp(granted - key_reader_headroom, 0.01, 1.0);
}

double realtime_budget_rate() {
    const long runtime = read_number("/proc/sys/kernel/sched_rt_runtime_us", -1);
    return highest_rate_within(tick_cpu_share(runtime, read_number("/proc/sys/kernel/sched_rt_period_us", 0)));
}

const realtime_grant& request_realtime() {
    static const realtime_grant grant = ask_for_realtime();
    return grant;
}

void run_as_key_reader() {
    if (sched_getscheduler(0) != SCHED_FIFO) return;
    sched_param param{};
    param.sched_priority = key_priority;
    sched_setscheduler(0, SCHED_FIFO, &param);
}
