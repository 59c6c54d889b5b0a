// The step generator: one straight segment, one iteration per tick. Each
// iteration advances the planned position by one tick of travel, makes at
// most one step-line edge per axis, watches the E-stop/hold line, the limit
// switches and the keys, and refreshes one readout now and then.
#include <cmath>
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

#include "kernel/kernel.h"

motion_state motion;

void reset_motion_state() { motion = motion_state{}; }

int overridden_limit(int axis) { return motion.limit[axis] == 1 ? 0 : motion.limit_dir[axis]; }

namespace {

float* component(unit_vect* v, int axis) {
    float* components[] = {&v->x, &v->y, &v->z, &v->a};
    return components[axis];
}

}  // namespace

void exchange_motion_axes(int first, int second) {
    std::swap(motion.limit[first], motion.limit[second]);
    const int first_trip = motion.limit_dir[first];
    motion.limit_dir[first] = motion.limit_dir[second];
    motion.limit_dir[second] = -first_trip;
    std::swap(motion.step_phase[first], motion.step_phase[second]);
    std::swap(motion.inc[first], motion.inc[second]);
    std::swap(motion.cur_debo[first], motion.cur_debo[second]);
    std::swap(motion.cur_sp[first], motion.cur_sp[second]);
    const int first_sign = motion.prev_sign[first];
    motion.prev_sign[first] = motion.prev_sign[second];
    motion.prev_sign[second] = -first_sign;
    for (unit_vect* v : {&motion.vect1, &motion.prev}) {
        const float first_direction = *component(v, first);
        *component(v, first) = *component(v, second);
        *component(v, second) = -first_direction;
    }
}

axis_setup axis_of(const hard_setup* h, int axis) {
    switch (axis) {
    case axis_x:
        return {h->x_per_step, h->accel_x, h->vel_x, h->min_vel_x, h->debo_x, h->back_x,
                h->x_sbit,     h->x_dbit,  h->x_lbit, h->x_ltrip,   h->x_pdir};
    case axis_y:
        return {h->y_per_step, h->accel_y, h->vel_y, h->min_vel_y, h->debo_y, h->back_y,
                h->y_sbit,     h->y_dbit,  h->y_lbit, h->y_ltrip,   h->y_pdir};
    case axis_z:
        return {h->z_per_step, h->accel_z, h->vel_z, h->min_vel_z, h->debo_z, h->back_z,
                h->z_sbit,     h->z_dbit,  h->z_lbit, h->z_ltrip,   h->z_pdir};
    default:
        return {h->a_per_step, h->accel_a, h->vel_a, h->min_vel_a, h->debo_a, h->back_a,
                h->a_sbit,     h->a_dbit,  h->a_lbit, h->a_ltrip,   h->a_pdir};
    }
}

// ---- helpers ----------------------------------------------------------------

int sign(float num) { return num < 0 ? -1 : 1; }

double total_vect(double x, double y, double z, double a) {
    if (x == 0 && y == 0 && z == 0) return std::fabs(a);
    return std::sqrt(x * x + y * y + z * z);
}

float get_max_4(float a, float b, float c, float d) {
    float largest = a;
    if (b > largest) largest = b;
    if (c > largest) largest = c;
    if (d > largest) largest = d;
    return largest;
}

namespace {

// `total` divided by the largest time-like ratio |distance| / axis rate: the
// path rate at which the most demanding axis just reaches its own rate.
float path_rate(float x, float y, float z, float a, float total, float rate_x, float rate_y, float rate_z,
                float rate_a) {
    if (total == 0) return 0;
    return total / get_max_4(float(std::fabs(x) / rate_x), float(std::fabs(y) / rate_y),
                             float(std::fabs(z) / rate_z), float(std::fabs(a) / rate_a));
}

}  // namespace

float get_max_accel(const hard_setup* h, float x, float y, float z, float a, float total) {
    return path_rate(x, y, z, a, total, h->accel_x, h->accel_y, h->accel_z, h->accel_a);
}

