#include <time.h>

#include "platform/tick.h"

namespace {

double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A sleep shorter than this is not worth the system call: the pace is kept
// over a few milliseconds, not tick by tick.
constexpr double shortest_sleep = 0.002;  // s, wall
// Behind by more than this, the machine stood still (a key, a dialog): the
// pace starts afresh instead of running flat out to catch up.
constexpr double longest_lag = 0.05;  // s, wall

}  // namespace

void VirtualTick::set_period(double period) {
    origin_ = now();
    ticks_ = 0;
    within_ = 0;
    period_ = period;
}

void VirtualTick::start(double frequency_hz) { set_period(1.0 / frequency_hz); }

void VirtualTick::stop() { set_period(1.0 / normal_timer_hz); }

void VirtualTick::set_speed(double speed) {
    speed_ = speed > 0 ? speed : 0;
    pace_simulated_ = now();
    pace_wall_ = wall_seconds();
}

void VirtualTick::keep_pace() {
    const double due = pace_wall_ + (now() - pace_simulated_) / speed_;  // wall time this tick is due
    const double wall = wall_seconds();
    if (wall - due > longest_lag) {
        pace_simulated_ = now();
        pace_wall_ = wall;
        return;
    }
    if (due - wall < shortest_sleep) return;
    const double ahead = due - wall;
    timespec sleep{static_cast<time_t>(ahead), static_cast<long>((ahead - double(static_cast<time_t>(ahead))) * 1e9)};
    nanosleep(&sleep, nullptr);
}
