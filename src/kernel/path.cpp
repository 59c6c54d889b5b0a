// Path interpolation: one programmed element (line, arc or helix in one of
// the three planes, or an independent rapid) cut into straight pieces for
// the step generator, with backlash take-ups before reversing pieces, end
// speeds from the look-ahead and a smooth run-out after a break.
#include <cmath>

#include "kernel/kernel.h"

namespace {

constexpr double pi = 3.14159265359;
constexpr double half_pi = 1.570796326795;

struct element {
    double x, y, z, a;  // distances, or for arcs centre offset and travels, unit
    double angle;       // arc sweep, rad
    int object;         // element_kind
};

bool is_arc(int object) {
    return object == element_arc_xy || object == element_arc_yz || object == element_arc_zx;
}

double position_of(const pos* p, int axis) {
    const double v[axis_count] = {p->x_pos, p->y_pos, p->z_pos, p->a_pos};
    return v[axis];
}

// A piece given per axis index.
struct piece {
    double d[axis_count];  // unit
    float f(int axis) const { return float(d[axis]); }
    double length() const { return total_vect(d[axis_x], d[axis_y], d[axis_z], d[axis_a]); }
};

// The direction of the last piece that moved each axis; axes that stand
// keep what they had.
void remember_direction(const unit_vect& v) {
    unit_vect& vect1 = motion.vect1;
    if (v.x != 0) vect1.x = v.x;
    if (v.y != 0) vect1.y = v.y;
    if (v.z != 0) vect1.z = v.z;
    if (v.a != 0) vect1.a = v.a;
}

unit_vect start_direction(const element& e) {
    unit_vect v;
    get_unit_vect(&v, e.x, e.y, e.z, e.a, e.angle, e.object);
    return v;
}

// End speed^2 of an element whose end is (x1 .. a1) over `total1` (a line's
// distances and length, or an arc's end tangent and 1) before `next`, and
// the elements queued after it when `queue` looks further.
float end_speed_sq(const hard_setup* hard, const float end[axis_count], float total1, const unit_vect& vect3,
                   const element& next, const queue_view& queue, int backlash_ahead) {
    if (backlash_ahead || next.object == element_rapid) return 0;
    const float corner = max_speed_sq(hard, end[axis_x], end[axis_y], end[axis_z], end[axis_a], total1, &vect3);
    if (queue.count > 1) return std::fmin(corner, entry_limit_sq(queue.plans, queue.count));
    if (next.object != element_line) return corner;
    const double total3 = total_vect(next.x, next.y, next.z, next.a);
    return std::fmin(corner, max_speed_sq_line(hard, next.x, next.y, next.z, next.a, total3));
}

// The highest end speed^2 the feeds allow at a joint: neither the element's
// own feed `feed` nor its successor's `next_feed` (< 0: no limit).
float feed_cap_sq(float feed, float next_feed) {
    const float cap = next_feed >= 0 ? std::fmin(feed, next_feed) : feed;
    return cap * cap;
}

// Runs one piece and counts the travel it made for the element's kind.
int run_piece(const hard_setup* hard, soft_setup* soft, pos* current, float* cur_speed, float* sp_limit,
              float end_sq, const piece& p, double total) {
    const pos before = *current;
    const int status = move_machine(hard, soft, current, cur_speed, sp_limit, end_sq, p.d[axis_x], p.d[axis_y],
                                    p.d[axis_z], p.d[axis_a], total);
    motion.travel[motion.element] += total_vect(current->x_pos - before.x_pos, current->y_pos - before.y_pos,
                                                current->z_pos - before.z_pos, current->a_pos - before.a_pos);
    if (motion.observer) motion.observer->piece_ends(*current, *cur_speed);
    return status;
}

// After a break or a pause request at path speed v: a further straight piece
// along `p` of the length in which the piece's path acceleration A brings v
// to rest, v^2 / (2A). The caller has switched the keys off.
int run_out(const hard_setup* hard, soft_setup* soft, pos* current, float* cur_speed, float* sp_limit,
            const piece& p, double total) {
    const float accel = get_max_accel(hard, p.f(axis_x), p.f(axis_y), p.f(axis_z), p.f(axis_a), float(total));
    const double v = *cur_speed;
    const double distance = v * v / (2 * accel);
    piece out;
    for (int axis = 0; axis < axis_count; ++axis) out.d[axis] = p.d[axis] * distance / total;
    return run_piece(hard, soft, current, cur_speed, sp_limit, 0, out, distance);
}

// A limit or E-stop that cuts a run-out short must reach the operator; any
// other outcome of the run-out leaves the break or pause (`stop`) as the result.
int after_run_out(int stop, int run_out_status) {
    const bool limit_trip = run_out_status >= status_limit_positive && run_out_status < status_limit_free;
    return limit_trip || run_out_status == status_estop ? run_out_status : stop;
}

// Whether a piece that returned `status` at path speed `v` must still be
// brought to rest along its direction: after a break always (the step
// generator leaves at full speed), after a pause request when the piece
// could not brake to rest within its length. A held-key jog runs out by
// itself once its key is up.
bool needs_run_out(int status, const soft_setup* soft, float v) {
    if (status == status_break) return true;
    return status == status_pause && soft->keyboard != 2 && v > 0;
}

// Set by move when a pause request brought the machine to rest past the
// element's end: how many queued elements the braking entered.
int stopped_ahead = 0;

void refresh_positions(const soft_setup* soft, const pos* current) {
    if (!motion.readouts_shown) return;
    for (int item : {0, 1, 2, 4})
        update_display(soft, current->x_pos, current->y_pos, current->z_pos, current->a_pos, 0, 0, 0, item);
}

int run_arc(const hard_setup* hard, soft_setup* soft, pos* current, float* cur_speed, float* sp_limit,
            const element& e, const element& next, float next_feed, const queue_view& queue);

// The lowest acceleration among the axes an element moves: a path
// acceleration no direction of the element can exceed, unit/s^2.
float lowest_accel(const hard_setup* hard, const double travel[axis_count]) {
    float lowest = 0;
    for (int axis = 0; axis < axis_count; ++axis) {
        if (travel[axis] == 0) continue;
        const float a = axis_of(hard, axis).accel;
        if (lowest == 0 || a < lowest) lowest = a;
    }
    return lowest;
}

// The first part of `next`, of path length `length` (at most its whole).
element start_of(const element& next, double length, double whole) {
    const double share = whole > 0 ? std::fmin(length / whole, 1.0) : 1.0;
    element part = next;
    if (!is_arc(next.object)) {
        part.x *= share, part.y *= share, part.z *= share, part.a *= share;
        return part;
    }
    const arc_plane plane = plane_of(next.object);
    double v[axis_count] = {next.x, next.y, next.z, next.a};
    v[plane.linear] *= share;
    v[axis_a] *= share;
    return element{v[axis_x], v[axis_y], v[axis_z], v[axis_a], next.angle * share, next.object};
}

// The path length of an element, unit: a line's, or an arc's with its
// helix.
double path_length(const element& e) {
    const double v[axis_count] = {e.x, e.y, e.z, e.a};
    if (!is_arc(e.object)) return total_vect(v[axis_x], v[axis_y], v[axis_z], v[axis_a]);
    const arc_plane plane = plane_of(e.object);
    const double turned = std::fabs(e.angle) * std::hypot(v[plane.first], v[plane.second]);
    return turned != 0 ? std::hypot(turned, v[plane.linear]) : total_vect(0, 0, v[plane.linear], v[axis_a]);
}

constexpr element no_element{0, 0, 0, 0, 0, element_line};

// The machine at path speed v comes to rest along the first part of `e`,
// in the length in which acceleration `accel` stops it.
int brake_to_rest(const hard_setup* hard, soft_setup* soft, pos* current, float* cur_speed, const element& e,
                  float accel) {
    const double v = *cur_speed;
    const element part = start_of(e, v * v / (2 * accel), path_length(e));
    motion.element = e.object;
    float limit = *cur_speed;
    if (is_arc(e.object)) return run_arc(hard, soft, current, cur_speed, &limit, part, no_element, -1, {});
    const piece p{{part.x, part.y, part.z, part.a}};
    unit_vect direction;
    const double total = get_unit_vect(&direction, part.x, part.y, part.z, part.a, 0, element_line);
    remember_direction(direction);
    return run_piece(hard, soft, current, cur_speed, &limit, 0, p, total);
}

// The machine brakes on through the whole of `e`, which it leaves for
// `next` no faster than sqrt(end_sq).
int brake_through(const hard_setup* hard, soft_setup* soft, pos* current, float* cur_speed, const element& e,
                  const element& next, float end_sq) {
    motion.element = e.object;
    float limit = *cur_speed;
    if (is_arc(e.object)) return run_arc(hard, soft, current, cur_speed, &limit, e, next, std::sqrt(end_sq), {});
    const piece line{{e.x, e.y, e.z, e.a}};
    unit_vect direction;
    const double total = get_unit_vect(&direction, e.x, e.y, e.z, e.a, 0, element_line);
    remember_direction(direction);
    const unit_vect turn = start_direction(next);
    const float corner = max_speed_sq(hard, line.f(axis_x), line.f(axis_y), line.f(axis_z), line.f(axis_a),
                                      float(total), &turn);
    return run_piece(hard, soft, current, cur_speed, &limit, std::fmin(end_sq, corner), line, total);
}

element element_of(const queued_move& m, const soft_setup* soft) {
    return element{m.x, m.y, m.z, soft->a_status != 0 ? m.a : 0, m.angle, m.object};
}

bool can_brake_along(const element& next);

// A pause request came too late for the element to come to rest within
// it: it ended at path speed v. The look-ahead let it into its successor at
// that speed, and the queue after the element can stop within its length
// from there, so the machine brakes on along the programmed path, element
// after element, and stays on it. With the successor alone known it brakes
// for the length in which the slowest of the successor's axes stops it;
// over a longer queue at the acceleration the planner counted for each. The
// keys are off.
int brake_along(const hard_setup* hard, soft_setup* soft, pos* current, float* cur_speed, const element& next,
                const queue_view& queue) {
    if (queue.count <= 1) {
        stopped_ahead = 1;
        const double travel[axis_count] = {next.x, next.y, next.z, next.a};
        return brake_to_rest(hard, soft, current, cur_speed, next, lowest_accel(hard, travel));
    }
    for (int k = 0;; ++k) {
        stopped_ahead = k + 1;
        const element e = element_of(queue.moves[k], soft);
        const float accel = queue.plans[k].accel;
        const double v = *cur_speed;
        const double whole = path_length(e);
        const bool last = k + 1 == queue.count;
        const element after = last ? no_element : element_of(queue.moves[k + 1], soft);
        if (last || v * v <= 2 * accel * whole || !can_brake_along(after))
            return brake_to_rest(hard, soft, current, cur_speed, e, accel);
        const int status = brake_through(hard, soft, current, cur_speed, e, after, float(v * v - 2 * accel * whole));
        if (status != status_done) return status;
    }
}

// Whether a pause that left an element at speed at its end can brake on
// along `next`: a line or an arc that moves.
bool can_brake_along(const element& next) {
    return (next.object == element_line || is_arc(next.object)) && path_length(next) > 0;
}

int run_line(const hard_setup* hard, soft_setup* soft, pos* current, float* cur_speed, float* sp_limit,
             const element& e, const element& next, float next_feed, const queue_view& queue) {
    const piece line{{e.x, e.y, e.z, e.a}};
    if (*sp_limit < 0)
        *sp_limit = get_max_speed(hard, line.f(axis_x), line.f(axis_y), line.f(axis_z), line.f(axis_a),
                                  float(line.length()));
    unit_vect vect2;
    const double total2 = get_unit_vect(&vect2, e.x, e.y, e.z, e.a, 0, element_line);
    int status = backlash(hard, soft, &motion.vect1, &vect2);
    if (status != status_done) return status;
    remember_direction(vect2);

    const unit_vect vect3 = start_direction(next);
    const int ahead = backlash_to_come(hard, &motion.vect1, &vect3, motion.fd_fwd_msg, motion.fd_fwd_msg_a);
    const float end[axis_count] = {line.f(axis_x), line.f(axis_y), line.f(axis_z), line.f(axis_a)};
    const float end_sq =
        std::fmin(end_speed_sq(hard, end, float(total2), vect3, next, queue, ahead), feed_cap_sq(*sp_limit, next_feed));

    status = run_piece(hard, soft, current, cur_speed, sp_limit, end_sq, line, total2);
    if (needs_run_out(status, soft, *cur_speed)) {
        const int keyboard = soft->keyboard;
        soft->keyboard = 0;
        // a pause leaves the line at its end: never straight on past it
        const bool into_next = status == status_pause && can_brake_along(next);
        const int out = into_next ? brake_along(hard, soft, current, cur_speed, next, queue)
                                  : run_out(hard, soft, current, cur_speed, sp_limit, line, total2);
        status = after_run_out(status, out);
        soft->keyboard = keyboard;
    }
    refresh_positions(soft, current);
    return status;
}

int run_rapid(const hard_setup* hard, soft_setup* soft, pos* current, float* cur_speed, const element& e,
              const element& next) {
    // Only the signs of the raw distances matter to the backlash checks.
    const unit_vect raw{float(e.x), float(e.y), float(e.z), float(e.a)};
    int status = backlash(hard, soft, &motion.vect1, &raw);
    if (status != status_done) return status;
    remember_direction(raw);
    const unit_vect vect3 = start_direction(next);
    backlash_to_come(hard, &motion.vect1, &vect3, motion.fd_fwd_msg, motion.fd_fwd_msg_a);

    float independent = -1;
    const piece rapid{{e.x, e.y, e.z, e.a}};
    status = run_piece(hard, soft, current, cur_speed, &independent, 0, rapid, rapid.length());
    refresh_positions(soft, current);
    return status;
}

// What an arc keeps from chord to chord.
struct arc_run {
    arc_plane plane;
    double radius;
    double off1, off2;   // centre offset from the start point along the plane axes, unit
    double sweep;        // signed, rad
    double currentang;   // angle of the current chord end, rad
    double endang;       // angle of the end point, rad
    double incang;       // signed angle per chord, rad
    double lin_total;    // travel of the linear axis over the arc, unit
    double aux_total;    // travel of the auxiliary axis, unit
    double lin_inc;      // ... per chord, unit
    double aux_inc;
    double start[axis_count];  // position at the start of the arc, unit
    double i;                  // chords done
    float max_speed_2;         // end speed^2 the look-ahead allows, (unit/s)^2
    float next_feed;           // feed of the successor, unit/s; < 0 none
    float max_accel;           // path acceleration at the end, unit/s^2
    int calcang;               // 1 while the slow-down angles follow the speed
    double slow_down_ang;      // end slow-down angle, rad
    double back_slow_down_ang[2];  // slow-down angle before a reversal of the first, second axis, rad
    int stop;                  // 0, or the break (13) or pause request (14) the arc is coming to rest for
    bool shortened;            // the stop cut the sweep short of the arc's end
    int saved_keyboard;
};

double travelled(const arc_run& r, const pos* current, int axis) {
    return position_of(current, axis) - r.start[axis];
}

// The chord from the current position to angle `angle` with the linear and
// auxiliary axes at the given travels since the start.
piece chord_to(const arc_run& r, const pos* current, double angle, double lin, double aux) {
    piece p;
    p.d[r.plane.first] = std::cos(angle) * r.radius + r.off1 - travelled(r, current, r.plane.first);
    p.d[r.plane.second] = std::sin(angle) * r.radius + r.off2 - travelled(r, current, r.plane.second);
    p.d[r.plane.linear] = lin - travelled(r, current, r.plane.linear);
    p.d[axis_a] = r.aux_total != 0 ? aux - travelled(r, current, axis_a) : 0;
    return p;
}

// The direction of the chord after the current one (chord `i` + 1 ending
// at `currentang`): the next whole chord, or the last one to the end.
unit_vect next_chord_direction(const arc_run& r) {
    const bool last = std::fabs(std::trunc(r.sweep / r.incang)) <= r.i + 1;
    const double to = last ? r.endang : r.currentang + r.incang;
    const double chords_done = r.i + 1;
    double d[axis_count];
    d[r.plane.first] = r.radius * (std::cos(to) - std::cos(r.currentang));
    d[r.plane.second] = r.radius * (std::sin(to) - std::sin(r.currentang));
    d[r.plane.linear] = last ? r.lin_total - chords_done * r.lin_inc : r.lin_inc;
    d[axis_a] = last ? r.aux_total - chords_done * r.aux_inc : r.aux_inc;
    unit_vect v;
    get_unit_vect(&v, d[axis_x], d[axis_y], d[axis_z], d[axis_a], 0, element_line);
    return v;
}

// The acceleration of the plane axis that carries the motion where the
// other plane axis reverses.
float other_plane_accel(const hard_setup* hard, const arc_plane& plane, int k) {
    return axis_of(hard, k == 0 ? plane.second : plane.first).accel;
}

// End speed^2 of the arc at feed `feed`: the look-ahead's, and no faster
// than either feed at the joint.
float arc_end_sq(const arc_run& r, float feed) { return std::fmin(r.max_speed_2, feed_cap_sq(feed, r.next_feed)); }

// Whether a chord may keep its speed into the next one: not after a break
// or pause request, not when a plane axis with backlash is about to
// reverse, not when the end of the arc is within braking reach at feed
// `feed`.
int chord_acceleration(const hard_setup* hard, arc_run& r, float v, double total2, float feed) {
    int acceleration = r.stop ? 0 : 1;
    const double temp = std::fabs(r.incang) * v * v;
    const int plane_axes[2] = {r.plane.first, r.plane.second};
    for (int k = 0; k < 2; ++k) {
        if (!has_backlash(hard, plane_axes[k])) continue;
        double frac = std::fmod(r.currentang + (k == 0 ? 0 : half_pi), pi);
        if (frac < 0) frac += pi;
        if (r.sweep > 0) frac = pi - frac;
        if (r.calcang == 1)
            r.back_slow_down_ang[k] = temp / (2 * other_plane_accel(hard, r.plane, k) * total2);
        if (r.back_slow_down_ang[k] >= frac) acceleration = 0;
        // A chord that crosses the reversal point, or ends within a chord of
        // it, may be the last before the take-up, which starts from rest.
        const double chord_angle = std::fabs(r.incang);
        if (frac < chord_angle || pi - frac < chord_angle) acceleration = 0;
    }
    if (r.calcang == 1)
        r.slow_down_ang = std::fabs(r.incang) * (double(v) * v - arc_end_sq(r, feed)) / (2 * r.max_accel * total2);
    if (std::fabs(r.sweep - (r.i + 1) * r.incang) <= r.slow_down_ang) acceleration = 0;
    return acceleration;
}

// The keys go off while the arc comes to rest for `stop`.
void begin_stop(soft_setup* soft, arc_run& r, int stop) {
    r.stop = stop;
    r.saved_keyboard = soft->keyboard;
    soft->keyboard = 0;
}

// The first break or pause request of an arc: the arc is cut short at the
// angle in which the current chord's path acceleration stops it.
void shorten_arc(const hard_setup* hard, soft_setup* soft, arc_run& r, const piece& chord, double total2,
                 float v, int status) {
    begin_stop(soft, r, status);
    const float accel =
        get_max_accel(hard, chord.f(axis_x), chord.f(axis_y), chord.f(axis_z), chord.f(axis_a), float(total2));
    const double stop = std::fabs(r.incang) * v * v / (2 * accel * total2);
    const double turn = r.sweep > 0 ? 1 : -1;
    const double full = std::fabs(r.sweep);
    // a pause never turns on along the circle past the arc's end: the arc
    // runs whole and the braking goes on along its successor
    if (status == status_pause && std::fabs((r.i + 1) * r.incang) + stop >= full) return;
    r.shortened = true;
    r.sweep = (r.i + 1) * r.incang + turn * stop;
    r.endang = r.currentang + turn * stop;
    r.lin_total = (r.i + 1) * r.lin_inc + r.lin_total * stop / full;
    r.aux_total = (r.i + 1) * r.aux_inc + r.aux_total * stop / full;
}

void plan_arc(const hard_setup* hard, arc_run& r, const element& e, const element& next, const queue_view& queue,
              const pos* current) {
    const double v[axis_count] = {e.x, e.y, e.z, e.a};
    r.plane = plane_of(e.object);
    r.off1 = v[r.plane.first];
    r.off2 = v[r.plane.second];
    r.lin_total = v[r.plane.linear];
    r.aux_total = v[axis_a];
    r.radius = std::sqrt(r.off1 * r.off1 + r.off2 * r.off2);
    if (r.radius != 0) {
        r.sweep = e.angle;
        r.currentang = std::atan2(-r.off2, -r.off1);
        r.endang = r.currentang + r.sweep;
    }

    // The tangent at the end point, seen with the centre offset from there.
    double end[axis_count];
    end[r.plane.first] = -r.radius * std::cos(r.endang);
    end[r.plane.second] = -r.radius * std::sin(r.endang);
    end[r.plane.linear] = r.lin_total;
    end[axis_a] = r.aux_total;
    unit_vect vect2_end;
    get_unit_vect(&vect2_end, end[axis_x], end[axis_y], end[axis_z], end[axis_a], r.sweep, e.object);
    const unit_vect vect3 = start_direction(next);
    const int ahead = backlash_to_come(hard, &vect2_end, &vect3, 0, 0);
    const float tangent[axis_count] = {vect2_end.x, vect2_end.y, vect2_end.z, vect2_end.a};
    r.max_speed_2 = end_speed_sq(hard, tangent, 1, vect3, next, queue, ahead);
    r.max_accel = get_max_accel(hard, vect2_end.x, vect2_end.y, vect2_end.z, vect2_end.a, 1);

    r.incang = 1;
    if (r.sweep != 0) {
        r.incang = chord_angle(hard, r.plane, r.radius);
        if (r.sweep < 0) r.incang = -r.incang;
        r.lin_inc = r.lin_total * r.incang / r.sweep;
        r.aux_inc = r.aux_total * r.incang / r.sweep;
    }
    for (int axis = 0; axis < axis_count; ++axis) r.start[axis] = position_of(current, axis);
    r.calcang = 1;
}

int run_arc(const hard_setup* hard, soft_setup* soft, pos* current, float* cur_speed, float* sp_limit,
            const element& e, const element& next, float next_feed, const queue_view& queue) {
    arc_run r{};
    plan_arc(hard, r, e, next, queue, current);
    r.next_feed = next_feed;

    int status = status_done;
    bool chords_ran_out = true;
    while (std::fabs(std::trunc(r.sweep / r.incang)) > r.i) {
        r.currentang += r.incang;
        const piece chord = chord_to(r, current, r.currentang, (r.i + 1) * r.lin_inc, (r.i + 1) * r.aux_inc);
        unit_vect vect2;
        const double total2 =
            get_unit_vect(&vect2, chord.d[axis_x], chord.d[axis_y], chord.d[axis_z], chord.d[axis_a], 0, element_line);
        status = backlash(hard, soft, &motion.vect1, &vect2);
        if (status != status_done) {
            chords_ran_out = false;
            break;
        }
        remember_direction(vect2);

        const float v = *cur_speed;
        float end_sq = 0;
        if (chord_acceleration(hard, r, v, total2, *sp_limit) == 1) {
            const unit_vect next = next_chord_direction(r);
            end_sq = max_speed_sq(hard, chord.f(axis_x), chord.f(axis_y), chord.f(axis_z), chord.f(axis_a),
                                  float(total2), &next);
            r.calcang = 1;
        } else {
            r.calcang = 0;
        }
        status = run_piece(hard, soft, current, cur_speed, sp_limit, end_sq, chord, total2);
        if (!r.stop && (status == status_break || status == status_pause)) {
            shorten_arc(hard, soft, r, chord, total2, *cur_speed, status);
        } else if (status != status_done && !(r.stop && status == status_pause)) {
            // a pause request during the run-out of a stop changes nothing
            chords_ran_out = false;
            break;
        }
        r.i += 1;
    }

    if (chords_ran_out) {
        const piece last = chord_to(r, current, r.endang, r.lin_total, r.aux_total);
        unit_vect vect2;
        const double total2 =
            get_unit_vect(&vect2, last.d[axis_x], last.d[axis_y], last.d[axis_z], last.d[axis_a], 0, element_line);
        status = backlash(hard, soft, &motion.vect1, &vect2);
        if (status == status_done) {
            remember_direction(vect2);
            // After a break or pause request the arc comes to rest at its shortened end.
            const float end_sq = r.stop ? 0 : arc_end_sq(r, *sp_limit);
            status = run_piece(hard, soft, current, cur_speed, sp_limit, end_sq, last, total2);
            const bool stop_here = !r.stop && needs_run_out(status, soft, *cur_speed);
            if (stop_here) begin_stop(soft, r, status);
            const bool at_end = status == status_done || status == status_pause;
            if (r.stop == status_pause && !r.shortened && at_end && *cur_speed > 0 && can_brake_along(next))
                status = brake_along(hard, soft, current, cur_speed, next, queue);
            else if (stop_here)
                status = run_out(hard, soft, current, cur_speed, sp_limit, last, total2);
        }
    }
    if (r.stop) {
        soft->keyboard = r.saved_keyboard;
        status = after_run_out(r.stop, status);
    }
    refresh_positions(soft, current);
    return status;
}

// ---- what the kernel can make -----------------------------------------------

bool reachable_on(const hard_setup* hard, int axis, double where) {
    const double per_step = axis_of(hard, axis).per_step;
    return std::isfinite(float(where)) && std::fabs(where) <= max_reach_steps * per_step;
}

// The span of travel of one axis over an element, from its start.
struct span {
    double low, high;  // unit
};

// (A travel that is no number stays in the span, to be refused.)
span travel_span(double travel) { return travel < 0 ? span{travel, 0} : span{0, travel}; }

// The spans of the axes over an element: a line's distances, an arc's
// bounding box of its whole circle (its centre in it) and its travels; the
// auxiliary axis, when it follows, copies the span of the axis it follows.
void element_spans(const soft_setup* soft, const element& e, span spans[axis_count]) {
    const double v[axis_count] = {e.x, e.y, e.z, e.a};
    for (int axis = 0; axis < axis_count; ++axis) spans[axis] = travel_span(v[axis]);
    if (is_arc(e.object)) {
        const arc_plane plane = plane_of(e.object);
        const double radius = std::hypot(v[plane.first], v[plane.second]);
        for (int axis : {plane.first, plane.second}) spans[axis] = {v[axis] - radius, v[axis] + radius};
    }
    if (e.a == 0) {
        const span& x = spans[axis_x];
        const span& y = spans[axis_y];
        const span& z = spans[axis_z];
        spans[axis_a] = {auxiliary_distance(soft, x.low, y.low, z.low, 0),
                         auxiliary_distance(soft, x.high, y.high, z.high, 0)};
    }
}

// The arc's length in steps of the finer plane axis, which its chords
// count out.
bool arc_within_reach(const hard_setup* hard, const element& e) {
    if (!std::isfinite(e.angle)) return false;
    const arc_plane plane = plane_of(e.object);
    const double v[axis_count] = {e.x, e.y, e.z, e.a};
    const double radius = std::hypot(v[plane.first], v[plane.second]);
    const double finer = std::fmin(axis_of(hard, plane.first).per_step, axis_of(hard, plane.second).per_step);
    return std::fabs(e.angle) * radius <= max_reach_steps * finer;
}

bool span_reachable(const hard_setup* hard, int axis, double start, const span& travel) {
    return reachable_on(hard, axis, start) && reachable_on(hard, axis, start + travel.low) &&
           reachable_on(hard, axis, start + travel.high);
}

bool element_reachable(const hard_setup* hard, const soft_setup* soft, const pos& from, const element& e) {
    span spans[axis_count];
    element_spans(soft, e, spans);
    for (int axis = 0; axis < axis_count; ++axis)
        if (!span_reachable(hard, axis, position_of(&from, axis), spans[axis])) return false;
    return !is_arc(e.object) || arc_within_reach(hard, e);
}

// Where an element ends, as a position record that started at `from`.
pos element_end(const soft_setup* soft, const pos& from, const element& e) {
    double d[axis_count] = {e.x, e.y, e.z, 0};
    if (is_arc(e.object)) {
        const arc_plane plane = plane_of(e.object);
        const double off1 = d[plane.first], off2 = d[plane.second];
        const double radius = std::hypot(off1, off2);
        const double endang = radius != 0 ? std::atan2(-off2, -off1) + e.angle : 0;
        d[plane.first] = radius != 0 ? off1 + radius * std::cos(endang) : 0;
        d[plane.second] = radius != 0 ? off2 + radius * std::sin(endang) : 0;
    }
    d[axis_a] = auxiliary_distance(soft, d[axis_x], d[axis_y], d[axis_z], e.a);
    return pos{from.x_pos + d[axis_x], from.y_pos + d[axis_y], from.z_pos + d[axis_z], from.a_pos + d[axis_a],
               0, 0, 0, 0};
}

}  // namespace

