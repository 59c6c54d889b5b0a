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
// wake-up latency of the scheduler is hidden behind the spin.
constexpr double spin_margin = 50e-6;  // s
// What one step-loop iteration and the sleep's system calls take at most on
// a current computer (the iteration itself is well under a microsecond on
// the simulator; a ppdev port write is a system call).
constexpr double iteration_allowance = 10e-6;  // s
// Of the real-time share the kernel grants each processor, this much is
// left to the key readers, which run real-time too.
constexpr double key_reader_headroom = 0.15;

double monotonic_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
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

RealtimeTick::RealtimeTick() : origin_(monotonic_seconds()) {
    // a sleeping thread is woken at its deadline, not up to 50 us after it
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void RealtimeTick::start(double frequency_hz) {
    period_ = 1.0 / frequency_hz;
    deadline_ = now() + period_;
}

void RealtimeTick::stop() { start(normal_timer_hz); }

void RealtimeTick::resume() { deadline_ = now() + period_; }

void RealtimeTick::limit_cpu_share(double share) { highest_rate_ = highest_rate_within(share); }

double RealtimeTick::now() const { return monotonic_seconds() - origin_; }

bool RealtimeTick::due() const { return now() >= deadline_; }

void RealtimeTick::wait() {
    double t = now();
    if (deadline_ - t > spin_margin) {
        timespec until = to_timespec(origin_ + deadline_ - spin_margin);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
    while ((t = now()) < deadline_) {
    }
    last_lateness_ = t - deadline_;
    double missed = std::floor(last_lateness_ / period_);
    if (missed >= 1) overruns_ += static_cast<std::uint64_t>(missed);
    deadline_ += (missed + 1) * period_;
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