float get_max_speed(const hard_setup* h, float x, float y, float z, float a, float total) {
    return path_rate(x, y, z, a, total, h->vel_x, h->vel_y, h->vel_z, h->vel_a);
}

float get_min_speed(const hard_setup* h, float x, float y, float z, float a, float total) {
    return path_rate(x, y, z, a, total, h->min_vel_x, h->min_vel_y, h->min_vel_z, h->min_vel_a);
}

// ---- the step generator -----------------------------------------------------

namespace {

constexpr int key_esc = 0x01;
constexpr int key_space = 0x39;
constexpr int key_faster = 0x21;  // F
constexpr int key_slower = 0x1F;  // S
constexpr int key_pause = 0x19;   // P

constexpr float min_speed_limit = 1e-5f;   // unit/s; below it nothing moves
constexpr double arrival_margin = 0.0001;  // unit; braking is not planned closer to the end
constexpr float display_period = 0.015f;   // s between two readout refreshes
constexpr int readouts_in_turn = 6;        // items 0..5 are refreshed in turn

// Everything one call of move_machine keeps while it runs.
struct segment {
    const hard_setup* hard;
    const soft_setup* soft;
    axis_setup axis[axis_count];
    double half_step[axis_count];  // travel of half a step, unit
    double share[axis_count];      // |distance| / path length (coordinated)
    unsigned char step_lines;    // the four step line masks together
    bool coordinated;            // else independent mode
    double dist[axis_count];     // signed distance of each axis, unit
    int sgn[axis_count];         // xs ... as: direction sign of each axis
    double current[axis_count];  // signed travel so far, unit
    double total;                // path length, unit
    double current_vect;         // path travelled so far, unit (coordinated)
    unsigned char dir;           // direction lines of this segment
    float dt;                    // tick period, s
    float speed;                 // path speed, unit/s (coordinated)
    float* sp_limit;             // path speed limit, unit/s; the feed-rate keys change it
    float max_end_speed_sq;      // (unit/s)^2
    float max_accel;             // path acceleration, unit/s^2
    float max_speed;             // path velocity limit, unit/s
    float min_speed;             // path start/stop velocity, unit/s
    float speed_inc;             // feed-rate key step, unit/s
    int accelerate;              // coordinated: 1 while not yet braking
    int acc[axis_count];         // independent: 1 while the axis is not yet braking
    int break_flag;              // independent: a break has shortened the axes
    int msg;                     // status to return
    int inputs;                  // latest status snapshot, pin levels
    bool readouts;               // the readouts are refreshed during the motion
};

bool arrived(const segment& s, int axis) {
    return s.sgn[axis] > 0 ? s.current[axis] >= s.dist[axis] : s.current[axis] <= s.dist[axis];
}

bool all_arrived(const segment& s) {
    for (int axis = 0; axis < axis_count; ++axis)
        if (!arrived(s, axis)) return false;
    return true;
}

bool linear_axes_still(const segment& s) {
    return s.dist[axis_x] == 0 && s.dist[axis_y] == 0 && s.dist[axis_z] == 0;
}

void zero_axis_speeds() {
    for (float& speed : motion.cur_sp) speed = 0;
}

// Takes `code` out of `key` when it is the latest key; true when it was.
bool consume_key(int code) { return key.compare_exchange_strong(code, 0); }

void next_tick() {
    wait_tick();
    motion.fresh_edges = 0;
}

// Writes the data register. A line of an axis whose step line changed in
// this very tick is not changed again before the next tick, so that every
// pulse is at least one tick wide and a direction line is steady around the
// edge before it.
void write_lines(const segment& s, unsigned char value) {
    unsigned char guarded = 0;
    for (const axis_setup& a : s.axis)
        if (motion.fresh_edges & a.sbit) guarded |= static_cast<unsigned char>(a.sbit | a.dbit);
    if ((motion.data ^ value) & guarded) next_tick();
    motion.fresh_edges |= static_cast<unsigned char>((motion.data ^ value) & s.step_lines);
    write_data_register(value);
    motion.data = value;
}

}  // namespace

