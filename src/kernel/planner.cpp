// The look-ahead planner: how fast the machine may cross the joint at the
// end of the element it runs, from the elements queued after it.
//
//   speed^2
//     ^        cap        cap        cap
//     |    .....+.....    ..+.......  ..+....      + corner and feed cap of a joint
//     |   /     |     \  /  |       \/  |    \     / forward: the ramp of the step
//     |  /      |      \/   |           |     \      generator, at most 2 A L more
//     | /       |           |           |      \   \ backward: 2 A L more than the
//     |/        |           |           |       \    joint after, from a stop at
//     +---------+-----------+-----------+--------+   the end of the last queued
//     |  running|  queued 1 |  queued 2 |  last  |   element
//                                         queued: ends at rest
//
// Backward pass, from the last queued element to the first: the highest
// speed^2 at which an element may be entered is its start/stop speed^2 plus
// 2 A L over its length when it is the last one (it must be able to stop at
// its end, since nothing is known after it), else 2 A L plus the highest
// speed^2 it may leave with: the smaller of its end joint's cap and what
// the element after it may be entered with. The result for the first
// queued element is the limit the running element ends within, besides the
// corner rule and the feeds of its own joint.
//
// Forward pass: the step generator itself, as the element runs: it ramps
// from the speed it enters with, at most A, and brakes so as to end no
// faster than that limit; so every joint is met at the highest speed both
// passes allow.
//
// The planner keeps no state of its own: the caller hands in the queue,
// bounded by lookahead_most, and planning runs before the element's first
// tick, never inside the step loop.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kernel/kernel.h"

planned_move planned_line(const hard_setup* hard_config, double x, double y, double z, double a, double total) {
    if (total == 0) return planned_move{0, 0, 0, 0};
    const float accel = get_max_accel(hard_config, float(x), float(y), float(z), float(a), float(total));
    const float min_speed = get_min_speed(hard_config, float(x), float(y), float(z), float(a), float(total));
    return planned_move{total, accel, min_speed, FLT_MAX};
}

namespace {

// The highest speed^2 at which `m` may be entered to leave it at `exit_sq`.
// An element of no length is a stop: it can be entered only at rest.
float entry_sq(const planned_move& m, float exit_sq) {
    if (m.length == 0) return 0;
    return std::fmin(m.top_sq, float(2 * m.length * m.accel + exit_sq));
}

}  // namespace

float entry_limit_sq(const planned_move* ahead, int count) {
    if (count <= 0) return 0;
    if (count > lookahead_most) count = lookahead_most;
    const planned_move& last = ahead[count - 1];
    float entry = entry_sq(last, last.min_speed * last.min_speed);
    for (int k = count - 2; k >= 0; --k) entry = entry_sq(ahead[k], std::fmin(ahead[k].joint_cap_sq, entry));
    return entry;
}

