// Passing plain ticks at once in simulated time. Nobody waits for the
// ticks of simulated time, so the ticks in which the machine only travels
// (no arrival, no readout, no key and no switch to heed) are passed over
// with none of the tick's other work. A stretch at steady speed, or the even
// part of a ramp, is passed at once, a margin short of its next event; the
// ticks up to the event go one by one, as the ordinary tick computes them. A
// tick whose only event is a step edge makes it here; any other event is
// left to the loop.
//
// A ramp while its float speed stays in one binade [2^(e-1), 2^e): every
// speed there has the same last place, so the tick's change moves the speed
// by the same whole number of places each tick (unless it falls on a tie)
// and the speeds are v0 + k step exactly. The travel of k ticks is then
// dt (k v0 + step k(k+1)/2), found with no tick computed:
//
//   speed
//         |
//         |                                                              o
//         |                                                        o  o
//         |                                                  o  o
//  2^e    +- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -
//         |                                            o  o
//         |                                      o  o
//         |                                o  o
//         |                          o  o
//         |                    o  o
//         |              o  o
//         |        o  o
//  v0     |  o  o
//         +--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+->  tick
//            =  =  =  =  .  E  =  =  =  =  .  E  =  =  =  ~  .  E  =  .  E
//
//   E    a tick that makes a step edge: its travel since the last edge passes
//        half a step
//   =    ticks passed at once, in the even part of a ramp (or at a steady
//        speed): the most that keep clear of the next edge, arrival, braking
//        point and readout, found by halving
//   ~    ticks past the even part, which ends a step short of the binade's
//        edge, passed one speed at a time, still with no edge
//   .    the margin: the tick before the event runs as the ordinary tick
//        runs it, and so does the event's own
// Above the edge the speed has a last place twice as long, and the ramp is
// even again.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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

// The travel of every axis in each of the coming ticks, while they are
// steady; false when a speed is about to change.
bool steady_travel(const segment& s, double travel[axis_count]) {
    if (s.coordinated) {
        if (next_coordinated_speed(s) != s.speed) return false;
        const double f = double(s.speed) * s.dt / s.total;
        for (int axis = 0; axis < axis_count; ++axis)
            travel[axis] = arrived(s, axis) ? 0 : f * std::fabs(s.dist[axis]);
        return true;
    }
    for (int axis = 0; axis < axis_count; ++axis) {
        if (arrived(s, axis)) {
            travel[axis] = 0;
        } else {
            if (next_axis_speed(s, axis) != motion.cur_sp[axis]) return false;
            travel[axis] = double(s.dt) * motion.cur_sp[axis];
        }
    }
    return true;
}

// How many of the coming ticks at steady speed are travel alone.
std::uint64_t plain_ticks(const segment& s, const double travel[axis_count]) {
    std::uint64_t ticks = no_event;
    if (s.coordinated && s.accelerate == 1) {
        const double room = room_before_braking(s.total - s.current_vect, s.speed, s.max_end_speed_sq, s.max_accel);
        ticks = ticks_before(room, double(s.speed) * s.dt);
    }
    for (int axis = 0; axis < axis_count; ++axis) {
        const double left = distance_left(s, axis);
        ticks = std::min(ticks, ticks_before(s.half_step[axis] - motion.inc[axis], travel[axis]));
        if (arrived(s, axis)) continue;
        ticks = std::min(ticks, ticks_before(left, travel[axis]));
        if (!s.coordinated && s.acc[axis] == 1) {
            const axis_setup& a = s.axis[axis];
            const double room = room_before_braking(left, motion.cur_sp[axis], double(a.min_vel) * a.min_vel, a.accel);
            ticks = std::min(ticks, ticks_before(room, travel[axis]));
        }
    }
    ticks = std::min(ticks, ticks_before_readout(s));
    return ticks;
}

void travel_steadily(segment& s, const double travel[axis_count], std::uint64_t ticks) {
    const double n = double(ticks);
    if (s.coordinated) s.current_vect += n * (double(s.speed) * s.dt);
    for (int axis = 0; axis < axis_count; ++axis) {
        if (arrived(s, axis)) continue;
        s.current[axis] += n * travel[axis] * s.sgn[axis];
        motion.inc[axis] += n * travel[axis];
    }
    if (s.readouts) motion.display_count += float(n) * s.dt;
}

// A float sum v + c moves v by one and the same whole number of units in
// its last place every time, as long as v stays in one binade and c does
// not fall on a tie: the speeds of such a ramp are v + k * step exactly,
// and the sum of up to `even_ramp_limit` of them is exact in double.
constexpr std::uint64_t even_ramp_limit = 1u << 14;

struct even_ramp {
    double step;          // change of the speed every tick, signed, unit/s
    std::uint64_t ticks;  // ticks that keep it, none when the ramp is not even
};

