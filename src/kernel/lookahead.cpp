// Corner-speed look-ahead: how fast an element may end so that every axis
// can absorb the change of direction at the joint and the following line can
// still stop within its length. Results are speeds squared, (unit/s)^2.
#include <cmath>

#include "kernel/kernel.h"

namespace {

constexpr double steps_per_chord = 10;  // chord length, in steps of the finer plane axis

// An axis whose direction component changes by less than this keeps the
// element's own maximum speed at the joint.
constexpr float unchanged_den = 1e-08f;

}  // namespace

arc_plane plane_of(int object) {
    switch (object) {
    case element_arc_yz: return {axis_y, axis_z, axis_x};
    case element_arc_zx: return {axis_z, axis_x, axis_y};
    default: return {axis_x, axis_y, axis_z};
    }
}

double chord_angle(const hard_setup* hard_config, const arc_plane& plane, double radius) {
    const float finer = std::fmin(axis_of(hard_config, plane.first).per_step, axis_of(hard_config, plane.second).per_step);
    return 2 * std::atan(steps_per_chord * finer / (2 * radius));
}

double get_unit_vect(unit_vect* vect, double x, double y, double z, double a, double angle, int object) {
    double v[axis_count] = {x, y, z, a};
    if (object == element_arc_xy || object == element_arc_yz || object == element_arc_zx) {
        const arc_plane p = plane_of(object);
        const double c1 = v[p.first];
        const double c2 = v[p.second];
        // The tangent turns the radius (point minus centre) a quarter turn
        // in the sense of the sweep.
        v[p.first] = angle >= 0 ? c2 : -c2;
        v[p.second] = angle >= 0 ? -c1 : c1;
        if (angle != 0) {
            v[p.linear] /= std::fabs(angle);
            v[axis_a] /= std::fabs(angle);
        }
    }
    const double length = total_vect(v[axis_x], v[axis_y], v[axis_z], v[axis_a]);
    if (length == 0) {
        *vect = unit_vect{0, 0, 0, 0};
        return 0;
    }
    *vect = unit_vect{float(v[axis_x] / length), float(v[axis_y] / length), float(v[axis_z] / length),
                      float(v[axis_a] / length)};
    return object == element_line ? length : 1.0;
}

float max_speed_sq(const hard_setup* hard_config, float x1, float y1, float z1, float a1, float total1,
                   const unit_vect* vect2) {
    if (total1 == 0) return 0;
    const float top = get_max_speed(hard_config, x1, y1, z1, a1, total1);
    const float m = top * top;
    const float in[axis_count] = {x1 / total1, y1 / total1, z1 / total1, a1 / total1};
    const float out[axis_count] = {vect2->x, vect2->y, vect2->z, vect2->a};
    float limit = m;
    for (int axis = 0; axis < axis_count; ++axis) {
        const float den = (std::fabs(out[axis]) + std::fabs(in[axis])) * std::fabs(out[axis] - in[axis]);
        if (den > unchanged_den) {
            const axis_setup s = axis_of(hard_config, axis);
            limit = std::fmin(limit, s.accel * s.per_step / den);
        }
    }
    return limit;
}

float max_speed_sq_line(const hard_setup* hard_config, double x, double y, double z, double a, double total) {
    const planned_move line = planned_line(hard_config, x, y, z, a, total);
    return entry_limit_sq(&line, 1);
}
