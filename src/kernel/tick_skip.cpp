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
// coast cruises: edge after edge it sums each step accumulator up to the
// very tick in which it passes its half step (one by one when that is a few
// ticks away, else binade by binade, stopping at the sum that passes), while
// the sums of the positions, the path and the readout's clock wait, to be
// made at once when the cruise ends. Its end is reckoned
// with every sum's rounding counted against it: no arrival, braking point
// or readout comes before.
//
// In a ramp the travel changes every tick: its ticks are made one by one by
// the tick's own travel and its edges in their tick, with none of the
// tick's other work, up to a readout or, with every sum's rounding counted
// against it, a margin short of an arrival. Near an arrival the ticks go
// one by one as the ordinary tick makes them.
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
constexpr unsigned every_axis = (1u << axis_count) - 1;  // a bit each

// Ticks before a quantity that grows by `per_tick` every tick uses up
// `room`, less the margin.
std::uint64_t ticks_before(double room, double per_tick) {
    if (!(per_tick > 0)) return room >= 0 ? no_event : 0;
    const double ticks = std::floor(room / per_tick) - coast_margin;
    if (!(ticks > 0)) return 0;
    return ticks >= 1e15 ? no_event : static_cast<std::uint64_t>(ticks);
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

// The most whole places of 2^`exponent` at or below `above`, at most
// `top`.
template <class Real>
std::uint64_t places_at_most(Real above, int exponent, std::uint64_t top) {
    if (!(above < std::numeric_limits<Real>::infinity())) return top;
    const Real places = std::ldexp(above, -exponent);
    return places >= Real(top) ? top : static_cast<std::uint64_t>(places);
}

// The sums of x + t, made as the tick makes them, and the count made.
template <class Real>
struct summed {
    Real value;
    std::uint64_t ticks;
};

constexpr int sums_one_by_one = 64;  // ticks before `above`: fewer than a binade's walk costs

// The sums one by one, up to `ticks` of them or the first above `above`.
template <class Real>
summed<Real> sums_until_above(Real x, Real t, std::uint64_t ticks, Real above) {
    std::uint64_t made = 0;
    while (made < ticks) {
        x += t;
        ++made;
        if (x > above) break;
    }
    return {x, made};
}

// Below a few t, and while x shrinks towards zero or is subnormal, the sums
// are made one by one, as they are when the first sum above `above` is a
// few ticks away. Then x goes binade by binade, in whole places m of its
// binade: each sum adds t rounded to a whole number of them (on a tie the
// even neighbour, which keeps an even m even) as long as its exact value
// stays half a place below the binade's edge and at or below `above`, so
// that many are made at once. The sum across the edge or above `above`, and
// one from an odd m on a tie, are made alone, rounded as the sum rounds: to
// the binade's places, or to the next binade's, twice as wide. The sums end
// after the first above `above`.
template <class Real>
summed<Real> sum_ticks(Real x, Real t, std::uint64_t ticks, Real above) {
    constexpr int digits = std::numeric_limits<Real>::digits;
    constexpr std::uint64_t top = std::uint64_t(1) << digits;  // the places of a binade's edge
    const std::uint64_t asked = ticks;
    if (ticks > 0 && !std::isfinite(t)) {  // stays what its first sum makes it
        x += t;
        return {x, x > above ? 1 : asked};
    }
    if (x >= above - sums_one_by_one * t) return sums_until_above(x, t, ticks, above);
    const Real near = 16 * std::fabs(t);
    for (; ticks > 0 && !(std::fabs(x) >= near && std::signbit(x) == std::signbit(t) && std::isnormal(x)); --ticks) {
        x += t;
        if (x > above) return {x, asked - ticks + 1};
    }
    if (ticks == 0) return {x, asked};
    const places by = places_of(t), from = places_of(x);
    std::uint64_t m = from.count;
    int finer = from.exponent - by.exponent;  // binary places of t below x's last one
    while (ticks > 0 && finer <= digits) {
        const std::uint64_t stay = places_at_most(above, by.exponent + finer, top);
        if (m > stay) break;
        const std::uint64_t half = std::uint64_t(1) << (finer - 1), rest = by.count & (2 * half - 1);
        const std::uint64_t whole = by.count >> finer;
        const bool tie = rest == half;
        if (!tie || m % 2 == 0) {
            const std::uint64_t step = whole + ((rest > half) | (tie & whole & 1));
            if (step == 0) break;
            const std::uint64_t sums = std::min({ticks, (top - 1 - m) / step, (stay - m) / step});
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
    const Real value = from_places(m, by.exponent + finer, x);
    return {value, value > above ? asked - ticks : asked};
}

}  // namespace

double add_ticks(double x, double t, std::uint64_t ticks) {
    return sum_ticks(x, t, ticks, std::numeric_limits<double>::infinity()).value;
}

float add_ticks(float x, float t, std::uint64_t ticks) {
    return sum_ticks(x, t, ticks, std::numeric_limits<float>::infinity()).value;
}

tick_sums add_ticks_until_above(double x, double t, std::uint64_t ticks, double above) {
    const summed<double> sums = sum_ticks(x, t, ticks, above);
    return {sums.value, sums.ticks};
}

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

// Makes the half steps of the axes `axes` that are due after the `passed`
// ticks, and their step pulses, in their tick as the ordinary tick makes
// them. False when something is to be heeded after them: a key, a switch an
// edge moved, the E-stop.
bool make_edges_in_their_tick(segment& s, std::uint64_t& passed, unsigned axes) {
    wait_ticks(passed);
    passed = 0;
    motion.fresh_edges = 0;
    unsigned char pulses = 0;
    for (int axis = 0; axis < axis_count; ++axis)
        if (axes >> axis & 1) pulses |= half_steps(s, axis);
    if (pulses) make_pulses(s, pulses);
    return undisturbed(s);
}

// ---- ramps ----------------------------------------------------------------------

// The axes still travelling, a bit each.
unsigned moving_axes(const segment& s) {
    unsigned axes = 0;
    for (int axis = 0; axis < axis_count; ++axis)
        if (!arrived(s, axis)) axes |= 1u << axis;
    return axes;
}

bool moves(unsigned axes, int axis) { return (axes >> axis & 1) != 0; }

// The travel of every axis of `moving` in the coming tick at the braking
// state as it stands (braking that begins in the tick makes it less), unit;
// false when no speed changes in the tick.
bool coming_ramp_travel(const segment& s, unsigned moving, double travel[axis_count]) {
    if (s.coordinated) {
        const float next = next_coordinated_speed(s);
        for (int axis = 0; axis < axis_count; ++axis) travel[axis] = double(next) * s.dt * s.share[axis];
        return next != s.speed;
    }
    bool changing = false;
    for (int axis = 0; axis < axis_count; ++axis) {
        travel[axis] = 0;
        if (!moves(moving, axis)) continue;
        const float next = next_axis_speed(s, axis);
        changing = changing || next != motion.cur_sp[axis];
        travel[axis] = double(next) * s.dt;
    }
    return changing;
}

// One tick of a ramp in which no axis arrives, as the ordinary tick makes
// it: `moving` the axes that travel.
void ramp_tick(segment& s, unsigned moving) {
    if (!s.coordinated) {
        advance_independent(s);
        return;
    }
    const double fraction = advance_path(s);
    for (int axis = 0; axis < axis_count; ++axis)
        if (moves(moving, axis)) travel_axis(s, fraction, axis);
}

// Makes the ticks of a ramp one by one as the tick makes them, each edge in
// its tick, while a speed changes; stops before a readout and, for certain,
// a tick short of an arrival: the travel summed plainly, with the margin
// and more than all the sums' rounding, stays short of every axis's end.
// The rounding of coast_limit ticks' sums, each at most 2^-53 of the
// distance, stays below what is kept back for it; a longer ramp goes on
// after the ticks one by one with its room reckoned afresh. Returns false
// when the coast is to end: the ticks in one go used up, or a key, a switch
// or the E-stop after an edge.
bool travel_ramp(segment& s, std::uint64_t& passed) {
    const unsigned moving = moving_axes(s);
    double room[axis_count] = {};  // the travel left to each axis's end, less the rounding, unit
    for (int axis = 0; axis < axis_count; ++axis)
        if (moves(moving, axis)) room[axis] = distance_left(s, axis) - std::fabs(s.dist[axis]) * 0x1p-30;
    double travel[axis_count];
    for (std::uint64_t made = 0; made < coast_limit && coming_ramp_travel(s, moving, travel); ++made) {
        if (passed >= coast_limit) return false;
        for (int axis = 0; axis < axis_count; ++axis)
            if (moves(moving, axis) && (coast_margin + 1) * travel[axis] >= room[axis]) return true;
        const float display_count = motion.display_count + s.dt;
        if (s.readouts && display_count > display_period) return true;
        for (int axis = 0; axis < axis_count; ++axis) room[axis] -= travel[axis];
        ramp_tick(s, moving);
        if (s.readouts) motion.display_count = display_count;
        ++passed;
        if (edge_due(s) && !make_edges_in_their_tick(s, passed, every_axis)) return false;
    }
    return true;
}

// ---- cruising --------------------------------------------------------------------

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

// Where an axis's step accumulator next passes its half step in a cruise.
struct next_flip {
    std::uint64_t tick;  // ticks into the cruise; no_event when not by its end
    double inc;          // the accumulator after that tick's sum, unit
};

// The flip of `axis` after its accumulator stood at motion.inc in tick
// `from`, `travel` its sum each tick, by tick `end` at the latest.
next_flip flip_after(const segment& s, int axis, double travel, std::uint64_t from, std::uint64_t end) {
    // an axis that stands makes only the half steps it still owes, in the next tick
    if (!(travel > 0)) {
        const bool owed = motion.inc[axis] > s.half_step[axis] && from < end;
        return {owed ? from + 1 : no_event, motion.inc[axis]};
    }
    const tick_sums sums = add_ticks_until_above(motion.inc[axis], travel, end - from, s.half_step[axis]);
    const bool passes = sums.ticks > 0 && sums.value > s.half_step[axis];
    return {passes ? from + sums.ticks : no_event, sums.value};
}

// Cruises while nothing but step edges comes, every edge in its tick: each
// axis's accumulator is summed up to the tick in which it next passes its
// half step, and the earliest such tick makes the edges of every axis that
// passes then. Returns false when the coast is to end: a key, the end of
// the program, the ticks in one go used up, or a switch or the E-stop after
// an edge.
bool cruise(segment& s, std::uint64_t& passed) {
    double travel[axis_count];
    if (!steady_travel(s, travel)) return true;
    const std::uint64_t end = std::min(cruise_limit(s, travel), coast_limit - passed);
    std::uint64_t at = 0;                  // ticks made; the positions, path and clock wait
    std::uint64_t since[axis_count] = {};  // the tick in which each accumulator stands at motion.inc
    next_flip next[axis_count];
    for (int axis = 0; axis < axis_count; ++axis) next[axis] = flip_after(s, axis, travel[axis], 0, end);
    bool going = true;
    for (;;) {
        std::uint64_t edge = no_event;  // the earliest flip
        for (const next_flip& flip : next) edge = std::min(edge, flip.tick);
        if (edge == no_event) break;
        passed += edge - at;
        at = edge;
        unsigned flipping = 0;
        for (int axis = 0; axis < axis_count; ++axis) {
            if (next[axis].tick != edge) continue;
            motion.inc[axis] = next[axis].inc;
            since[axis] = edge;
            flipping |= 1u << axis;
        }
        going = make_edges_in_their_tick(s, passed, flipping);
        if (!going) break;
        for (int axis = 0; axis < axis_count; ++axis)
            if (next[axis].tick == edge) next[axis] = flip_after(s, axis, travel[axis], edge, end);
    }
    if (going) {
        passed += end - at;
        at = end;
    }
    for (int axis = 0; axis < axis_count; ++axis)
        if (travel[axis] > 0) motion.inc[axis] = add_ticks(motion.inc[axis], travel[axis], at - since[axis]);
    travel_positions(s, at);
    if (s.readouts) motion.display_count = add_ticks(motion.display_count, s.dt, at);
    return going && passed < coast_limit;
}

}  // namespace

void coast(segment& s) {
    if (!undisturbed(s)) return;
    std::uint64_t passed = 0;
    while (passed < coast_limit && nothing_to_heed(s)) {
        if (!cruise(s, passed) || !travel_ramp(s, passed)) break;
        // a cruise or a ramp stops short of an event: the ticks up to it
        // one by one
        coasted tick = coasted::plain;
        for (int near = 0; near <= coast_margin && tick == coasted::plain; ++near) {
            tick = coast_one_tick(s);
            if (tick != coasted::refused) ++passed;
        }
        if (tick == coasted::refused) break;
        if (tick == coasted::edges && !make_edges_in_their_tick(s, passed, every_axis)) break;
    }
    if (passed == 0) return;
    wait_ticks(passed);
    motion.fresh_edges = 0;
}

}  // namespace step_loop