// The auxiliary distance after the switch and the follow mode: off moves
// nothing; following copies the followed axis in the auxiliary unit unless
// an explicit auxiliary distance is given.
double auxiliary_distance(const soft_setup* soft, double dx, double dy, double dz, double da) {
    if (soft->a_status == 0) return 0;
    if (da != 0) return da;
    double followed = 0;
    switch (soft->a_follow) {
    case 1: followed = dx; break;
    case 2: followed = dy; break;
    case 3: followed = dz; break;
    default: return da;
    }
    if (soft->units == 1 && soft->a_units == 2) return followed * 25.4;
    if (soft->units == 2 && soft->a_units == 1) return followed / 25.4;
    return followed;
}

namespace {

// A new step polarity moves every step line to the resting level of that
// polarity, before anything else is written.
void apply_polarity(const segment& s) {
    if (s.hard->act_step == motion.act_step) return;
    motion.act_step = s.hard->act_step;
    for (int& phase : motion.step_phase) phase ^= 1;
    motion.step ^= s.step_lines;
    write_lines(s, motion.step);
}

unsigned char direction_byte(const segment& s) {
    unsigned char dir = 0;
    for (int axis = 0; axis < axis_count; ++axis) {
        const axis_setup& a = s.axis[axis];
        const bool aux_off = axis == axis_a && s.soft->a_status != 1;
        const bool set = aux_off || (a.pdir == 1 && s.dist[axis] > 0) || (a.pdir == 0 && s.dist[axis] < 0);
        if (set) dir |= static_cast<unsigned char>(a.dbit);
    }
    return dir;
}

// An axis that reverses puts its step line to rest and mirrors its
// accumulator around the half step, so the steps follow the net distance.
void reverse_axes(segment& s) {
    for (int axis = 0; axis < axis_count; ++axis) {
        if (s.sgn[axis] == motion.prev_sign[axis]) continue;
        const unsigned char bit = static_cast<unsigned char>(s.axis[axis].sbit);
        if (motion.act_step == 1)
            motion.step &= static_cast<unsigned char>(~bit);
        else
            motion.step |= bit;
        motion.step_phase[axis] ^= 1;
        motion.inc[axis] = s.half_step[axis] - motion.inc[axis];
        motion.prev_sign[axis] = s.sgn[axis];
    }
    write_lines(s, static_cast<unsigned char>(s.dir | motion.step));
}

void plan_coordinated(segment& s, float entry_speed) {
    s.speed_inc = linear_axes_still(s) ? s.soft->a_speed_inc : s.soft->speed_inc;
    const float x = float(s.dist[axis_x]), y = float(s.dist[axis_y]), z = float(s.dist[axis_z]),
                a = float(s.dist[axis_a]), total = float(s.total);
    s.max_accel = get_max_accel(s.hard, x, y, z, a, total);
    s.max_speed = get_max_speed(s.hard, x, y, z, a, total);
    s.min_speed = get_min_speed(s.hard, x, y, z, a, total);
    s.speed = entry_speed;
    const float limit = *s.sp_limit;
    if (s.speed < s.min_speed && limit >= s.min_speed) s.speed = s.min_speed;
    // A feed slower than the start/stop velocity runs at constant speed.
    if (s.speed < limit && limit < s.min_speed) s.min_speed = s.speed = limit;
}

bool hold_line_mode(const segment& s) { return s.soft->e_stop != 0 && s.soft->e_stop != 1; }

bool estop_tripped(const segment& s) { return e_stop_tripped(s.hard, s.inputs); }

bool program_ending() { return ending.load(std::memory_order_relaxed) != 0; }

// E-stop ends the segment between two ticks; a hold line freezes it until
// the line clears, or Esc (or the program's end) gives up. True when the
// segment ends.
bool check_estop(segment& s) {
    if (s.soft->e_stop == 0 || !estop_tripped(s)) return false;
    if (!hold_line_mode(s)) {
        s.msg = status_estop;
        return true;
    }
    while (estop_tripped(s)) {
        if (consume_key(key_esc) || program_ending()) {
            s.msg = status_estop;
            return true;
        }
        next_tick();
        s.inputs = status_snapshot();
    }
    return false;
}

// Travel of one axis in this tick, before the speed update.
float tick_travel(const segment& s, int axis) {
    if (s.coordinated) return float(s.speed * s.dt * s.share[axis]);
    return s.dt * motion.cur_sp[axis];
}

// A switch must read tripped over more than the debounce distance of the
// axis's own travel to stop an armed axis, and an overridden switch must
// read clear as long to be armed again. True when the segment ends.
bool check_limits(segment& s) {
    if (s.soft->limit != 1) return false;
    const int axes = s.soft->a_status == 1 ? axis_count : axis_a;
    for (int axis = 0; axis < axes; ++axis) {
        if (motion.limit[axis] != 1) continue;
        const axis_setup& a = s.axis[axis];
        if (!tripped(s.inputs, a.lbit, a.ltrip)) {
            motion.cur_debo[axis] = 0;
            continue;
        }
        motion.cur_debo[axis] += tick_travel(s, axis);
        if (motion.cur_debo[axis] > a.debo) {
            motion.cur_debo[axis] = 0;
            motion.limit[axis] = 0;
            motion.limit_dir[axis] = s.sgn[axis];
            s.msg = (s.sgn[axis] == 1 ? status_limit_positive : status_limit_negative) + axis;
            return true;
        }
    }
    for (int axis = 0; axis < axes; ++axis) {
        if (motion.limit[axis] != 0) continue;
        const axis_setup& a = s.axis[axis];
        if (tripped(s.inputs, a.lbit, a.ltrip)) {
            motion.cur_debo[axis] = 0;
            continue;
        }
        motion.cur_debo[axis] += tick_travel(s, axis);
        if (motion.cur_debo[axis] > a.debo) {
            motion.cur_debo[axis] = 0;
            motion.limit[axis] = 1;
            s.msg = status_limit_free;
            return true;
        }
    }
    return false;
}

// An axis that reached or passed its end gives its overshoot back to the
// accumulator and stands exactly at its distance.
void clamp_arrival(segment& s, int axis) {
    motion.inc[axis] -= s.sgn[axis] * s.current[axis] - s.sgn[axis] * s.dist[axis];
    s.current[axis] = s.dist[axis];
}

// The path speed after one more tick at the current braking state.
float next_coordinated_speed(const segment& s) {
    const float change = s.dt * s.max_accel;
    if (s.accelerate == 1) {
        const float limit = std::min(*s.sp_limit, s.max_speed);
        if (s.speed <= *s.sp_limit) return std::min(s.speed + change, limit);
        return std::max(s.speed - change, limit);
    }
    // Braking never raises a speed that is already below the floor.
    return std::max(s.speed - change, std::min(s.speed, s.min_speed));
}

// Moves every axis that has not arrived by its share of `path`.
void travel_path(segment& s, double path) {
    s.current_vect += path;
    const double f = path / s.total;
    for (int axis = 0; axis < axis_count; ++axis) {
        if (arrived(s, axis)) continue;
        s.current[axis] += f * s.dist[axis];
        motion.inc[axis] += f * std::fabs(s.dist[axis]);
    }
}

// True when braking must begin at `speed` with `left` of the path to go:
// the deceleration that ends it at end speed^2 `end_sq`, (end_sq - speed^2)
// / (2 left), is no less than the acceleration `accel` allows.
bool braking_due(double end_sq, float speed, double left, float accel) {
    const double loss = end_sq - double(speed) * speed;  // (unit/s)^2, < 0 to slow down
    const double twice_left = 2 * left;
    // Well before the braking point the quotient lies above -accel by more
    // than 2^-40 of it, far beyond any rounding, and the product tells so:
    // the division is left to the few ticks near the point.
    const double bound = -double(accel) * twice_left;
    if (loss > bound + std::fabs(bound) * 0x1p-40) return false;
    return -accel >= loss / twice_left;
}

void advance_coordinated(segment& s) {
    if (s.accelerate == 1 && s.current_vect + arrival_margin < s.total &&
        braking_due(s.max_end_speed_sq, s.speed, s.total - s.current_vect, s.max_accel))
        s.accelerate = 0;
    s.speed = next_coordinated_speed(s);
    travel_path(s, double(s.speed) * s.dt);
    for (int axis = 0; axis < axis_count; ++axis)
        if (arrived(s, axis)) clamp_arrival(s, axis);
}

// The speed of one axis after one more tick at its braking state.
float next_axis_speed(const segment& s, int axis) {
    const axis_setup& a = s.axis[axis];
    const float sp = motion.cur_sp[axis];
    if (s.acc[axis] == 1 && sp < a.vel) return std::min(std::max(sp + a.accel * s.dt, a.min_vel), a.vel);
    if (s.acc[axis] == 0 && sp > a.min_vel) return std::max(sp - a.accel * s.dt, a.min_vel);
    return sp;
}

double distance_left(const segment& s, int axis) { return s.sgn[axis] * s.dist[axis] - s.sgn[axis] * s.current[axis]; }

void advance_independent(segment& s) {
    for (int axis = 0; axis < axis_count; ++axis) {
        const double left = distance_left(s, axis);
        if (s.acc[axis] != 1 || !(arrival_margin < left)) continue;
        const axis_setup& a = s.axis[axis];
        if (braking_due(double(a.min_vel) * a.min_vel, motion.cur_sp[axis], left, a.accel)) s.acc[axis] = 0;
    }
    for (int axis = 0; axis < axis_count; ++axis)
        if (!arrived(s, axis)) motion.cur_sp[axis] = next_axis_speed(s, axis);
    for (int axis = 0; axis < axis_count; ++axis) {
        if (arrived(s, axis)) continue;
        const double travel = double(s.dt) * motion.cur_sp[axis];
        s.current[axis] += travel * s.sgn[axis];
        motion.inc[axis] += travel;
        if (arrived(s, axis)) {
            clamp_arrival(s, axis);
            motion.cur_sp[axis] = 0;
        }
    }
}

// Every half step of travel toggles the step line, at most once per axis
// and tick; what is left over stays in the accumulator.
void make_edges(segment& s) {
    unsigned char step = motion.step;
    for (int axis = 0; axis < axis_count; ++axis) {
        const double half = s.half_step[axis];
        if (!(motion.inc[axis] > half)) continue;
        motion.inc[axis] -= half;
        const unsigned char bit = static_cast<unsigned char>(s.axis[axis].sbit);
        const bool high = step & bit;
        const int phase = motion.step_phase[axis];
        if (motion.act_step == 1) {
            if (high)
                step &= static_cast<unsigned char>(~bit);
            else if (phase == 0)
                step |= bit;
        } else {
            if (!high)
                step |= bit;
            else if (phase == 1)
                step &= static_cast<unsigned char>(~bit);
        }
        motion.step_phase[axis] ^= 1;
    }
    if (step == motion.step) return;
    motion.step = step;
    write_lines(s, static_cast<unsigned char>(s.dir | step));
}

// True when every axis has arrived; the path speed then settles on the end
// speed when it has come down to the start/stop velocity, but never above
// the feed: a corner that allows the start/stop velocity must not carry a
// slower feed up to it.
bool check_completion(segment& s) {
    if (!all_arrived(s)) return false;
    if (s.coordinated && s.speed <= s.min_speed && s.min_speed * s.min_speed >= s.max_end_speed_sq)
        s.speed = std::min(float(std::sqrt(s.max_end_speed_sq)), std::max(s.speed, *s.sp_limit));
    return true;
}

void show_feed_rate(const segment& s) { update_display(s.soft, 0, 0, 0, 0, 0, 0, *s.sp_limit, 6); }

// After a break in independent mode every axis runs out within its own
// stopping distance.
void shorten_to_stop(segment& s) {
    for (int axis = 0; axis < axis_count; ++axis) {
        const double remaining = std::fabs(s.dist[axis] - s.current[axis]);
        const double sp = motion.cur_sp[axis];
        const double stop = sp * sp / (2 * s.axis[axis].accel);
        s.dist[axis] = s.current[axis] + sign(float(s.dist[axis])) * std::fmin(remaining, stop);
    }
}

// Esc or Space, or the program asked to end.
bool break_requested() { return program_ending() || consume_key(key_space) || consume_key(key_esc); }

// Feed-rate, pause and break keys, and the end of a held-key jog. True when
// the segment ends. With the keys off (a take-up, a run-out) nothing breaks.
bool handle_keys(segment& s) {
    const int keyboard = s.soft->keyboard;
    const bool jog_over = s.coordinated && keyboard == 2 && jogging.load() == 0;
    if (key.load(std::memory_order_relaxed) == 0 && !program_ending()) return jog_over;
    if (keyboard == 1 && s.coordinated) {
        if (consume_key(key_faster)) {
            *s.sp_limit += s.speed_inc;
            show_feed_rate(s);
        } else if (consume_key(key_slower)) {
            if (*s.sp_limit - s.speed_inc > 0) *s.sp_limit -= s.speed_inc;
            show_feed_rate(s);
        }
    }
    // A pause request never hides a break that is already running out; it
    // brings the segment to rest at its end.
    if (consume_key(key_pause) && s.msg != status_break) {
        s.msg = status_pause;
        s.max_end_speed_sq = 0;
    }
    if (s.coordinated) {
        if (keyboard != 0 && break_requested()) {
            s.msg = status_break;
            return true;
        }
        return jog_over;
    }
    if (s.break_flag == 0 && break_requested()) {
        s.msg = status_break;
        s.break_flag = 1;
        shorten_to_stop(s);
    }
    return false;
}

void refresh_readout(const segment& s, const pos* current) {
    if (!s.readouts) return;
    motion.display_count += s.dt;
    if (!(motion.display_count > display_period)) return;
    motion.display_count = 0;
    float speed, a_speed;
    if (s.coordinated) {
        speed = linear_axes_still(s) ? 0 : s.speed;
        a_speed = float(s.sgn[axis_a] * s.dist[axis_a] * s.speed / s.total);
    } else {
        const float* sp = motion.cur_sp;
        speed = std::sqrt(sp[axis_x] * sp[axis_x] + sp[axis_y] * sp[axis_y] + sp[axis_z] * sp[axis_z]);
        a_speed = sp[axis_a];
    }
    update_display(s.soft, current->x_pos + s.current[axis_x], current->y_pos + s.current[axis_y],
                   current->z_pos + s.current[axis_z], current->a_pos + s.current[axis_a], speed, a_speed, 0,
                   motion.display);
    motion.display = (motion.display + 1) % readouts_in_turn;
}

// ---- coasting in simulated time ---------------------------------------------
// Nobody waits for the ticks of simulated time, so the ticks in which the
// machine only travels (no arrival, no readout, no key and no switch to
// heed) are passed over with none of the tick's other work. A stretch at
// steady speed, or the even part of a ramp, is passed at once, a margin
// short of its next event; the ticks up to the event go one by one, as the
// ordinary tick computes them. A tick whose only event is a step edge makes
// it here; any other event is left to the loop.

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

// The segment is planned in float: a distance or path length beyond its
// range would make every rate of the plan infinite or no number, and the
// segment would never arrive.
bool plannable(const segment& s) {
    for (double d : s.dist)
        if (!std::isfinite(float(d))) return false;
    return std::isfinite(float(s.total));
}

// A path too short to have a length in float gives a plan whose every rate
// is 0, in which the speed never leaves 0; far below a step, it is made at
// once, as a segment of no length is.
bool below_planning(const segment& s) { return float(s.total) == 0; }

// A completed segment has travelled exactly its distances, so the
// position always receives the travel made.
void advance_position(pos* current, const segment& s) {
    current->x_pos += s.current[axis_x];
    current->y_pos += s.current[axis_y];
    current->z_pos += s.current[axis_z];
    current->a_pos += s.current[axis_a];
}

// Steps 1 to 9 before the first tick. Returns 0 when the segment is to run,
// else the status to return at once.
int prepare(segment& s, float* cur_speed, double dx, double dy, double dz, double da) {
    for (int axis = 0; axis < axis_count; ++axis) {
        s.axis[axis] = axis_of(s.hard, axis);
        s.half_step[axis] = double(s.axis[axis].per_step / 2);
        s.step_lines |= static_cast<unsigned char>(s.axis[axis].sbit);
        s.acc[axis] = 1;
    }
    s.dist[axis_x] = dx;
    s.dist[axis_y] = dy;
    s.dist[axis_z] = dz;
    s.dist[axis_a] = auxiliary_distance(s.soft, dx, dy, dz, da);
    for (int axis = 0; axis < axis_count; ++axis) {
        s.sgn[axis] = sign(float(s.dist[axis]));
        s.share[axis] = s.total > 0 ? std::fabs(s.dist[axis]) / s.total : 0;
    }
    s.msg = status_done;
    s.accelerate = 1;
    s.dt = s.soft->dt;
    s.readouts = s.soft->update_after == 0 && motion.readouts_shown;

    if (!plannable(s)) return status_unreachable;
    apply_polarity(s);
    if (dx == 0 && dy == 0 && dz == 0 && s.dist[axis_a] == 0) return status_done;
    if (below_planning(s)) {
        for (int axis = 0; axis < axis_count; ++axis) s.current[axis] = s.dist[axis];
        return status_done;
    }
    if (s.soft->limit == 0) {
        for (int axis = 0; axis < axis_count; ++axis) {
            motion.limit[axis] = 1;
            motion.cur_debo[axis] = 0;
        }
    }
    if (std::fabs(*s.sp_limit) < min_speed_limit) return status_no_feed;
    s.coordinated = *s.sp_limit > 0;
    s.dir = direction_byte(s);
    reverse_axes(s);
    if (s.coordinated) {
        plan_coordinated(s, *cur_speed);
    } else {
        *cur_speed = 0;
    }
    return 0;
}

}  // namespace

