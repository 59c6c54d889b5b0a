// Frames between the program and the machine: coordinate systems, the
// positioning mode, G92, scaling, tool lengths, the tool change, and the
// turns of the coordinate system (M100..M106 and the rotation menu).
//
// A code that changes a frame keeps the words given earlier in its line
// naming the same machine point: in absolute mode an axis word is a program
// coordinate, so it is carried from the old frame into the new one.
#include <cmath>

#include "gcode/gcode.h"
#include "kernel/kernel.h"
#include "utilities/utilities.h"

namespace {

gcode_state& S = interpreter;

// Choices 1 to 7 (keys '1' to '7' of the rotation menu, M100 to M106): a
// quarter turn about X, Y or Z, once (+90 degrees) or three times (-90
// degrees), or the exchange of Z and the auxiliary axis.
// Each turn gives axis `first` the motor of axis `second`, and `second` the
// motor of `first` running the other way round.
struct rotation_choice {
    void (*turn)(soft_setup*, hard_setup*, pos*);
    int times;
    int first, second;  // motion_axis
};
constexpr rotation_choice choices[] = {
    {rotate_x, 1, axis_y, axis_z}, {rotate_x, 3, axis_y, axis_z}, {rotate_y, 1, axis_z, axis_x},
    {rotate_y, 3, axis_z, axis_x}, {rotate_z, 1, axis_x, axis_y}, {rotate_z, 3, axis_x, axis_y},
    {switch_z_a, 1, axis_z, axis_a}};

double* axis_register(int axis) {
    double* registers[] = {&S.X, &S.Y, &S.Z, &S.A};
    return registers[axis];
}
int axis_given(int axis) {
    const int given[] = {S.new_X, S.new_Y, S.new_Z, S.new_A};
    return given[axis];
}
double* centre_register(int axis) {
    double* registers[] = {&S.I, &S.J, &S.K};
    return registers[axis];
}

// Centre words are distances from the arc's start, not points, when the
// setting makes them always relative: a frame change leaves them alone.
bool centres_are_points(const gcode_records& r) { return r.gcode->relarc != 1; }

// Adds `sign` x the offsets of system `cs` x `pty` to the axis registers
// and to the centre registers the arcs of the current plane read.
void shift_registers(const gcode_records& r, int cs, double sign) {
    const double pty = r.ctrl->pty;
    for (int axis = 0; axis < axis_count; ++axis) *axis_register(axis) += sign * offset(r.gcode, cs, axis) * pty;
    if (!centres_are_points(r)) return;
    const arc_plane p = plane_of(S.arc);
    for (int axis : {p.first, p.second}) *centre_register(axis) += sign * offset(r.gcode, cs, axis) * pty;
}

// The length of tool `n`; 0 for a number outside the table.
double tool_length(const gcode_setup* g, int n) { return n >= 0 && n < 100 ? g->tool_len[n] : 0; }

}  // namespace

void select_coordinate_system(const gcode_records& r, int cs) {
    shift_registers(r, r.ctrl->cs, +1);
    r.ctrl->cs = cs;
    shift_registers(r, cs, -1);
    redraw_modes(r);
}

void absolute_positioning(const gcode_records& r) {
    r.ctrl->pty = 1;
    const pos here = program_point(r);
    for (int axis = 0; axis < axis_count; ++axis) *axis_register(axis) = coordinate(here, axis);
    if (centres_are_points(r)) {
        const arc_plane p = plane_of(S.arc);
        for (int axis : {p.first, p.second}) *centre_register(axis) = coordinate(here, axis);
    }
    redraw_modes(r);
}

void relative_positioning(const gcode_records& r) {
    r.ctrl->pty = 0;
    S.X = S.Y = S.Z = S.A = S.I = S.J = S.K = 0;
    redraw_modes(r);
}

bool within_reach(const gcode_records& r, const pos& p) {
    const double no_travel[axis_count] = {};
    return reachable(r.hardware, p, no_travel);
}

void shift_held_start(const gcode_records& r, const pos& delta) {
    auto shift = [&](pos* world, pos* pt) {
        for (int axis = 0; axis < axis_count; ++axis) {
            *coordinate(world, axis) += coordinate(delta, axis);
            *coordinate(pt, axis) += coordinate(delta, axis) * r.ctrl->pty;
        }
    };
    shift(&S.world_now, &S.pt_now);
    for (held_element& h : S.queue.held) shift(&h.world, &h.pt);
}

namespace {

// A tool length offset moves the machine position's Z by `dz`.
void shift_z(const gcode_records& r, double dz) {
    r.world->z_pos += dz;
    shift_held_start(r, pos{0, 0, dz, 0, 0, 0, 0, 0});
}

}  // namespace

void select_tool(const gcode_records& r, double n) {
    gcode_setup* g = r.gcode;
    const int highest = g->tnum_max < 99 ? g->tnum_max : 99;
    if (!(n >= 0 && n <= highest)) return;
    const int tool = static_cast<int>(n);
    shift_z(r, -(tool_length(g, tool) - tool_length(g, g->tnum)));
    g->tnum = tool;
    redraw_modes(r);
}

void cancel_tool(const gcode_records& r) {
    shift_z(r, tool_length(r.gcode, r.gcode->tnum));
    r.gcode->tnum = 0;
    redraw_modes(r);
}

void set_coordinates(const gcode_records&, pos* pt) {
    for (int axis = 0; axis < axis_count; ++axis)
        if (axis_given(axis)) *coordinate(pt, axis) = *axis_register(axis);
}

void set_scale_centre(const gcode_records& r) {
    const pos here = program_point(r);
    for (int axis = 0; axis < axis_count; ++axis) {
        const double base = r.ctrl->pty == 1 ? 0 : coordinate(here, axis);
        *coordinate(&S.scale, axis) = axis_given(axis) ? base + *axis_register(axis) : 0;
    }
}

gcode_entity tool_change_z(const gcode_records& r) {
    const gcode_setup* g = r.gcode;
    gcode_entity e;
    e.z = g->tool_ch_z - r.world->z_pos - tool_length(g, g->tnum);
    e.a = g->tool_ch_a - r.world->a_pos;
    e.type = element_rapid;
    return e;
}

gcode_entity tool_change_xy(const gcode_records& r) {
    gcode_entity e;
    e.x = r.gcode->tool_ch_x - r.world->x_pos;
    e.y = r.gcode->tool_ch_y - r.world->y_pos;
    e.type = element_rapid;
    return e;
}

void turn_coordinate_system(soft_setup* software, hard_setup* hardware, pos* world, int choice) {
    const rotation_choice& r = choices[choice - 1];
    for (int i = 0; i < r.times; ++i) {
        r.turn(software, hardware, world);
        exchange_motion_axes(r.first, r.second);
    }
}
