#include <algorithm>

#include "platform/keys_sources.h"

namespace keys {
namespace {

constexpr double learned_delay_margin = 0.1;   // s
constexpr double longest_learned_delay = 1.0;  // s
constexpr double pace_margin = 0.03;           // s
constexpr double longest_gap_factor = 1.25;
constexpr double shortest_pace_timeout = 0.06;  // s
constexpr double longest_pace_timeout = 0.3;    // s
// A key that arrives again this soon after its silence let it go, and then
// repeats at once, was only late.
constexpr double late_repeat_window = 1.0;  // s

}  // namespace

double repeat_watch::delay_timeout() const {
    if (learned_delay_ == 0) return assumed_delay_;
    return std::min(learned_delay_ + learned_delay_margin, std::max(longest_learned_delay, assumed_delay_));
}

double repeat_watch::pace_timeout() const {
    if (gaps_seen_ == 0) return repeat_timeout;
    return gaps_seen_ < gaps_to_learn ? std::max(pace_timeout_, repeat_timeout) : pace_timeout_;
}

double repeat_watch::release_timeout(int make) const {
    const watched& k = keys_[make];
    const double own = k.now.arrivals <= 1 ? delay_timeout() : pace_timeout();
    return k.release_reported ? std::max(own, lost_release_guard) : own;
}

void repeat_watch::learn_gap(double gap) {
    gaps_[gaps_seen_ % gaps_kept] = gap;
    ++gaps_seen_;
    const int kept = std::min(gaps_seen_, gaps_kept);
    double sorted[gaps_kept] = {};
    std::copy(gaps_, gaps_ + kept, sorted);
    std::nth_element(sorted, sorted + kept / 2, sorted + kept);
    const double median = sorted[kept / 2];
    const double longest = *std::max_element(gaps_, gaps_ + kept);
    pace_timeout_ = std::clamp(std::max(2 * median, longest_gap_factor * longest) + pace_margin,
                               shortest_pace_timeout, longest_pace_timeout);
}

// The second arrival of a hold that began soon after the key's silence let
// it go: when it comes much sooner than that silence lasted, the key was
// held all along and its repeats were late.
void repeat_watch::learn_from_silence(watched& k, double now) {
    const hold before = k.silenced;
    k.silenced.arrivals = 0;
    if (before.arrivals == 0) return;
    const double silence = k.now.first - before.last;
    if (silence > late_repeat_window || now - k.now.first >= silence / 2) return;
    if (before.arrivals == 1)
        learned_delay_ = k.now.first - before.first;
    else
        learn_gap(silence);
    k.now.repeating = true;
}

void repeat_watch::arrival(int make, double now, bool release_reported) {
    if (make <= 0 || make >= release_bit) return;
    watched& k = keys_[make];
    k.release_reported = release_reported;
    hold& h = k.now;
    if (h.arrivals == 0) {
        h = hold{1, now, now, 0, false};
        return;
    }
    const double gap = now - h.last;
    ++h.arrivals;
    h.last = now;
    if (h.arrivals == 2) {
        h.first_gap = gap;
        learn_from_silence(k, now);
    }
    // a third arrival much sooner than the second shows the autorepeat
    // pattern: a delay, then a steady pace
    if (h.arrivals == 3 && !h.repeating && gap < h.first_gap / 2) {
        learned_delay_ = h.first_gap;
        h.repeating = true;
    }
    if (h.repeating) learn_gap(gap);
}

void repeat_watch::released(int make) {
    if (make <= 0 || make >= release_bit) return;
    keys_[make].now.arrivals = 0;
    keys_[make].silenced.arrivals = 0;
}

int repeat_watch::silent(double now) {
    for (int make = 1; make < release_bit; ++make) {
        watched& k = keys_[make];
        if (k.now.arrivals == 0 || !(now - k.now.last > release_timeout(make))) continue;
        k.silenced = k.now;
        k.now.arrivals = 0;
        return make;
    }
    return 0;
}

void repeat_watch::clear() {
    for (watched& k : keys_) k.now.arrivals = k.silenced.arrivals = 0;
}

}  // namespace keys
