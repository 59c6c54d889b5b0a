/*
 * Infers releases for a terminal that sends only presses. One key is held at a time: a press of
 * another key first releases it, and poll() releases it once its arrivals stop for longer than
 * release_timeout(). The timeout starts from initial_timeout and repeat_timeout, and is narrowed
 * once a hold's third arrival reveals the autorepeat delay and interval, which are then kept for
 * later keys.
 */
#include <algorithm>

#include "platform/keys.h"
#include "platform/keys_sources.h"

namespace keys {
namespace {

constexpr double learned_delay_margin = 0.1;    // s
constexpr double longest_initial_timeout = 1.0;  // s
constexpr double learned_interval_margin = 0.03;  // s
constexpr double shortest_repeat_timeout = 0.06;  // s
constexpr double longest_repeat_timeout = 0.25;   // s

}  // namespace

double inferred_release::release_timeout() const {
    if (arrivals_ <= 1) {
        if (learned_delay_ == 0) return initial_timeout;
        return std::min(learned_delay_ + learned_delay_margin, longest_initial_timeout);
    }
    if (learned_interval_ == 0) return repeat_timeout;
    // Example: an interval of 0.05 s gives 2 × 0.05 + 0.03 = 0.13 s, while 0.2 s would give 0.43 s
    // and is cut to 0.25 s.
    return std::clamp(2 * learned_interval_ + learned_interval_margin, shortest_repeat_timeout,
                      longest_repeat_timeout);
}

void inferred_release::press(int make, double now) {
    if (make != held_) {
        release();
        held_ = make;
        arrivals_ = 1;
        first_ = last_ = now;
        deliver_raw(make);
        return;
    }
    ++arrivals_;
    if (arrivals_ == 2) first_gap_ = now - first_;
    // a third arrival much sooner than the second shows the autorepeat
    // pattern: a delay, then a steady rate
    if (arrivals_ == 3 && now - last_ < first_gap_ / 2) {
        learned_delay_ = first_gap_;
        learned_interval_ = now - last_;
    }
    last_ = now;
    deliver_raw(make);
}

void inferred_release::poll(double now) {
    if (held_ && now - last_ > release_timeout()) release();
}

void inferred_release::release() {
    if (!held_) return;
    int make = held_;
    held_ = 0;
    arrivals_ = 0;
    deliver_raw(make | release_bit);
}

}  // namespace keys