// The even part of a ramp from `speed` by `change` (signed) every tick
// towards `bound`: it stays a step clear of the bound and of the binade's
// edges.
even_ramp even_ramp_of(float speed, float change, float bound) {
    if (!std::isnormal(speed)) return {0, 0};
    int exponent;
    std::frexp(speed, &exponent);
    const double last_place = std::ldexp(1.0, exponent - std::numeric_limits<float>::digits);
    const double units = double(change) / last_place;
    const double whole = std::nearbyint(units);
    if (whole == 0 || std::fabs(units - whole) == 0.5) return {0, 0};
    const double step = whole * last_place;
    const double edge = step > 0 ? std::min(std::ldexp(1.0, exponent), double(bound))
                                 : std::max(std::ldexp(1.0, exponent - 1), double(bound));
    const double ticks = std::floor((edge - speed) / step) - 1;
    if (!(ticks > 0)) return {0, 0};
    return {step, std::min(even_ramp_limit, static_cast<std::uint64_t>(ticks))};
}

// The even part of the coming coordinated ramp; none while a lowered feed
// is being met, where the braking point is not monotonic in the ticks.
even_ramp even_coordinated_ramp(const segment& s) {
    const float change = s.dt * s.max_accel;
    if (s.accelerate == 0)
        return s.speed > s.min_speed ? even_ramp_of(s.speed, -change, s.min_speed) : even_ramp{0, 0};
    if (s.speed > *s.sp_limit) return {0, 0};
    return even_ramp_of(s.speed, change, std::min(*s.sp_limit, s.max_speed));
}

// The speeds of an even ramp, tick by tick, and their sums.
struct even_speeds {
    double first;  // unit/s
    double step;   // unit/s per tick
    double after(std::uint64_t ticks) const { return first + double(ticks) * step; }
    double sum(std::uint64_t ticks) const { return double(ticks) * first + step * double(ticks * (ticks + 1) / 2); }
};

// The most ticks, up to `most`, whose every tick k keeps `clear(k)`, found
// by halving: a clearance once lost stays lost as a ramp goes on.
template <class Clear>
std::uint64_t ticks_kept(std::uint64_t most, Clear clear) {
    std::uint64_t low = 0, high = most;
    while (low < high) {
        const std::uint64_t k = (low + high + 1) / 2;
        if (clear(k))
            low = k;
        else
            high = k - 1;
    }
    return low;
}

// Passes the coming ticks of a coordinated ramp, the speed changed tick
// by tick as the ordinary tick changes it, the travel summed; it stops a
// tick short of a braking point, an edge, an arrival or a readout.
// Returns the ticks passed.
std::uint64_t ramp_coordinated(segment& s) {
    // the path left before the first edge or arrival of any axis
    double room = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < axis_count; ++axis) {
        if (arrived(s, axis) || !(s.share[axis] > 0)) continue;
        const double axis_room = std::min(s.half_step[axis] - motion.inc[axis], distance_left(s, axis));
        room = std::min(room, axis_room / s.share[axis]);
    }
    const std::uint64_t readout_ticks = ticks_before_readout(s);
    const double left = s.total - s.current_vect;
    // whether the tick after a sum of `speeds`, from `speed` to `next`,
    // stays clear of the braking point and of the room
    auto clear = [&](double speeds, double speed, double next) {
        if (s.accelerate == 1 &&
            2 * double(s.max_accel) * (left - (speeds + coast_margin * speed) * s.dt) <= speed * speed - s.max_end_speed_sq)
            return false;
        return (speeds + (coast_margin + 1) * next) * s.dt < room;
    };
    const even_ramp even = even_coordinated_ramp(s);
    const even_speeds v{s.speed, even.step};
    std::uint64_t ticks = ticks_kept(std::min(even.ticks, readout_ticks), [&](std::uint64_t k) {
        return clear(v.sum(k - 1), v.after(k - 1), v.after(k));
    });
    double speeds = v.sum(ticks);  // sum of the speeds of the ticks passed
    s.speed = float(v.after(ticks));
    while (ticks < readout_ticks) {
        const float speed = next_coordinated_speed(s);
        if (!clear(speeds, s.speed, speed)) break;
        s.speed = speed;
        speeds += speed;
        ++ticks;
    }
    travel_path(s, speeds * s.dt);
    if (s.readouts) motion.display_count += float(ticks) * s.dt;
    return ticks;
}

// What one tick of travel changes.
struct travel_state {
    float speed;
    int accelerate;
    double current_vect;
    double current[axis_count];
    double inc[axis_count];
    float cur_sp[axis_count];
    int acc[axis_count];
};

