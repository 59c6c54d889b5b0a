// The step generator: one straight segment, one iteration per tick. Each
// iteration advances the planned position by one tick of travel, makes at
// most one whole step pulse per axis, watches the E-stop/hold line, the limit
// switches and the keys, and refreshes one readout now and then. In
// simulated time the ticks that only travel are passed at once
// (tick_skip.cpp).
#include <cmath>
#include <algorithm>
#include <initializer_list>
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

void add_travel(travel_sum* t, double travel) {
    const double add = travel + t->lost;
    const double sum = t->sum + add;
    // what the sum rounded off, exactly
    const double taken = sum - t->sum;
    t->lost = (t->sum - (sum - taken)) + (add - taken);
    t->sum = sum;
}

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

// ---- the step generator -----------------------------------------------------

namespace step_loop {

namespace {

constexpr int key_esc = 0x01;
constexpr int key_space = 0x39;
constexpr int key_faster = 0x21;  // F
constexpr int key_slower = 0x1F;  // S
constexpr int key_pause = 0x19;   // P

constexpr float min_speed_limit = 1e-5f;   // unit/s; below it nothing moves
constexpr int readouts_in_turn = 6;        // items 0..5 are refreshed in turn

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

// Writes the data register. A line of an axis whose step line was pulsed
// in this very tick is not changed before the next tick, so that a
// direction line is steady around the pulse before it.
void write_lines(const segment& s, unsigned char value) {
    unsigned char guarded = 0;
    for (const axis_setup& a : s.axis)
        if (motion.fresh_edges & a.sbit) guarded |= static_cast<unsigned char>(a.sbit | a.dbit);
    if ((motion.data ^ value) & guarded) next_tick();
    motion.fresh_edges |= static_cast<unsigned char>((motion.data ^ value) & s.step_lines);
    write_data_register(value);
    motion.data = value;
}

// A new step polarity moves every step line to the resting level of that
// polarity, before anything else is written. Where the steps fall on the
// travel does not change with it.
void apply_polarity(const segment& s) {
    if (s.hard->act_step == motion.act_step) return;
    motion.act_step = s.hard->act_step;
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

// An axis that reverses mirrors its accumulator around the half step and
// turns its phase, so the steps follow the net distance: the half step it
// meets first is the one it passed last. A direction line that changes is
// steady for a pulse length before anything else, even when the next tick
// comes at once after a late one: drivers ask about as long a set-up time
// before a step as they ask for the pulse.
void reverse_axes(segment& s) {
    for (int axis = 0; axis < axis_count; ++axis) {
        if (s.sgn[axis] == motion.prev_sign[axis]) continue;
        motion.step_phase[axis] ^= 1;
        motion.inc[axis] = s.half_step[axis] - motion.inc[axis];
        motion.prev_sign[axis] = s.sgn[axis];
    }
    const unsigned char before = motion.data;
    write_lines(s, static_cast<unsigned char>(s.dir | motion.step));
    if ((before ^ motion.data) & ~s.step_lines) hold_within_tick(s.pulse);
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
double tick_travel(const segment& s, int axis) {
    if (s.coordinated) return double(s.speed) * s.dt * s.share[axis];
    return double(s.dt) * motion.cur_sp[axis];
}

// Adds the axis's travel in this tick to its debounce sum. True when the
// sum has gone beyond the debounce distance; it starts afresh then.
bool debounced(const segment& s, int axis) {
    travel_sum& sum = motion.cur_debo[axis];
    add_travel(&sum, tick_travel(s, axis));
    if (!(distance_of(sum) > s.axis[axis].debo)) return false;
    sum = {};
    return true;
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
            motion.cur_debo[axis] = {};
            continue;
        }
        if (debounced(s, axis)) {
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
            motion.cur_debo[axis] = {};
            continue;
        }
        if (debounced(s, axis)) {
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

}  // namespace

void advance_coordinated(segment& s) {
    const double fraction = advance_path(s);
    for (int axis = 0; axis < axis_count; ++axis)
        if (!arrived(s, axis)) travel_axis(s, fraction, axis);
    for (int axis = 0; axis < axis_count; ++axis)
        if (arrived(s, axis)) clamp_arrival(s, axis);
}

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
        const axis_travel travel = own_travel(s, axis);
        s.current[axis] += travel.position;
        motion.inc[axis] += travel.accumulator;
        if (arrived(s, axis)) {
            clamp_arrival(s, axis);
            motion.cur_sp[axis] = 0;
        }
    }
}

// The step lines of `pulses` leave their rest together, stay out for the
// pulse length and come back, all inside the tick.
void make_pulses(const segment& s, unsigned char pulses) {
    const unsigned char out = motion.act_step == 1 ? static_cast<unsigned char>(motion.step | pulses)
                                                   : static_cast<unsigned char>(motion.step & ~pulses);
    write_data_register(static_cast<unsigned char>(s.dir | out));
    hold_within_tick(s.pulse);
    motion.data = static_cast<unsigned char>(s.dir | motion.step);
    write_data_register(motion.data);
    motion.fresh_edges |= pulses;
}

// Every half step of travel flips the axis's phase, and every other one, in
// the middle of a motor step's travel, makes the step: so the motor stands
// within half a step of the travel. Up to two half steps per axis and tick
// (one whole step, never two); what is left over stays in the accumulator.
unsigned char half_steps(segment& s, int axis) {
    unsigned char pulse = 0;
    const double half = s.half_step[axis];
    for (int flips = 0; flips < 2 && motion.inc[axis] > half; ++flips) {
        motion.inc[axis] -= half;
        if (motion.step_phase[axis] == 0) pulse = static_cast<unsigned char>(s.axis[axis].sbit);
        motion.step_phase[axis] ^= 1;
    }
    return pulse;
}

void make_edges(segment& s) {
    unsigned char pulses = 0;
    for (int axis = 0; axis < axis_count; ++axis) pulses |= half_steps(s, axis);
    if (pulses) make_pulses(s, pulses);
}

namespace {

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
    if (motion.readouts_refreshed) motion.readouts_refreshed();
}

// The segment is planned in float: a distance or path length beyond its
// range would make every rate of the plan infinite or no number, and the
// segment would never arrive.
bool plannable(const segment& s) {
    for (double d : s.dist)
        if (!std::isfinite(float(d))) return false;
    return std::isfinite(float(s.total));
}

// A distance too short to have a length in float, far below a step, is
// made at once, as a distance of 0 is. A path that short gives a plan whose
// every rate is 0, in which the speed never leaves 0; an axis that short
// beside others would find its share of a tick's travel below the least
// double, and never arrive.
bool below_planning(double distance) { return float(distance) == 0; }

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
    s.pulse = s.hard->step_pulse * 1e-6;
    s.readouts = s.soft->update_after == 0 && motion.readouts_shown;

    if (!plannable(s)) return status_unreachable;
    apply_polarity(s);
    if (dx == 0 && dy == 0 && dz == 0 && s.dist[axis_a] == 0) return status_done;
    if (below_planning(s.total)) {
        for (int axis = 0; axis < axis_count; ++axis) s.current[axis] = s.dist[axis];
        return status_done;
    }
    for (int axis = 0; axis < axis_count; ++axis) {
        if (!below_planning(s.dist[axis])) continue;
        s.current[axis] = s.dist[axis];
        s.share[axis] = 0;
    }
    if (s.soft->limit == 0) {
        for (int axis = 0; axis < axis_count; ++axis) {
            motion.limit[axis] = 1;
            motion.cur_debo[axis] = {};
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

}  // namespace step_loop

int move_machine(const hard_setup* hard_config, const soft_setup* soft_config, pos* current,
                 float* cur_speed, float* sp_limit, float max_end_speed_sq, double dist_x, double dist_y,
                 double dist_z, double dist_a, double total) {
    using namespace step_loop;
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
