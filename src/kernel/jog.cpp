// Jogging and homing: the two manual motions of the console, each made of
// single straight elements through `move` with no successor.
#include <cmath>

#include "kernel/kernel.h"

namespace {

constexpr double unbounded = 9999;            // unit; far beyond any travel
constexpr double smallest_increment = 1e-06;  // unit; less moves nothing
constexpr int passes = 4;                     // seek passes of homing

enum jog_type { jog_fast = 0, jog_slow = 1, jog_increment = 2 };

// The console's axis number (1 X, 2 Y, 3 Z, 4 auxiliary) as an axis index;
// -1 for any other number.
int axis_index(int number) { return number >= 1 && number <= axis_count ? number - 1 : -1; }

float fast_jog_speed(const soft_setup* s, int axis) {
    const float speeds[axis_count] = {s->fjog_x, s->fjog_y, s->fjog_z, s->fjog_a};
    return speeds[axis];
}

float slow_jog_speed(const soft_setup* s, int axis) {
    const float speeds[axis_count] = {s->sjog_x, s->sjog_y, s->sjog_z, s->sjog_a};
    return speeds[axis];
}

int home_direction(const soft_setup* s, int axis) {
    const int directions[axis_count] = {s->home_x, s->home_y, s->home_z, s->home_a};
    return directions[axis];
}

void zero_position(pos* p, int axis) {
    double* fields[axis_count] = {&p->x_pos, &p->y_pos, &p->z_pos, &p->a_pos};
    *fields[axis] = 0;
}

// One straight element by `d` with no successor.
int move_straight(const hard_setup* hard, soft_setup* soft, pos* pt, float* cur_speed, float* sp_limit,
                  const double d[axis_count], int object) {
    return move(hard, soft, pt, cur_speed, sp_limit, d[axis_x], d[axis_y], d[axis_z], d[axis_a], 0, object, 0, 0,
                0, 0, 0, 0);
}

// The distances of a move of `length` along axis index `axis` (none: 0).
void along_axis(double d[axis_count], int axis, double length) {
    for (int i = 0; i < axis_count; ++i) d[i] = i == axis ? length : 0;
}

double position_on(const pos* p, int axis) {
    const double v[axis_count] = {p->x_pos, p->y_pos, p->z_pos, p->a_pos};
    return v[axis];
}

// The travel of a move that lasts as long as a key is held or a switch is
// sought: `unbounded` in direction `dir`, but on an axis of very fine steps
// no farther than a step short of what the kernel can reach, which it
// would refuse.
double open_travel(const hard_setup* hard, const pos* pt, int axis, int dir) {
    const double edge = (max_reach_steps - 1) * axis_of(hard, axis).per_step;
    const double room = edge - dir * position_on(pt, axis);
    return dir * std::fmax(0.0, std::fmin(unbounded, room));
}

// The homing speeds stand in for the maximum velocities, and following is
// off, for the duration of a homing sequence.
struct homing_settings {
    float vel_x, vel_y, vel_z, vel_a;
    int a_follow;
};

homing_settings enter_homing(hard_setup* hard, soft_setup* soft) {
    const homing_settings saved{hard->vel_x, hard->vel_y, hard->vel_z, hard->vel_a, soft->a_follow};
    hard->vel_x = hard->h_spd_x;
    hard->vel_y = hard->h_spd_y;
    hard->vel_z = hard->h_spd_z;
    hard->vel_a = hard->h_spd_a;
    soft->a_follow = 0;
    return saved;
}

void leave_homing(hard_setup* hard, soft_setup* soft, const homing_settings& saved) {
    hard->vel_x = saved.vel_x;
    hard->vel_y = saved.vel_y;
    hard->vel_z = saved.vel_z;
    hard->vel_a = saved.vel_a;
    soft->a_follow = saved.a_follow;
}

// Seek direction of a requested axis: the given one, or the configured home
// direction for 0; the auxiliary axis only while it is switched on.
void request_axis(const soft_setup* soft, int seek[axis_count], int number, int dir) {
    const int axis = axis_index(number);
    if (axis < 0 || (axis == axis_a && soft->a_status != 1)) return;
    seek[axis] = dir != 0 ? dir : home_direction(soft, axis);
}

// The axis whose limit a status 3..10 names; -1 for other statuses.
int tripped_axis(int status) {
    if (status < status_limit_positive || status >= status_limit_free) return -1;
    return (status - status_limit_positive) % axis_count;
}

bool stops_homing(int status) { return status == status_estop || status == status_break; }

// A switch left overridden by an earlier trip in the direction of the seek
// (a limit dialog left with Alt-Backspace, a back-off cut short) would let
// the seek run on into the hard stop: the axis is armed again, so that the
// switch, still pressed, stops it. A switch overridden at the other end of
// the travel stays so until the axis has left it.
void arm_for_seek(int axis, int dir) {
    if (overridden_limit(axis) != dir) return;
    motion.limit[axis] = 1;
    motion.cur_debo[axis] = {};
}

// Drives every seeking axis towards its switch at once; an axis stops
// seeking when its switch trips. Returns 1 or the status that ends homing.
int seek_switches(const hard_setup* hard, soft_setup* soft, pos* pt, const int seek[axis_count]) {
    bool seeking[axis_count];
    for (int axis = 0; axis < axis_count; ++axis) seeking[axis] = seek[axis] != 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (int axis = 0; axis < axis_count; ++axis)
            if (seeking[axis]) arm_for_seek(axis, seek[axis]);
        double d[axis_count];
        for (int axis = 0; axis < axis_count; ++axis)
            d[axis] = seeking[axis] ? open_travel(hard, pt, axis, seek[axis]) : 0;
        float cur_speed = 0, sp_limit = -1;
        const int status = move_straight(hard, soft, pt, &cur_speed, &sp_limit, d, element_rapid);
        if (stops_homing(status)) return status;
        const int axis = tripped_axis(status);
        if (axis >= 0) seeking[axis] = false;
    }
    return status_done;
}