int move_machine(const hard_setup* hard_config, const soft_setup* soft_config, pos* current,
                 float* cur_speed, float* sp_limit, float max_end_speed_sq, double dist_x, double dist_y,
                 double dist_z, double dist_a, double total) {
    segment s{};
    s.hard = hard_config;
    s.soft = soft_config;
    s.sp_limit = sp_limit;
    s.max_end_speed_sq = max_end_speed_sq;
    s.total = total;
    if (int early = prepare(s, cur_speed, dist_x, dist_y, dist_z, dist_a)) {
        advance_position(current, s);
        return early;
    }

    const bool watch_inputs = soft_config->limit == 1 || soft_config->e_stop != 0;
    const bool simulated = simulated_time();
    for (;;) {
        next_tick();
        if (watch_inputs) s.inputs = status_snapshot();
        if (check_estop(s)) break;
        if (check_limits(s)) break;
        if (s.coordinated)
            advance_coordinated(s);
        else
            advance_independent(s);
        make_edges(s);
        if (check_completion(s)) break;
        if (handle_keys(s)) break;
        refresh_readout(s, current);
        if (simulated) coast(s);
    }

    // The next independent move starts every axis from rest, whatever
    // ended this one.
    zero_axis_speeds();
    advance_position(current, s);
    *cur_speed = s.coordinated ? s.speed : 0;
    return s.msg;
}
