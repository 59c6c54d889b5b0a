// Passing plain ticks at once in simulated time. Nobody waits for the
// ticks of simulated time, so the ticks in which the machine only travels
// (no arrival, no readout, no key and no switch to heed) are passed over
// with none of the tick's other work. A tick whose only event is a step
// edge makes it here; any other event is left to the loop.
//
// What is passed leaves every sum as the ordinary tick leaves it, to the
// last bit: a position or a step accumulator a place apart could put an
// edge into another tick. The tick adds its travel t to each in floating
// point, rounding every sum, so n ticks are not n t. At a steady speed t is
// the same every tick, and while a sum x stays in one binade [2^(e-1), 2^e)
// every x + t rounds to the binade's place u: x moves by the same whole
// number q of places each tick (t rounded to a place; on a tie the even
// neighbour, the same once x is even), and k ticks make x + k q u exactly.
// A binade is passed at once; the sum that crosses its edge, where the
// place doubles, is made alone:
//
//    x
//          |                                                 o  o
//   2^e    +- - - - - - - - - - - - - - - - - - - - - - - o - - - - -  place 2u
//          |                                        o  o
//          |                                  o  o
//          |                            o  o
//          |                      o  o
//          |                o  o
//   2^(e-1)+- - - - - - - o - - - - - - - - - - - - - - - - - - - - -  place u
//          |        o  o
//          +--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+->  tick
//             ====  1  ===========================  1  ====
//
//    ===  sums passed at once, each q u, a half place clear of the edges
//    1    the sum across an edge, made alone as the tick makes it
//
// At a steady speed far from an arrival, a braking point and a readout the
// coast cruises: edge after edge it makes the step accumulators' sums at
// once up to a margin short of the next edge, and the ticks up to the edge
// one by one, while the sums of the positions, the path and the readout's
// clock wait, to be made at once when the cruise ends. Its end is reckoned
// with every sum's rounding counted against it: no arrival, braking point
// or readout comes before.
//
// In a ramp the travel changes every tick: its ticks are made one by one by
// the tick's own travel with none of the tick's other work, a margin short
// of the next event as plain arithmetic puts it. An edge, an arrival or a
// readout once reached stays reached as the ramp goes on, so the sums at
// its end tell whether it ran into one; a ramp that did is taken back and
// made in halves. Near an event the ticks go one by one as the ordinary
// tick makes them.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "kernel/kernel.h"