namespace {

bool is_arc(int object) { return object >= element_arc_xy && object <= element_arc_zx; }

float component(const unit_vect& v, int axis) {
    const float c[axis_count] = {v.x, v.y, v.z, v.a};
    return c[axis];
}

void set_component(unit_vect* v, int axis, float value) {
    float* c[axis_count] = {&v->x, &v->y, &v->z, &v->a};
    *c[axis] = value;
}

// Axes that move along `v` now last moved that way.
void remember(unit_vect* remembered, const unit_vect& v) {
    for (int axis = 0; axis < axis_count; ++axis)
        if (component(v, axis) != 0) set_component(remembered, axis, component(v, axis));
}

bool reverses_with_backlash(const hard_setup* hard, const unit_vect& remembered, const unit_vect& next) {
    for (int axis = 0; axis < axis_count; ++axis)
        if (component(remembered, axis) * component(next, axis) < 0 && has_backlash(hard, axis)) return true;
    return false;
}

// An arc as the planner needs it: where its end tangent points, its length.
struct arc_shape {
    double end[axis_count];  // centre offset from the end point, and the travels
    double length;           // unit
    double radius;           // unit
};

arc_shape shape_of(const queued_move& m, double turned) {
    const arc_plane p = plane_of(m.object);
    const double v[axis_count] = {m.x, m.y, m.z, m.a};
    arc_shape s{};
    s.radius = std::hypot(v[p.first], v[p.second]);
    const double end_angle = std::atan2(-v[p.second], -v[p.first]) + turned;
    s.end[p.first] = -s.radius * std::cos(end_angle);
    s.end[p.second] = -s.radius * std::sin(end_angle);
    s.end[p.linear] = v[p.linear];
    s.end[axis_a] = v[axis_a];
    const double arc = std::fabs(m.angle) * s.radius;
    s.length = std::sqrt(arc * arc + v[p.linear] * v[p.linear] + v[axis_a] * v[axis_a]);
    return s;
}

unit_vect arc_tangent_at(const queued_move& m, double turned) {
    const arc_shape s = shape_of(m, turned);
    unit_vect v;
    get_unit_vect(&v, s.end[axis_x], s.end[axis_y], s.end[axis_z], s.end[axis_a], m.angle, m.object);
    return v;
}

// The direction each axis moves in as an arc ends. An axis at the turning
// point of the circle stands there, and moved last as it did just before.
unit_vect arc_end_motion(const queued_move& m) {
    unit_vect end = arc_tangent_at(m, m.angle);
    const double before = m.angle - std::copysign(std::fmin(std::fabs(m.angle) / 2, 1e-3), m.angle);
    const unit_vect earlier = arc_tangent_at(m, before);
    for (int axis = 0; axis < axis_count; ++axis)
        if (component(end, axis) == 0) set_component(&end, axis, component(earlier, axis));
    return end;
}

// The slowest acceleration among the axes an arc moves: no direction along
// its circle can exceed it, unit/s^2.
float arc_accel(const hard_setup* hard, const queued_move& m) {
    const arc_plane p = plane_of(m.object);
    const double v[axis_count] = {m.x, m.y, m.z, m.a};
    float lowest = std::fmin(axis_of(hard, p.first).accel, axis_of(hard, p.second).accel);
    for (int axis : {p.linear, int(axis_a)})
        if (v[axis] != 0) lowest = std::fmin(lowest, axis_of(hard, axis).accel);
    return lowest;
}

// The highest speed^2 at which the arc's chords turn into one another: the
// corner rule over the turn of one chord, at its worst along the circle.
float arc_top_sq(const hard_setup* hard, const queued_move& m, double radius) {
    const arc_plane p = plane_of(m.object);
    const double turn = chord_angle(hard, p, radius);
    const axis_setup first = axis_of(hard, p.first), second = axis_of(hard, p.second);
    return float(std::fmin(first.accel * first.per_step, second.accel * second.per_step) / turn);
}

float joint_feed_cap_sq(float feed, float next_feed) {
    if (feed < 0 && next_feed < 0) return FLT_MAX;
    const float cap = feed < 0 ? next_feed : next_feed < 0 ? feed : std::fmin(feed, next_feed);
    return cap * cap;
}

}  // namespace

queue_tail start_queue(const unit_vect& remembered) {
    queue_tail tail;
    tail.remembered = remembered;
    return tail;
}

planned_move plan_queued(const hard_setup* hard_config, const soft_setup* soft_config, queue_tail* tail,
                         planned_move* last, const queued_move& given) {
    queued_move m = given;
    // a switched-off auxiliary axis does not move
    if (soft_config->a_status == 0) m.a = 0;
    unit_vect start;
    get_unit_vect(&start, m.x, m.y, m.z, m.a, m.angle, is_arc(m.object) ? m.object : element_line);
    if (last && tail->any) {
        const bool stops = m.object == element_rapid || tail->object == element_rapid ||
                           reverses_with_backlash(hard_config, tail->remembered, start);
        const float corner = max_speed_sq(hard_config, tail->end[axis_x], tail->end[axis_y], tail->end[axis_z],
                                          tail->end[axis_a], tail->end_total, &start);
        last->joint_cap_sq = stops ? 0 : std::fmin(corner, joint_feed_cap_sq(tail->feed, m.feed));
    }
    planned_move plan;
    tail->any = true;
    tail->object = m.object;
    tail->feed = m.feed;
    remember(&tail->remembered, start);
    if (!is_arc(m.object)) {
        const double total = total_vect(m.x, m.y, m.z, m.a);
        plan = planned_line(hard_config, m.x, m.y, m.z, m.a, total);
        const float end[axis_count] = {float(m.x), float(m.y), float(m.z), float(m.a)};
        std::copy(end, end + axis_count, tail->end);
        tail->end_total = float(total);
        return plan;
    }
    const arc_shape shape = shape_of(m, m.angle);
    const unit_vect end = arc_tangent_at(m, m.angle);
    remember(&tail->remembered, arc_end_motion(m));
    const float tangent[axis_count] = {end.x, end.y, end.z, end.a};
    std::copy(tangent, tangent + axis_count, tail->end);
    tail->end_total = 1;
    plan = planned_move{shape.length, arc_accel(hard_config, m),
                        get_min_speed(hard_config, end.x, end.y, end.z, end.a, 1), FLT_MAX,
                        shape.radius > 0 ? arc_top_sq(hard_config, m, shape.radius) : FLT_MAX};
    return plan;
}
