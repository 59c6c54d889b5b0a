#include <algorithm>

#include "platform/keys_sources.h"

namespace keys {
namespace {

constexpr double learned_delay_margin = 0.1;      // s
constexpr double longest_learned_delay = 1.0;     // s
constexpr double learned_interval_margin = 0.03;  // s
constexpr double shortest_repeat_timeout = 0.06;  // s
constexpr double longest_repeat_timeout = 0.25;   // s

}  // namespace

double repeat_watch::release_timeout(int make) const {
    const watched& k = keys_[make];
    if (k.arrivals <= 1) {
        if (learned_delay_ == 0) return assumed_delay_;
        return std::min(learned_delay_ + learned_delay_margin, std::max(longest_learned_delay, assumed_delay_));
    }
    if (learned_interval_ == 0) return repeat_timeout;
    return std::clamp(2 * learned_interval_ + learned_interval_margin, shortest_repeat_timeout,
                      longest_repeat_timeout);
}

void repeat_watch::arrival(int make, double now) {
    if (make <= 0 || make >= release_bit) return;
    watched& k = keys_[make];
    if (k.arrivals == 0) {
        k = watched{1, now, now, 0};
        return;
    }
    ++k.arrivals;
    if (k.arrivals == 2) k.first_gap = now - k.first;
    // a third arrival much sooner than the second shows the autorepeat
    // pattern: a delay, then a steady rate
    if (k.arrivals == 3 && now - k.last < k.first_gap / 2) {
        learned_delay_ = k.first_gap;
        learned_interval_ = now - k.last;
    }
    k.last = now;
}

void repeat_watch::released(int make) {
    if (make > 0 && make < release_bit) keys_[make].arrivals = 0;
}

int repeat_watch::silent(double now) {
    for (int make = 1; make < release_bit; ++make) {
        if (keys_[make].arrivals == 0 || !(now - keys_[make].last > release_timeout(make))) continue;
        keys_[make].arrivals = 0;
        return make;
    }
    return 0;
}

void repeat_watch::clear() {
    for (watched& k : keys_) k.arrivals = 0;
}

}  // namespace keys