// Creeps each requested axis off its switch at its start/stop velocity,
// X first; the step generator stops it once the switch has read clear over
// the debounce distance, and that point becomes the axis's zero.
int back_off(const hard_setup* hard, soft_setup* soft, pos* pt, const int seek[axis_count]) {
    for (int axis = 0; axis < axis_count; ++axis) {
        if (seek[axis] == 0) continue;
        double d[axis_count];
        along_axis(d, axis, open_travel(hard, pt, axis, -seek[axis]));
        float cur_speed = 0, sp_limit = axis_of(hard, axis).min_vel;
        const int status = move_straight(hard, soft, pt, &cur_speed, &sp_limit, d, element_line);
        if (stops_homing(status)) return status;
        zero_position(pt, axis);
    }
    return status_done;
}

}  // namespace

int jog(const hard_setup* hard_config, soft_setup* soft_config, pos* pt, int type, double inc, int axis_number,
        int dir) {
    const int axis = axis_index(axis_number);
    if (axis < 0) return status_done;
    float sp_limit = type == jog_slow ? slow_jog_speed(soft_config, axis) : fast_jog_speed(soft_config, axis);
    float cur_speed = 0;
    double d[axis_count];

    if (type == jog_increment) {
        if (std::fabs(inc) < smallest_increment) inc = 0;
        along_axis(d, axis, inc * dir);
        return move_straight(hard_config, soft_config, pt, &cur_speed, &sp_limit, d, element_line);
    }

    // Held key: the move lasts until the hook sees the key come up (or saw
    // it come up before the move began), or a break.
    soft_config->keyboard = 2;
    jogging.store(1);
    along_axis(d, axis, open_travel(hard_config, pt, axis, dir));
    const int status = move_straight(hard_config, soft_config, pt, &cur_speed, &sp_limit, d, element_line);
    soft_config->keyboard = 1;
    if (type == jog_slow || (status != status_done && status != status_pause)) return status;

    // A fast jog brakes from its release speed over its own stopping
    // distance, also when a pause was asked for during it.
    const double v = cur_speed;
    along_axis(d, axis, v * v / (2 * axis_of(hard_config, axis).accel) * dir);
    const int run_out = move_straight(hard_config, soft_config, pt, &cur_speed, &sp_limit, d, element_line);
    return status == status_pause && run_out == status_done ? status_pause : run_out;
}

int homing(hard_setup* hard_config, soft_setup* soft_config, pos* pt, int id1, int dir1, int id2, int dir2) {
    const homing_settings saved = enter_homing(hard_config, soft_config);
    int seek[axis_count] = {};
    request_axis(soft_config, seek, id1, dir1);
    request_axis(soft_config, seek, id2, dir2);
    int status = seek_switches(hard_config, soft_config, pt, seek);
    if (!stops_homing(status)) status = back_off(hard_config, soft_config, pt, seek);
    leave_homing(hard_config, soft_config, saved);
    return status;
}