travel_state travel_of(const segment& s) {
    travel_state t{s.speed, s.accelerate, s.current_vect, {}, {}, {}, {}};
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

// The even part of the coming ramp of one axis in independent mode; an
// axis at a steady speed keeps it as long as it likes.
even_ramp even_axis_ramp(const segment& s, int axis) {
    const axis_setup& a = s.axis[axis];
    const float speed = motion.cur_sp[axis];
    if (next_axis_speed(s, axis) == speed) return {0, no_event};
    const float change = a.accel * s.dt;
    if (s.acc[axis] == 0) return even_ramp_of(speed, -change, a.min_vel);
    return speed >= a.min_vel ? even_ramp_of(speed, change, a.vel) : even_ramp{0, 0};
}

// The independent counterpart of ramp_coordinated: every axis changes its
// own speed tick by tick and stops a tick short of its own braking point,
// edge or arrival.
std::uint64_t ramp_independent(segment& s) {
    double room[axis_count];  // travel before the axis's first edge or arrival
    double left[axis_count];
    for (int axis = 0; axis < axis_count; ++axis) {
        left[axis] = distance_left(s, axis);
        room[axis] = std::min(s.half_step[axis] - motion.inc[axis], left[axis]);
    }
    // whether the axis's tick after a sum of `speeds`, from `speed` to
    // `next`, stays clear of its braking point and of its room
    auto clear = [&](int axis, double speeds, double speed, double next) {
        const axis_setup& a = s.axis[axis];
        if (s.acc[axis] == 1 && 2 * double(a.accel) * (left[axis] - (speeds + coast_margin * speed) * s.dt) <=
                                    speed * speed - double(a.min_vel) * a.min_vel)
            return false;
        return (speeds + (coast_margin + 1) * next) * s.dt < room[axis];
    };
    const std::uint64_t readout_ticks = ticks_before_readout(s);
    even_speeds v[axis_count] = {};
    std::uint64_t most = std::min(readout_ticks, even_ramp_limit);
    for (int axis = 0; axis < axis_count; ++axis) {
        if (arrived(s, axis)) continue;
        const even_ramp even = even_axis_ramp(s, axis);
        v[axis] = {motion.cur_sp[axis], even.step};
        most = std::min(most, even.ticks);
    }
    std::uint64_t ticks = ticks_kept(most, [&](std::uint64_t k) {
        for (int axis = 0; axis < axis_count; ++axis)
            if (!arrived(s, axis) && !clear(axis, v[axis].sum(k - 1), v[axis].after(k - 1), v[axis].after(k)))
                return false;
        return true;
    });
    double speeds[axis_count] = {};  // sums of the speeds of the ticks passed
    for (int axis = 0; axis < axis_count; ++axis) {
        if (arrived(s, axis)) continue;
        speeds[axis] = v[axis].sum(ticks);
        motion.cur_sp[axis] = float(v[axis].after(ticks));
    }
    while (ticks < readout_ticks) {
        float next[axis_count];
        bool near_event = false;
        for (int axis = 0; axis < axis_count && !near_event; ++axis) {
            if (arrived(s, axis)) continue;
            next[axis] = next_axis_speed(s, axis);
            near_event = !clear(axis, speeds[axis], motion.cur_sp[axis], next[axis]);
        }
        if (near_event) break;
        for (int axis = 0; axis < axis_count; ++axis) {
            if (arrived(s, axis)) continue;
            motion.cur_sp[axis] = next[axis];
            speeds[axis] += next[axis];
        }
        ++ticks;
    }
    for (int axis = 0; axis < axis_count; ++axis) {
        if (arrived(s, axis)) continue;
        const double travel = speeds[axis] * s.dt;
        s.current[axis] += travel * s.sgn[axis];
        motion.inc[axis] += travel;
    }
    if (s.readouts) motion.display_count += float(ticks) * s.dt;
    return ticks;
}

// Passes what can be passed at once: a steady stretch or a ramp.
std::uint64_t travel_stretch(segment& s) {
    double travel[axis_count];
    if (steady_travel(s, travel)) {
        const std::uint64_t ticks = plain_ticks(s, travel);
        if (ticks == no_event) return 0;
        travel_steadily(s, travel, ticks);
        return ticks;
    }
    return s.coordinated ? ramp_coordinated(s) : ramp_independent(s);
}

}  // namespace

void coast(segment& s) {
    if (!undisturbed(s)) return;
    std::uint64_t passed = 0;
    while (passed < coast_limit && nothing_to_heed(s)) {
        passed += travel_stretch(s);
        // a stretch stops short of an event: the ticks up to it one by one
        coasted tick = coasted::plain;
        for (int near = 0; near <= coast_margin && tick == coasted::plain; ++near) {
            tick = coast_one_tick(s);
            if (tick != coasted::refused) ++passed;
        }
        if (tick == coasted::refused) break;
        if (tick == coasted::edges) {
            // made in their tick, as the ordinary tick makes them; an edge
            // may move a switch
            wait_ticks(passed);
            passed = 0;
            motion.fresh_edges = 0;
            make_edges(s);
            if (!undisturbed(s)) break;
        }
    }
    if (passed == 0) return;
    wait_ticks(passed);
    motion.fresh_edges = 0;
}

}  // namespace step_loop
