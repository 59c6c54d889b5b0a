#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/tick.h"

namespace {

// The sleep ends this long before the deadline and the rest is spun, so the
// wake-up latency of the scheduler is hidden behind the spin.
constexpr double spin_margin = 150e-6;  // s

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

realtime_grant ask_for_realtime() {
    realtime_grant grant{false, false, {}};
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
    }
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

const realtime_grant& request_realtime() {
    static const realtime_grant grant = ask_for_realtime();
    return grant;
}