namespace step_loop {

namespace {

constexpr double coast_margin = 1;                 // ticks
constexpr std::uint64_t coast_limit = 1u << 20;    // ticks in one go, to heed the keys now and then
constexpr std::uint64_t no_event = std::numeric_limits<std::uint64_t>::max();

// Ticks before a quantity that grows by `per_tick` every tick uses up
// `room`, less the margin.
std::uint64_t ticks_before(double room, double per_tick) {
    if (!(per_tick > 0)) return room >= 0 ? no_event : 0;
    const double ticks = std::floor(room / per_tick) - coast_margin;
    if (!(ticks > 0)) return 0;
    return ticks >= 1e15 ? no_event : static_cast<std::uint64_t>(ticks);
}

// Ticks before the next readout, less the margin.
std::uint64_t ticks_before_readout(const segment& s) {
    return s.readouts ? ticks_before(display_period - motion.display_count, s.dt) : no_event;
}

// Room before the braking point, where (speed^2 - end^2) / (2 accel) of
// the `left` distance remains.
double room_before_braking(double left, float speed, double end_speed_sq, float accel) {
    const double excess = double(speed) * speed - end_speed_sq;
    return excess > 0 ? left - excess / (2 * accel) : std::numeric_limits<double>::infinity();
}

// No key, no end, and a held-key jog's key still down.
bool nothing_to_heed(const segment& s) {
    if (key.load(std::memory_order_relaxed) != 0 || program_ending()) return false;
    return !(s.coordinated && s.soft->keyboard == 2 && jogging.load(std::memory_order_relaxed) == 0);
}

// Nothing from outside asks for an ordinary tick: no key, no end, no
// tripped E-stop, no switch being debounced. The inputs are read afresh:
// an edge of this very tick may have moved a switch.
bool undisturbed(segment& s) {
    if (!nothing_to_heed(s)) return false;
    if (s.soft->limit != 1 && s.soft->e_stop == 0) return true;
    s.inputs = status_snapshot();
    if (s.soft->e_stop != 0 && estop_tripped(s)) return false;
    if (s.soft->limit != 1) return true;
    const int axes = s.soft->a_status == 1 ? axis_count : axis_a;
    for (int axis = 0; axis < axes; ++axis)
        if (motion.limit[axis] != 1 || tripped(s.inputs, s.axis[axis].lbit, s.axis[axis].ltrip)) return false;
    return true;
}

// The travel of every axis's step accumulator in each of the coming ticks,
// while the speeds are steady; false when a speed is about to change.
bool steady_travel(const segment& s, double travel[axis_count]) {
    if (s.coordinated && next_coordinated_speed(s) != s.speed) return false;
    const double fraction = s.coordinated ? path_fraction(s) : 0;
    for (int axis = 0; axis < axis_count; ++axis) {
        travel[axis] = 0;
        if (arrived(s, axis)) continue;
        if (s.coordinated) {
            travel[axis] = path_travel(s, fraction, axis).accumulator;
        } else {
            if (next_axis_speed(s, axis) != motion.cur_sp[axis]) return false;
            travel[axis] = own_travel(s, axis).accumulator;
        }
    }
    return true;
}

// ---- a sum made tick after tick ---------------------------------------------

template <class Real>
using bits_of = std::conditional_t<sizeof(Real) == sizeof(std::uint64_t), std::uint64_t, std::uint32_t>;

// A float or double magnitude as a whole number of places: |v| = count *
// 2^exponent, count below 2^digits and, for a normal v, at least
// 2^(digits - 1).
struct places {
    std::uint64_t count;
    int exponent;
};

template <class Real>
places places_of(Real v) {
    constexpr int fraction = std::numeric_limits<Real>::digits - 1;
    constexpr int bias = std::numeric_limits<Real>::max_exponent - 1 + fraction;
    constexpr int all_ones = 2 * std::numeric_limits<Real>::max_exponent - 1;
    const bits_of<Real> bits = std::bit_cast<bits_of<Real>>(v);
    const int biased = static_cast<int>(bits >> fraction) & all_ones;
    const std::uint64_t stored = bits & ((bits_of<Real>(1) << fraction) - 1);
    if (biased == 0) return {stored, 1 - bias};
    return {stored | std::uint64_t(1) << fraction, biased - bias};
}

// The value of `count` places of 2^`exponent`, with the sign of `sign`;
// count in [2^(digits - 1), 2^digits).
template <class Real>
Real from_places(std::uint64_t count, int exponent, Real sign) {
    constexpr int fraction = std::numeric_limits<Real>::digits - 1;
    constexpr int bias = std::numeric_limits<Real>::max_exponent - 1 + fraction;
    constexpr int all_ones = 2 * std::numeric_limits<Real>::max_exponent - 1;
    if (exponent + bias >= all_ones) return std::copysign(std::numeric_limits<Real>::infinity(), sign);
    using bits = bits_of<Real>;
    const bits sign_bit = std::bit_cast<bits>(sign) & bits(1) << (8 * sizeof(Real) - 1);
    const bits stored = static_cast<bits>(count) & ((bits(1) << fraction) - 1);
    return std::bit_cast<Real>(static_cast<bits>(sign_bit | (bits(exponent + bias) << fraction) | stored));
}

// Below a few t, and while x shrinks towards zero or is subnormal, the sums
// are made one by one. Then x goes binade by binade, in whole places m of
// its binade: each sum adds t rounded to a whole number of them (on a tie
// the even neighbour, which keeps an even m even) as long as its exact
// value stays half a place below the binade's edge, so that many are made
// at once. The sum across the edge, and one from an odd m on a tie, are
// made alone, rounded as the sum rounds: to the binade's places, or to the
// next binade's, twice as wide.
template <class Real>
Real sum_ticks(Real x, Real t, std::uint64_t ticks) {
    constexpr int digits = std::numeric_limits<Real>::digits;
    constexpr std::uint64_t top = std::uint64_t(1) << digits;  // the places of a binade's edge
    if (ticks > 0 && !std::isfinite(t)) return x + t;           // stays what its first sum makes it
    const Real near = 16 * std::fabs(t);
    for (; ticks > 0 && !(std::fabs(x) >= near && std::signbit(x) == std::signbit(t) && std::isnormal(x)); --ticks)
        x += t;
    if (ticks == 0) return x;
    const places by = places_of(t), from = places_of(x);
    std::uint64_t m = from.count;
    int finer = from.exponent - by.exponent;  // binary places of t below x's last one
    while (ticks > 0 && finer <= digits) {
        const std::uint64_t half = std::uint64_t(1) << (finer - 1), rest = by.count & (2 * half - 1);
        const std::uint64_t whole = by.count >> finer;
        const bool tie = rest == half;
        if (!tie || m % 2 == 0) {
            const std::uint64_t step = whole + ((rest > half) | (tie & whole & 1));
            if (step == 0) break;
            const std::uint64_t sums = std::min(ticks, (top - 1 - m) / step);
            m += sums * step;
            ticks -= sums;
            if (ticks == 0) break;
        }
        const std::uint64_t sum = m + whole;  // and rest / 2^finer of a place
        if (sum < top) {
            m = sum + ((rest > half) | (tie & sum & 1));
        } else {
            const std::uint64_t over = ((sum & 1) << finer) | rest, mid = std::uint64_t(1) << finer;
            m = (sum >> 1) + ((over > mid) | ((over == mid) & (sum >> 1) & 1));
            ++finer;
        }
        if (m == top) {
            m = top / 2;
            ++finer;
        }
        --ticks;
    }
    return from_places(m, by.exponent + finer, x);
}

}  // namespace

double add_ticks(double x, double t, std::uint64_t ticks) { return sum_ticks(x, t, ticks); }
float add_ticks(float x, float t, std::uint64_t ticks) { return sum_ticks(x, t, ticks); }

namespace {

// ---- one tick, and ticks taken back ------------------------------------------------

// What one tick of travel changes.
struct travel_state {
    float speed;
    int accelerate;
    double current_vect;
    double current[axis_count];
    double inc[axis_count];
    float cur_sp[axis_count];
    int acc[axis_count];
    float display_count;
};

travel_state travel_of(const segment& s) {
    travel_state t{s.speed, s.accelerate, s.current_vect, {}, {}, {}, {}, motion.display_count};
    for (int axis = 0; axis < axis_count; ++axis) {
        t.current[axis] = s.current[axis];
        t.inc[axis] = motion.inc[axis];
        t.cur_sp[axis] = motion.cur_sp[axis];
        t.acc[axis] = s.acc[axis];
    }
    return t;
}

void restore_travel(segment& s, const travel_state& t) {
    s.speed = t.speed;
    s.accelerate = t.accelerate;
    s.current_vect = t.current_vect;
    for (int axis = 0; axis < axis_count; ++axis) {
        s.current[axis] = t.current[axis];
        motion.inc[axis] = t.inc[axis];
        motion.cur_sp[axis] = t.cur_sp[axis];
        s.acc[axis] = t.acc[axis];
    }
    motion.display_count = t.display_count;
}

bool edge_due(const segment& s) {
    for (int axis = 0; axis < axis_count; ++axis)
        if (motion.inc[axis] > s.half_step[axis]) return true;
    return false;
}

// What coast_one_tick made of a tick.
enum class coasted { plain, edges, refused };

// One tick of travel as the ordinary tick makes it: plain travel, or travel
// that is due to make edges. A tick that would refresh the readout or end
// the segment is refused, with nothing changed.
coasted coast_one_tick(segment& s) {
    const travel_state before = travel_of(s);
    const float display_count = motion.display_count + s.dt;
    const bool readout_due = s.readouts && display_count > display_period;
    if (s.coordinated)
        advance_coordinated(s);
    else
        advance_independent(s);
    if (readout_due || all_arrived(s)) {
        restore_travel(s, before);
        return coasted::refused;
    }
    if (s.readouts) motion.display_count = display_count;
    return edge_due(s) ? coasted::edges : coasted::plain;
}

// ---- ramps ----------------------------------------------------------------------

// Makes up to `most` ticks of a coordinated ramp as the tick makes them,
// and stops a tick short of a braking point, an edge or an arrival, or
// where the speed holds. Returns the ticks made.
std::uint64_t ramp_coordinated(segment& s, std::uint64_t most) {
    // the path left before the first edge or arrival of any axis
    double room = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < axis_count; ++axis) {
        if (arrived(s, axis) || !(s.share[axis] > 0)) continue;
        const double axis_room = std::min(s.half_step[axis] - motion.inc[axis], distance_left(s, axis));
        room = std::min(room, axis_room / s.share[axis]);
    }
    const double left = s.total - s.current_vect;
    double speeds = 0;  // the sum of the speeds of the ticks made
    std::uint64_t ticks = 0;
    while (ticks < most) {
        const float next = next_coordinated_speed(s);
        if (next == s.speed) break;
        // the tick and the margin after it clear of the braking point and the room
        if (s.accelerate == 1 && 2 * double(s.max_accel) * (left - (speeds + coast_margin * s.speed) * s.dt) <=
                                     double(s.speed) * s.speed - s.max_end_speed_sq)
            break;
        if ((speeds + (coast_margin + 1) * next) * s.dt >= room) break;
        advance_coordinated(s);
        speeds += s.speed;
        ++ticks;
    }
    return ticks;
}

// The independent counterpart of ramp_coordinated: every axis changes its
// own speed, and the ramp stops a tick short of any axis's braking point,
// edge or arrival, or where every speed holds.
std::uint64_t ramp_independent(segment& s, std::uint64_t most) {
    double room[axis_count];  // travel before the axis's first edge or arrival
    double left[axis_count];
    for (int axis = 0; axis < axis_count; ++axis) {
        left[axis] = distance_left(s, axis);
        room[axis] = std::min(s.half_step[axis] - motion.inc[axis], left[axis]);
    }
    // whether the axis's tick after a sum of `speeds`, from `speed` to
    // `next`, and the margin after it stay clear of its braking point and
    // of its room
    auto clear = [&](int axis, double speeds, float speed, float next) {
        const axis_setup& a = s.axis[axis];
        if (s.acc[axis] == 1 && 2 * double(a.accel) * (left[axis] - (speeds + coast_margin * speed) * s.dt) <=
                                    double(speed) * speed - double(a.min_vel) * a.min_vel)
            return false;
        return (speeds + (coast_margin + 1) * next) * s.dt < room[axis];
    };
    double speeds[axis_count] = {};  // sums of the speeds of the ticks made
    std::uint64_t ticks = 0;
    while (ticks < most) {
        bool changing = false, near_event = false;
        for (int axis = 0; axis < axis_count && !near_event; ++axis) {
            if (arrived(s, axis)) continue;
            const float next = next_axis_speed(s, axis);
            changing = changing || next != motion.cur_sp[axis];
            near_event = !clear(axis, speeds[axis], motion.cur_sp[axis], next);
        }
        if (near_event || !changing) break;
        advance_independent(s);
        for (int axis = 0; axis < axis_count; ++axis) speeds[axis] += motion.cur_sp[axis];
        ++ticks;
    }
    return ticks;
}

// The axes that have gone their whole distance, a bit each.
unsigned arrived_axes(const segment& s) {
    unsigned axes = 0;
    for (int axis = 0; axis < axis_count; ++axis)
        if (arrived(s, axis)) axes |= 1u << axis;
    return axes;
}

// True when the ticks of a ramp ran into what only the ordinary tick may
// do: a step edge, an arrival (`arrived_before` the axes that had arrived
// before), or a readout.
bool ran_into_event(const segment& s, unsigned arrived_before) {
    return edge_due(s) || arrived_axes(s) != arrived_before || (s.readouts && motion.display_count > display_period);
}

// Passes the coming ticks of a ramp, each made by the tick's own travel.
// Returns the ticks passed; none at a steady speed.
std::uint64_t travel_ramp(segment& s) {
    const travel_state before = travel_of(s);
    const unsigned arrived_before = arrived_axes(s);
    std::uint64_t most = ticks_before_readout(s);
    for (;;) {
        const std::uint64_t ticks = s.coordinated ? ramp_coordinated(s, most) : ramp_independent(s, most);
        if (s.readouts) motion.display_count = add_ticks(motion.display_count, s.dt, ticks);
        if (ticks == 0 || !ran_into_event(s, arrived_before)) return ticks;
        restore_travel(s, before);
        most = ticks / 2;
    }
}

// ---- cruising --------------------------------------------------------------------

// Makes the edges that are due after the `passed` ticks, in their tick, as
// the ordinary tick makes them. False when something is to be heeded after
// them: a key, a switch an edge moved, the E-stop.
bool make_edges_in_their_tick(segment& s, std::uint64_t& passed) {
    wait_ticks(passed);
    passed = 0;
    motion.fresh_edges = 0;
    make_edges(s);
    return undisturbed(s);
}

// Makes the sums of `ticks` ticks at the steady speeds in the path
// travelled and the positions, each as the tick makes it.
void travel_positions(segment& s, std::uint64_t ticks) {
    const double fraction = s.coordinated ? path_fraction(s) : 0;
    if (s.coordinated) s.current_vect = add_ticks(s.current_vect, path_of_tick(s), ticks);
    for (int axis = 0; axis < axis_count; ++axis) {
        if (arrived(s, axis)) continue;
        const axis_travel travel = s.coordinated ? path_travel(s, fraction, axis) : own_travel(s, axis);
        s.current[axis] = add_ticks(s.current[axis], travel.position, ticks);
    }
}

// The same in the step accumulators, `travel` their sum each tick.
void travel_accumulators(const segment& s, const double travel[axis_count], std::uint64_t ticks) {
    for (int axis = 0; axis < axis_count; ++axis)
        if (!arrived(s, axis)) motion.inc[axis] = add_ticks(motion.inc[axis], travel[axis], ticks);
}

constexpr std::uint64_t cruise_margin = 2;  // ticks, besides the coast's own

// Ticks before a sum growing by `per_tick` uses up `room`, with every
// sum's rounding (at most `place` times the sum's `largest` value) counted
// against it, less the margins: for certain short of the event.
std::uint64_t certain_ticks(double room, double per_tick, double largest, double place) {
    const std::uint64_t ticks = ticks_before(room, per_tick + std::fabs(largest) * place);
    if (ticks == no_event) return no_event;
    return ticks > cruise_margin ? ticks - cruise_margin : 0;
}

// Room before a braking point less what the braking test may round away.
double certain_room_before_braking(double left, float speed, double end_speed_sq, float accel) {
    return room_before_braking(left, speed, end_speed_sq, accel) - std::fabs(left) * 0x1p-30;
}

// The ticks a cruise may pass: for certain short of an arrival, a braking
// point and a readout at the steady speeds, `travel` each accumulator's
// sum every tick.
std::uint64_t cruise_limit(const segment& s, const double travel[axis_count]) {
    constexpr double place = std::numeric_limits<double>::epsilon();
    std::uint64_t ticks = no_event;
    if (s.readouts)
        ticks = certain_ticks(display_period - motion.display_count, s.dt, display_period,
                              std::numeric_limits<float>::epsilon());
    if (s.coordinated && s.accelerate == 1) {
        const double left = s.total - s.current_vect;
        const double room = certain_room_before_braking(left, s.speed, s.max_end_speed_sq, s.max_accel);
        ticks = std::min(ticks, certain_ticks(room, path_of_tick(s), s.total, place));
    }
    for (int axis = 0; axis < axis_count; ++axis) {
        if (arrived(s, axis)) continue;
        const double left = distance_left(s, axis);
        ticks = std::min(ticks, certain_ticks(left, travel[axis], s.dist[axis], place));
        if (!s.coordinated && s.acc[axis] == 1) {
            const axis_setup& a = s.axis[axis];
            const double room =
                certain_room_before_braking(left, motion.cur_sp[axis], double(a.min_vel) * a.min_vel, a.accel);
            ticks = std::min(ticks, certain_ticks(room, travel[axis], s.dist[axis], place));
        }
    }
    return ticks;
}

// Makes the accumulators' sums of up to `most` ticks, a margin short of the
// next edge. Returns the ticks made.
std::uint64_t sums_before_edge(const segment& s, const double travel[axis_count], std::uint64_t most) {
    double inc[axis_count];
    for (int axis = 0; axis < axis_count; ++axis) {
        inc[axis] = motion.inc[axis];
        most = std::min(most, ticks_before(s.half_step[axis] - inc[axis], travel[axis]));
    }
    for (;;) {
        travel_accumulators(s, travel, most);
        if (most == 0 || !edge_due(s)) return most;
        std::copy(inc, inc + axis_count, motion.inc);
        most /= 2;
    }
}

// Cruises while nothing but step edges comes, every edge in its tick.
// Returns false when the coast is to end: a key, the end of the program,
// the ticks in one go used up, or a switch or the E-stop after an edge.
bool cruise(segment& s, std::uint64_t& passed) {
    double travel[axis_count];
    if (!steady_travel(s, travel)) return true;
    const std::uint64_t limit = cruise_limit(s, travel);
    std::uint64_t waiting = 0;  // ticks whose positions, path and clock wait
    bool going = true;
    while (waiting < limit) {
        going = passed < coast_limit && nothing_to_heed(s);
        if (!going) break;
        const std::uint64_t made = sums_before_edge(s, travel, std::min(limit - waiting, coast_limit - passed));
        waiting += made;
        passed += made;
        // the ticks up to the edge one by one: an edge comes at the end of
        // a tick, after its sums, even one that an axis still owes
        bool edge = false;
        for (int near = 0; near <= coast_margin && waiting < limit && !edge; ++near, ++waiting, ++passed) {
            for (int axis = 0; axis < axis_count; ++axis)
                if (!arrived(s, axis)) motion.inc[axis] += travel[axis];
            edge = edge_due(s);
        }
        if (!edge) continue;
        going = make_edges_in_their_tick(s, passed);
        if (!going) break;
    }
    travel_positions(s, waiting);
    if (s.readouts) motion.display_count = add_ticks(motion.display_count, s.dt, waiting);
    return going;
}

}  // namespace

void coast(segment& s) {
    if (!undisturbed(s)) return;
    std::uint64_t passed = 0;
    while (passed < coast_limit && nothing_to_heed(s)) {
        if (!cruise(s, passed)) break;
        passed += travel_ramp(s);
        // a cruise or a ramp stops short of an event: the ticks up to it
        // one by one
        coasted tick = coasted::plain;
        for (int near = 0; near <= coast_margin && tick == coasted::plain; ++near) {
            tick = coast_one_tick(s);
            if (tick != coasted::refused) ++passed;
        }
        if (tick == coasted::refused) break;
        if (tick == coasted::edges && !make_edges_in_their_tick(s, passed)) break;
    }
    if (passed == 0) return;
    wait_ticks(passed);
    motion.fresh_edges = 0;
}

}  // namespace step_loop