int paused_ahead() { return stopped_ahead; }

bool reachable(const hard_setup* hard_config, const pos& from, const double travel[axis_count]) {
    for (int axis = 0; axis < axis_count; ++axis)
        if (!span_reachable(hard_config, axis, position_of(&from, axis), travel_span(travel[axis]))) return false;
    return true;
}

int move(const hard_setup* hard_config, soft_setup* soft_config, pos* current, float* cur_speed, float* sp_limit,
         double x2, double y2, double z2, double a2, double angle2, int object2, double x3, double y3, double z3,
         double a3, double angle3, int object3, float next_feed, const queue_view& queue) {
    if (*sp_limit < 0 && is_arc(object2)) return status_no_feed;
    if (ending.load() != 0) return status_break;
    // a switched-off auxiliary axis does not move, so its travel must not slow the plan
    const bool aux_on = soft_config->a_status != 0;
    const element e{x2, y2, z2, aux_on ? a2 : 0, angle2, object2};
    if (!element_reachable(hard_config, soft_config, *current, e)) return status_unreachable;
    // A successor that will be refused is no successor: the element must
    // come to rest at its end, not stop there at speed; nor is anything
    // queued after it.
    const element given_next{x3, y3, z3, aux_on ? a3 : 0, angle3, object3};
    const bool next_kept = element_reachable(hard_config, soft_config, element_end(soft_config, *current, e), given_next);
    const element next = next_kept ? given_next : no_element;
    const queue_view ahead = next_kept ? queue : queue_view{};
    init_key();
    stopped_ahead = 0;
    int status = status_done;
    if (object2 >= element_line && object2 <= element_rapid) motion.element = object2;
    const double given[5] = {x2, y2, z2, a2, angle2};
    if (motion.observer) motion.observer->element_begins(object2, *current, given, *cur_speed, *sp_limit);
    if (object2 == element_line)
        status = run_line(hard_config, soft_config, current, cur_speed, sp_limit, e, next, next_feed, ahead);
    else if (object2 == element_rapid)
        status = run_rapid(hard_config, soft_config, current, cur_speed, e, next);
    else if (is_arc(object2))
        status = run_arc(hard_config, soft_config, current, cur_speed, sp_limit, e, next, next_feed, ahead);

    const bool completed = status == status_done || status == status_pause;
    motion.fd_fwd_msg = completed && (x3 != 0 || y3 != 0 || z3 != 0);
    motion.fd_fwd_msg_a = completed && a3 != 0;
    if (motion.observer) motion.observer->element_ends(*current, *cur_speed, status);
    restore_key();
    return status;
}
